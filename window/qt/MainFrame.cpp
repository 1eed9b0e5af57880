/*
 * Builds the station's main window and steers it from the opening of the lines to the close. The
 * constructor ties the station, the child frame, the grid commands and the dock panes together,
 * then leaves the opening of the lines to the running event loop. News from the station is
 * dispatched through that loop, and the handlers refresh tree and views from snapshots.
 * m_dwSelNode and m_strSelPort remember the line last clicked, on which the search and maximum
 * count commands act. A close passes through closeEvent, OnClose and OnDestroy, and m_bClosed then
 * keeps a late opening from starting the lines again.
 */
#include "MainFrame.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>

#include "AboutDlg.h"
#include "ChildFrame.h"
#include "DockFindDlg.h"
#include "DockTreeView.h"
#include "FindSortListCtrl.h"
#include "GridCommands.h"
#include "SetMaxCountDlg.h"
#include "ToolBarEx.h"
#include "WatchUnitView.h"
#include "editors/qt/DialogText.h"
#include "editors/qt/IDialogHost.h"
#include "records/AppPaths.h"
#include "records/LogFile.h"
#include "records/ZorAppModule.h"
#include "window/DeviceTreeTexts.h"
#include "window/NormalCloseMarker.h"
#include "window/ResTextFormat.h"

// The window's images live in a static library: their resource is set up
// by hand.
static void InitWindowResources() { Q_INIT_RESOURCE(window); }

namespace {

enum : u32 {
    kIdsDevicePane = 129,
    kIdsHistoryPane = 130,
    kIdsCloseQuestion = 132,
    kIdsPrompt = 133,
    kIdsUnitsFound = 141,
    kIdsNoUnitFound = 142,
    kIdsSearching = 156,
    kIdsChooseComPort = 600,
};

// At least; wider where the device tree's texts need it.
constexpr int kDockWidth = 220;
// How often a close waiting for a walk's end looks again.
constexpr int kCloseRetryMs = 100;
constexpr QSize kFloatingSize(400, 270);
constexpr const char* kDestroyLine = "---------------- RQ5.2 Destroy!-----------------------------";

QString Text(u32 id) { return DialogText::Load(id); }

// The letters give the kinds of the arguments in order. COM3 with 4 units fills in name and
// number; with 0 units another text is used that takes only the name.
std::string LineStatusText(const std::string& name, int unitCount)
{
    return unitCount > 0 ? FormatResText(kIdsUnitsFound, "sd", name, unitCount)
                         : FormatResText(kIdsNoUnitFound, "s", name);
}

} // namespace

CMainFrame::CMainFrame(const CQueryDevice::Sources& sources, QWidget* parent)
    : QMainWindow(parent), m_Station(sources)
{
    // Has to come before the first ":/window/" path is used, or the icon below would be empty.
    // Q_INIT_RESOURCE does not work inside a namespace, which is why its function stands outside
    // the unnamed one.
    InitWindowResources();
    setObjectName(QStringLiteral("MainFrame"));
    setWindowIcon(QIcon(QStringLiteral(":/window/station.png")));
    // Both receivers are set here, well before OnOpenDevices opens the lines, so that the first
    // news already finds them.
    m_Station.SetEvents(this);
    m_Station.SetWalkEvents(&m_WalkPump);

    CreateToolBar();

    // One child frame fills the MDI area for the whole run.
    m_pMdiArea = new QMdiArea;
    m_pMdiArea->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(m_pMdiArea);
    m_pChildFrame = new CChildFrame(m_Station);
    // The grid's context-menu commands act on the station.
    m_pGridCommands = new CGridCommands(m_Station, this);
    m_pChildFrame->UnitView().SetCommandTarget(m_pGridCommands);
    QMdiSubWindow* sub = m_pMdiArea->addSubWindow(m_pChildFrame, Qt::FramelessWindowHint);
    sub->showMaximized();

    // Comes after the child frame is made: the history pane is joined to its result list right
    // below, and the tab signal connected in there leads to OnShowView, which uses m_pChildFrame.
    CreateDockPanes();
    // The history pane fills the child frame's result list and speaks on its
    // status bar.
    m_pFindDlg->SetResultList(&m_pChildFrame->FindList());
    m_pFindDlg->SetStatusSink([this](const QString& text) { SetStatusText(text); });
    // The list never moves or deletes a file a running channel writes.
    m_pChildFrame->FindList().SetBusyCheck(
        [this](const std::string& path) { return m_Station.IsRunningChannelFile(path); });
    connect(m_pFindDlg, &CDockFindDlg::showResultList, this, [this] { OnShowView(1); });

    // What the frame does once it runs, in this order: the layout, then the
    // lines a little later.
    QMetaObject::invokeMethod(this, &CMainFrame::OnRestoreLayout, Qt::QueuedConnection);
    // Queued calls run in the order they were posted, so the layout comes first. The timer is
    // started from inside the event loop, so the delay does not count the time the constructor
    // takes.
    QMetaObject::invokeMethod(
        this, [this] { QTimer::singleShot(kOpenDelayMs, this, &CMainFrame::OnOpenDevices); }, Qt::QueuedConnection);
}

// After a normal close OnClose has already closed the station, so Close must bear being called
// twice; this call covers a frame destroyed without a close.
CMainFrame::~CMainFrame()
{
    // The lines' threads end before anything they report to goes away.
    m_Station.Close();
}

void CMainFrame::CreateToolBar()
{
    m_pToolBar = new CToolBarCtrlEx(this);
    m_pToolBar->LoadButtons({kCmdSetMaxCount, 0, kCmdSearch, 0, kCmdLanguage, 0, kCmdPanes, 0, kCmdAbout},
                            QPixmap(QStringLiteral(":/window/toolbar.png")), QSize(16, 15));
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
    connect(m_pToolBar, &CToolBarCtrlEx::Command, this, &CMainFrame::OnCommand);

    m_pLangMenu = new QMenu(this);
    m_pLangMenu->setObjectName(QStringLiteral("LanguageMenu"));
    // The language libraries the application module found, and the one in use.
    std::map<u8, std::string> languages;
    for (const auto& [id, entry] : _Module.GetLanguages()) languages[id] = entry.strName;
    FillLanguageMenu(languages, _Module.GetCurLanguage());

    m_pPaneMenu = new QMenu(this);
    m_pPaneMenu->setObjectName(QStringLiteral("PaneMenu"));
    for (int id : {int(kCmdDevicePane), int(kCmdHistoryPane), int(kCmdLogPane)}) {
        // The command id is also the id of the item's text. It is kept as the action's data too,
        // by which OnCommand and UpdatePaneMenu find the item again.
        QAction* item = m_pPaneMenu->addAction(Text(u32(id)));
        item->setObjectName(QStringLiteral("cmd%1").arg(id));
        item->setData(id);
        item->setCheckable(true);
        item->setChecked(true);
    }
    // The checks are brought up to date each time the menu opens, because a pane can also be
    // closed by its own title bar button without passing through OnCommand.
    connect(m_pPaneMenu, &QMenu::aboutToShow, this, &CMainFrame::UpdatePaneMenu);

    m_pToolBar->AddDropDown(kCmdLanguage, m_pLangMenu);
    m_pToolBar->AddDropDown(kCmdPanes, m_pPaneMenu);
}

void CMainFrame::FillLanguageMenu(const std::map<u8, std::string>& languages, u8 current)
{
    // Cleared first, so filling the menu again does not double its items. The map lists the
    // languages in the order of their ids.
    m_pLangMenu->clear();
    for (const auto& [id, name] : languages) {
        QAction* item = m_pLangMenu->addAction(QString::fromStdString(name));
        // The offset makes a command id of the language id. OnCommand recognises it by its range,
        // and OnLanguage finds the item by comparing it.
        item->setData(kCmdFirstLanguage + id);
        item->setCheckable(true);
        item->setChecked(id == current);
    }
}

void CMainFrame::CreateDockPanes()
{
    m_pTreeView = new CDockTreeView;
    // The tree shows a line of 250 units whole at the window's first size.
    m_nDockWidth = std::max(kDockWidth, m_pTreeView->WholeTextsWidth());
    connect(m_pTreeView, &CDockTreeView::NodeClicked, this, &CMainFrame::OnDeviceNodeClick);
    m_pFindDlg = new CDockFindDlg;

    auto makePane = [this](u32 title, const char* name, QWidget* client) {
        auto* pane = new QDockWidget(Text(title), this);
        pane->setObjectName(QString::fromLatin1(name));
        pane->setWidget(client);
        // A pane pulled loose gets a fixed size instead of its docked one; docking it again leaves
        // the size to the layout.
        connect(pane, &QDockWidget::topLevelChanged, pane, [pane](bool floating) {
            if (floating) pane->resize(kFloatingSize);
        });
        addDockWidget(Qt::LeftDockWidgetArea, pane);
        return pane;
    };
    m_pDevicePane = makePane(kIdsDevicePane, "DevicePane", m_pTreeView);
    m_pDevicePane->setWindowIcon(QIcon(QStringLiteral(":/window/pane_devices.png")));
    m_pHistoryPane = makePane(kIdsHistoryPane, "HistoryPane", m_pFindDlg);
    tabifyDockWidget(m_pDevicePane, m_pHistoryPane);
    // Tabbing puts both panes in one place, so the device pane is brought to the front explicitly.
    m_pDevicePane->raise();
    resizeDocks({m_pDevicePane}, {m_nDockWidth}, Qt::Horizontal);

    // The tab in front decides what the child frame shows: the history pane brings the result
    // list, any other pane the unit views.
    connect(this, &QMainWindow::tabifiedDockWidgetActivated, this,
            [this](QDockWidget* pane) { OnShowView(pane == m_pHistoryPane ? 1 : 0); });
}

void CMainFrame::OnRestoreLayout()
{
    // The layout is the one the panes are made with; nothing is stored.
    m_pDevicePane->raise();
    resizeDocks({m_pDevicePane}, {m_nDockWidth}, Qt::Horizontal);
}

void CMainFrame::OnOpenDevices()
{
    // A close that came first keeps the lines shut.
    if (m_bClosed) return;
    // A line that could be made runs whether or not another failed: it is
    // shown all the same.
    if (!m_Station.Open())
        CLogFile::Instance().WriteLog(LOG_ERROR, "CMainFrame::OnOpenDevices not every line could be opened");
    if (!m_pTreeView) return;
    const SStationSnapshot snapshot = m_Station.TakeSnapshot();
    int comIndex = 0;
    int usbIndex = 0;
    for (const SLineView& line : snapshot.lines) {
        // Each kind of line has its own count, so lines in the order COM, USB, COM get the indexes
        // 0, 0 and 1. UsbLineAt counts the same way over the same list, which is how a node id
        // leads back to its line.
        const int index = line.nKind == SLineView::kKindUsb ? usbIndex++ : comIndex++;
        m_pTreeView->AddLineNode(line, DeviceTreeTexts::LineNodeId(line.nKind, index));
    }
}

// ---------------------------------------------------------------- commands

void CMainFrame::OnCommand(int id)
{
    switch (id) {
    case kCmdSetMaxCount: OnSetMaxCount(); break;
    case kCmdSearch: OnSearch(); break;
    case kCmdAbout: OnAppAbout(); break;
    case kCmdDevicePane: TogglePane(*m_pDevicePane); break;
    case kCmdHistoryPane: TogglePane(*m_pHistoryPane); break;
    case kCmdLogPane:
        // The log item hides nothing: a click must not take its check away.
        for (QAction* item : m_pPaneMenu->actions())
            if (item->data().toInt() == kCmdLogPane) item->setChecked(true);
        break;
    default:
        if (id >= kCmdFirstLanguage && id <= kCmdLastLanguage) OnLanguage(id);
        break;
    }
}

void CMainFrame::TogglePane(QDockWidget& pane)
{
    if (pane.isVisible()) {
        pane.hide();
    } else {
        pane.show();
        // Showing alone could leave the pane behind the one it shares its place with, so it is
        // also raised.
        pane.raise();
    }
}

void CMainFrame::UpdatePaneMenu()
{
    for (QAction* item : m_pPaneMenu->actions()) {
        if (item->data().toInt() == kCmdDevicePane) item->setChecked(m_pDevicePane->isVisible());
        if (item->data().toInt() == kCmdHistoryPane) item->setChecked(m_pHistoryPane->isVisible());
    }
}

void CMainFrame::OnShowView(int index)
{
    if (index == 0) m_pChildFrame->ShowClient(CChildFrame::kClientViews);
    if (index == 1) m_pChildFrame->ShowClient(CChildFrame::kClientFindList);
}

// Finds the USB line with this index, counted from 0 over USB lines only. With the lines COM, USB
// A and USB B, index 1 passes A at 0 and returns B. An empty string means there are not that many,
// and callers must test for it before using the name.
std::string CMainFrame::UsbLineAt(int index)
{
    int at = 0;
    for (const SLineView& line : m_Station.TakeSnapshot().lines) {
        if (line.nKind != SLineView::kKindUsb) continue;
        if (at++ == index) return line.strName;
    }
    return std::string();
}

void CMainFrame::OnSetMaxCount()
{
    std::string name;
    // The kind of the selected node decides where the name comes from: a COM line was remembered
    // by name at the click, a USB line is looked up again from its index, as it may have gone
    // since.
    switch (DeviceTreeTexts::NodeKind(m_dwSelNode)) {
    case SLineView::kKindCom:
        if (m_strSelPort.empty()) return;
        if (m_strSelPort.find("COM") == std::string::npos) {
            DialogHost().ShowMessage(this, Text(kIdsChooseComPort), Text(kIdsPrompt), MessageIcon::None);
            return;
        }
        name = m_strSelPort;
        break;
    case SLineView::kKindUsb:
        name = UsbLineAt(DeviceTreeTexts::NodeUsbIndex(m_dwSelNode));
        if (name.empty()) return;
        break;
    default: return; // no line selected
    }
    int value = _Module.GetDeviceMaxCount(name);
    // The dialog edits value through the pointer. The value is applied only after it is accepted,
    // so a cancel changes neither the station nor the stored count.
    CSetMaxCountDlg dialog(&value, this);
    if (DialogHost().RunModal(dialog) != QDialog::Accepted) return;
    // The line's next search probes up to the new limit.
    m_Station.SetSearchLimit(name, value);
    // The station has the limit for its next search; this stores it, so that the next dialog for
    // the line starts from it.
    _Module.SetDeviceMaxCount(name, value);
}

void CMainFrame::OnSearch()
{
    switch (DeviceTreeTexts::NodeKind(m_dwSelNode)) {
    case SLineView::kKindCom:
        if (m_strSelPort.empty()) return;
        m_Station.Requery(m_strSelPort);
        SetStatusText(QString::fromStdString(FormatResText(kIdsSearching, "s", m_strSelPort)));
        break;
    case SLineView::kKindUsb: {
        const std::string name = UsbLineAt(DeviceTreeTexts::NodeUsbIndex(m_dwSelNode));
        if (!name.empty()) m_Station.Requery(name);
        SetStatusText(QString::fromStdString(FormatResText(kIdsSearching, "s", "USB")));
        break;
    }
    default: break;
    }
}

void CMainFrame::OnAppAbout()
{
    CAboutDlg dialog(this);
    DialogHost().RunModal(dialog);
}

void CMainFrame::OnLanguage(int id)
{
    CLogFile& log = CLogFile::Instance();
    log.WriteLog(LOG_HIT, "CMainFrame::OnLanguage Begin...");
    // The choice is written at once and takes effect at the next start.
    if (_Module.SetLanguage(id)) {
        log.WriteLog(LOG_HIT, "CMainFrame::OnLanguage SetLanguage");
        // A click toggles a checkable item by itself, so all items are set again to leave just the
        // chosen one checked.
        for (QAction* item : m_pLangMenu->actions()) item->setChecked(item->data().toInt() == id);
    }
    log.WriteLog(LOG_HIT, "CMainFrame::OnLanguage End");
}

// ---------------------------------------------------------------- tree

void CMainFrame::SetStatusText(const QString& text) { m_pChildFrame->SetStatusText(text); }

// A text that starts with "USB" is resolved by the index in the node id, any other text by name
// among the COM lines. The selection is set only once the line was found, so that later commands
// do not act on a line that is gone.
void CMainFrame::OnDeviceNodeClick(const std::string& text, u32 nodeId)
{
    if (text.size() >= 3 && text.compare(0, 3, "USB") == 0) {
        const std::string line = UsbLineAt(DeviceTreeTexts::NodeUsbIndex(nodeId));
        SLineView view;
        // The line can vanish between the two calls, so the snapshot's own answer is tested as
        // well. Dropping the selection makes the toolbar commands do nothing until the next click.
        if (line.empty() || !m_Station.TakeLineSnapshot(line, view)) {
            m_dwSelNode = 0;
            return;
        }
        m_pChildFrame->ShowUsbUnits(line);
        SetStatusText(QString::fromStdString(LineStatusText("USB", int(view.units.size()))));
        m_dwSelNode = nodeId;
        return;
    }
    for (const SLineView& line : m_Station.TakeSnapshot().lines) {
        if (line.nKind != SLineView::kKindCom) continue;
        if (line.strName != text) {
            // Each COM line passed on the way clears the selection and the matching one sets it
            // again. With COM3 and COM5, a click on COM5 clears at the first and sets at the
            // second; when no COM line matches, nothing stays selected.
            m_strSelPort.clear();
            m_dwSelNode = 0;
            continue;
        }
        m_pChildFrame->ShowComUnits(line.strName);
        SetStatusText(QString::fromStdString(LineStatusText(text, int(line.units.size()))));
        m_strSelPort = text;
        m_dwSelNode = nodeId;
        break;
    }
}

void CMainFrame::UpdateTreeNode(const std::string& line, int kind)
{
    // The tree is null once OnClose has deleted it, and news can still be dispatched after that.
    if (!m_pTreeView || (kind != SLineView::kKindCom && kind != SLineView::kKindUsb)) return;
    SLineView view;
    QTreeWidgetItem* node = m_pTreeView->FindLineNode(line);
    if (!node || !m_Station.TakeLineSnapshot(line, view)) return;
    // A search that found nothing empties the node and leaves the child frame showing what it did
    // before.
    if (view.units.empty()) {
        m_pTreeView->ClearLineNode(node);
        return;
    }
    // Node and view are both brought up to the new units here; the selection that the toolbar
    // commands use is not touched.
    m_pTreeView->ShowLineUnits(node, view);
    if (kind == SLineView::kKindCom)
        m_pChildFrame->ShowComUnits(line);
    else
        m_pChildFrame->ShowUsbUnits(line);
}

void CMainFrame::ClearDeviceNode(const std::string& line)
{
    // A line's closing is reported as well, and that news can be dispatched when the tree is
    // already gone.
    if (!m_pTreeView) return;
    if (QTreeWidgetItem* node = m_pTreeView->FindLineNode(line)) m_pTreeView->ClearLineNode(node);
}

// ---------------------------------------------------------------- station news

void CMainFrame::OnEventsWaiting()
{
    // Returns at once and lets the dispatch run later in the frame's own thread, where the
    // handlers may touch widgets. Qt drops the queued call if the frame is destroyed first.
    QMetaObject::invokeMethod(this, [this] { m_Station.DispatchEvents(); }, Qt::QueuedConnection);
}

void CMainFrame::OnStatusText(const std::string& text) { SetStatusText(QString::fromStdString(text)); }

void CMainFrame::OnLineSearched(const std::string& line, int kind) { UpdateTreeNode(line, kind); }

void CMainFrame::OnLineCleared(const std::string& line) { ClearDeviceNode(line); }

void CMainFrame::OnUnitsRestored(const std::string&, int) {}

void CMainFrame::OnLineClosed(const std::string& line) { ClearDeviceNode(line); }

void CMainFrame::OnAlert(const std::string& text, const std::string& caption)
{
    DialogHost().ShowMessage(this, QString::fromStdString(text), QString::fromStdString(caption), MessageIcon::Stop);
}

// ---------------------------------------------------------------- close

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // Between the units of a start the walk holds a line's units: the lines
    // cannot close under it, so the close comes once the walk is over.
    if (m_WalkPump.IsDispatching()) {
        // Ignoring the event keeps the window open. The flag allows one pending timer, however
        // often the operator clicks close. It is cleared before close() is called again, so that a
        // walk still running then sets up the next wait, every 100 ms until it ends.
        event->ignore();
        if (!m_bCloseAfterWalk) {
            m_bCloseAfterWalk = true;
            QTimer::singleShot(kCloseRetryMs, this, [this] {
                m_bCloseAfterWalk = false;
                close();
            });
        }
        return;
    }
    // Once OnClose has run through, a further close event neither asks again nor tears anything
    // down twice. A false answer means the operator chose to stay.
    if (!m_bClosed && !OnClose()) {
        event->ignore();
        return;
    }
    event->accept();
    OnDestroy();
}

bool CMainFrame::OnClose()
{
    // Asked only while a channel runs, and before anything is taken down, so a no leaves the
    // window fully working.
    if (m_Station.HasRunningChannel() && !DialogHost().AskYesNo(this, Text(kIdsCloseQuestion), Text(kIdsPrompt)))
        return false;
    // The refresh stops first, so that the views do not go on reading lines that are being closed.
    m_pChildFrame->StopRefresh();
    // Per line: tick and read thread stopped, the broadcast stop where
    // channels run, their units' status saved; then every line closed.
    m_Station.Close();
    // Deleted after the station has closed, because closing lines still report to it. Setting the
    // pointer to null matters: OnOpenDevices, UpdateTreeNode and ClearDeviceNode test it.
    delete m_pTreeView;
    m_pTreeView = nullptr;
    // The search has to end before its pane is deleted, as it would otherwise go on reporting to a
    // deleted object.
    m_pFindDlg->StopSearch();
    delete m_pFindDlg;
    m_pFindDlg = nullptr;
    m_pLangMenu->clear();
    // From here on a delayed OnOpenDevices returns at once and leaves the lines shut.
    m_bClosed = true;
    return true;
}

void CMainFrame::OnDestroy()
{
    // Reached from an accepted close only; a run that ends in another way does not come by here
    // and leaves the marker alone.
    NormalCloseMarker::Remove(AppPaths::AppFolder());
    // The line is passed as an argument and not as the format, so a percent sign in it would be
    // written as it stands.
    CLogFile::Instance().WriteLog(LOG_HIT, "%s", kDestroyLine);
    Q_EMIT FrameDestroyed(1);
}

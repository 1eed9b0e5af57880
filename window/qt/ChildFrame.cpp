/*
 * Builds the main area and decides which of its views is visible and which refreshes. A tab change
 * reaches OnSelectView, which turns refreshing on for the chosen live view and off for the other.
 * ShowClient swaps the whole tabbed pane for the history list and leaves the refresh settings
 * alone. The log view is also the event log's sink, so the constructor registers it and the
 * destructor must take it back.
 */
#include "ChildFrame.h"

#include <QCloseEvent>
#include <QIcon>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "DockLogView.h"
#include "FindSortListCtrl.h"
#include "MyPaneContainer.h"
#include "WatchListView.h"
#include "WatchUnitView.h"
#include "editors/qt/DialogText.h"
#include "records/EventLog.h"

namespace {

enum : u32 { kIdsLogTab = 131, kIdsGridTab = 143, kIdsListTab = 144 };

} // namespace

CChildFrame::CChildFrame(ILineSnapshotSource& source, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ChildFrame"));
    m_pLayout = new QVBoxLayout(this);
    m_pLayout->setContentsMargins(0, 0, 0, 0);
    m_pLayout->setSpacing(0);

    m_pStatusBar = new QStatusBar(this);
    m_pStatusBar->setObjectName(QStringLiteral("StatusBar"));

    m_pPaneGrid = new CMyPaneContainer(this);
    m_pPaneGrid->SetTitle(DialogText::Load(kIdsGridTab));
    m_pPaneGrid->SetCustomHeader(true);

    m_pTabs = new QTabWidget;
    m_pTabs->setObjectName(QStringLiteral("ViewTabs"));
    m_pTabs->setDocumentMode(true);
    m_pUnitView = new CWatchUnitView(source);
    m_pChlList = new CWatchListView(source);
    m_pLogView = new CDockLogView;
    // The names tests and tools find the views by.
    m_pUnitView->setObjectName(QStringLiteral("WatchUnitView"));
    m_pChlList->setObjectName(QStringLiteral("WatchListView"));
    m_pLogView->setObjectName(QStringLiteral("DockLogView"));
    // The event log shows its rows here for as long as the frame lives.
    CEventLog::Instance().SetEventSink(m_pLogView);

    m_pFindList = new CFindSortListCtrl(this);
    m_pFindList->setObjectName(QStringLiteral("FindSortListCtrl"));
    m_pFindList->InitColumns();
    // Starts hidden, because it shares the layout with the tabbed pane and ShowClient shows one of
    // the two at a time.
    m_pFindList->hide();

    // The order of the addTab calls must match EView (grid 0, list 1, log 2), since OnSelectView
    // receives the bare tab index.
    m_pTabs->addTab(m_pUnitView, QIcon(QStringLiteral(":/window/tab_grid.png")), DialogText::Load(kIdsGridTab));
    m_pTabs->addTab(m_pChlList, QIcon(QStringLiteral(":/window/tab_list.png")), DialogText::Load(kIdsListTab));
    m_pTabs->addTab(m_pLogView, QIcon(QStringLiteral(":/window/tab_list.png")), DialogText::Load(kIdsLogTab));
    m_pPaneGrid->SetClient(m_pTabs);
    m_pChlList->InitColumns();
    m_pLogView->InitColumns();

    m_pLayout->addWidget(m_pPaneGrid, 1);
    m_pLayout->addWidget(m_pFindList, 1);
    m_pLayout->addWidget(m_pStatusBar);

    // Connected after the tabs are added: the first addTab already makes its tab current, and that
    // signal is not handled here. The grid title was therefore set by hand above.
    connect(m_pTabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Qt reports -1 when no tab is current, and there is no title to take from it.
        if (index < 0) return;
        m_pPaneGrid->SetTitle(m_pTabs->tabText(index));
        OnSelectView(index);
    });
}

// This body runs before QWidget deletes the children, so the log view still exists while the sink
// is being cleared.
CChildFrame::~CChildFrame()
{
    // Returns once no line thread is inside the pane any more.
    CEventLog::Instance().SetEventSink(nullptr);
}

void CChildFrame::ShowComUnits(const std::string& line)
{
    m_pUnitView->SetLine(line);
    m_pChlList->SetLine(line);
}

// The channel list is not told, so it stays on the line it had before.
void CChildFrame::ShowUsbUnits(const std::string& line) { m_pUnitView->SetLine(line); }

void CChildFrame::OnSelectView(int index)
{
    switch (index) {
    case kViewGrid:
        m_pUnitView->EnableRefresh(true);
        m_pChlList->EnableRefresh(false);
        break;
    case kViewList:
        m_pUnitView->EnableRefresh(false);
        m_pChlList->EnableRefresh(true);
        break;
    // The log is fed through the event sink, so neither live view needs to refresh behind it.
    case kViewLog:
        m_pUnitView->EnableRefresh(false);
        m_pChlList->EnableRefresh(false);
        break;
    default: break;
    }
}

void CChildFrame::StopRefresh()
{
    m_pUnitView->EnableRefresh(false);
    m_pChlList->EnableRefresh(false);
}

void CChildFrame::SetStatusText(const QString& text) { m_pStatusBar->showMessage(text); }

void CChildFrame::ShowClient(int client)
{
    // Without this check an unknown value would hide both clients and leave the area empty.
    if (client != kClientViews && client != kClientFindList) return;
    m_pPaneGrid->setVisible(client == kClientViews);
    m_pFindList->setVisible(client == kClientFindList);
}

// An ignored close event keeps the widget open; destroying it with its parent does not pass
// through here.
void CChildFrame::closeEvent(QCloseEvent* event) { event->ignore(); }


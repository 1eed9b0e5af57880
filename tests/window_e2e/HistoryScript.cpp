// Loaded into the station program (LD_PRELOAD) by the whole-program history
// test: a script that runs a short test on the channels through the grid,
// then works the history pane and its result list as the operator would,
// answering the modal boxes and the folder picker as they come. It writes
// what it found into the verdict file the test reads:
//   ZOR_E2E_VERDICT    the verdict file (one "ok ..." or "fail ..." a line,
//                      "done" at the end)
//   ZOR_E2E_PICTURES   the folder for the pictures
//   ZOR_E2E_APP        the application folder (the search's folder)
//   ZOR_E2E_SHORT_JOB  the program of the tests that finish in seconds
//   ZOR_E2E_LONG_JOB   the program of the test that keeps running
//   ZOR_E2E_MOVE_TO    the folder a data file is moved to
//   XDG_DATA_HOME      where the desktop's trash is
// Nothing of the station is linked in: only Qt and what the window shows.
#include "ScriptBase.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>
#include <deque>
#include <functional>

namespace {

// The columns of the result list.
enum { kColNumber, kColUnitChl, kColName, kColFolder };

// What the watcher expects next while a command runs modally: a choice in a
// popup menu, a box answered with a button, or a folder picked.
struct SAnswer {
    enum EKind { kMenu, kBox, kFolder } kind;
    QString text; // the menu item, or the folder
    QMessageBox::StandardButton button = QMessageBox::NoButton;
    QString picture; // a picture of the box or picker, when named

    static SAnswer Menu(const QString& item, const QString& picture = {}) { return {kMenu, item, QMessageBox::NoButton, picture}; }
    static SAnswer Box(QMessageBox::StandardButton button, const QString& picture = {})
    {
        return {kBox, QString(), button, picture};
    }
    static SAnswer Folder(const QString& folder, const QString& picture = {})
    {
        return {kFolder, folder, QMessageBox::NoButton, picture};
    }
};

class CHistoryScript : public CScriptBase {
public:
    CHistoryScript() : m_App(qEnvironmentVariable("ZOR_E2E_APP")) {}

    void Begin() override { Step(&CHistoryScript::WaitForFrame); }

private:
    // ------------------------------------------------------------ modal work

    // Runs `action`, which opens menus, boxes and pickers modally, and
    // answers them in the order given. Anything else that comes is a fault:
    // it is noted and closed. Returns the texts of the boxes answered.
    QStringList Answering(std::deque<SAnswer> answers, const std::function<void()>& action, const QString& what)
    {
        QStringList boxes;
        m_strPicking.clear();
        QTimer watcher;
        bool busy = false;
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (busy) return;
            busy = true;
            Answer(answers, boxes, what);
            busy = false;
        });
        watcher.start(100);
        action();
        watcher.stop();
        Check(answers.empty(), what + QStringLiteral(": every answer given (%1 left)").arg(answers.size()));
        return boxes;
    }

    void Answer(std::deque<SAnswer>& answers, QStringList& boxes, const QString& what)
    {
        const SAnswer* next = answers.empty() ? nullptr : &answers.front();
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions())
                if (next && next->kind == SAnswer::kMenu && action->text() == next->text && action->isEnabled())
                    chosen = action;
            if (!chosen) {
                Note(false, what + QStringLiteral(": a menu came unasked"));
                menu->close();
                return;
            }
            if (!next->picture.isEmpty()) Picture(menu, next->picture);
            answers.pop_front();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes << box->windowTitle() + QLatin1Char(':') + box->text();
            if (!next || next->kind != SAnswer::kBox || !box->button(next->button)) {
                Note(false, what + QStringLiteral(": a box came unasked: ") + box->text());
                if (!box->buttons().isEmpty()) box->buttons().first()->click();
                return;
            }
            if (!next->picture.isEmpty()) Picture(box, next->picture);
            QAbstractButton* button = box->button(next->button);
            answers.pop_front();
            button->click();
            return;
        }
        if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            QString picture;
            if (next && next->kind == SAnswer::kFolder) {
                picture = next->picture;
                m_strPicking = next->text;
                answers.pop_front();
            }
            if (m_strPicking.isEmpty()) {
                Note(false, what + QStringLiteral(": a picker came unasked"));
                files->reject();
                return;
            }
            if (files->fileMode() != QFileDialog::Directory)
                Note(false, what + QStringLiteral(": the picker takes files, not a folder"));
            // The path typed into the name box, as the operator would; again
            // at the next tick while the picker stays.
            if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(m_strPicking);
            if (!picture.isEmpty()) Picture(files, picture);
            QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
            return;
        }
    }

    // ------------------------------------------------------------ the tests

    void WaitForFrame()
    {
        WaitUntil([this] { return FindFrame(); }, &CHistoryScript::WaitForLine, QStringLiteral("main frame shown"));
    }

    void WaitForLine()
    {
        WaitUntil([this] { return LineNode(QStringLiteral("COM61")) && LineNode(QStringLiteral("COM61"))->childCount() == 1; },
                  &CHistoryScript::StartTests, QStringLiteral("line searched"));
    }

    // Channels 1 and 2 of the unit get the short program, channel 3 the long
    // one, each through the grid's context menu and the step sheet.
    void StartTests()
    {
        ClickLine(QStringLiteral("COM61"));
        SelectTab(0);
        auto* grid = Find<QAbstractScrollArea>("WatchUnitView");
        if (!Check(grid != nullptr, QStringLiteral("grid found"))) return Finish();
        QWidget* cells = grid->viewport();
        // Cells are 80 x 90, eight to a unit's row.
        const QPoint first(40, 45);
        // Lower in the second cell: a band needs a height to take cells.
        const QPoint second(120, 70);
        Band(cells, first, second);
        StartJob(cells, first, qEnvironmentVariable("ZOR_E2E_SHORT_JOB"), QStringLiteral("channels 1 and 2"));

        const QPoint third(200, 45);
        QTest::mouseClick(cells, Qt::LeftButton, {}, third);
        StartJob(cells, third, qEnvironmentVariable("ZOR_E2E_LONG_JOB"), QStringLiteral("channel 3"));
        Picture(m_pFrame, QStringLiteral("e2e_history_started.png"));
        // The event pane tells when a test finished (an idle channel shows
        // the same state as a finished one).
        SelectTab(2);
        WaitUntil(
            [this] {
                const QString events = Events();
                return events.contains(QStringLiteral("COM61 第001单元通道1 完成测试")) &&
                       events.contains(QStringLiteral("COM61 第001单元通道2 完成测试"));
            },
            &CHistoryScript::CheckStillRunning, QStringLiteral("channels 1 and 2 finished"), 20000,
            [this] { return Events(); });
    }

    QString Events() const { return Cells(Find<QAbstractItemView>("DockLogView")).join(QLatin1Char('|')); }

    void CheckStillRunning()
    {
        Picture(m_pFrame, QStringLiteral("e2e_history_events.png"));
        Check(!Events().contains(QStringLiteral("通道3 完成测试")), QStringLiteral("channel 3 did not finish"));
        SelectTab(1);
        WaitUntil([this] { return ListCell(QStringLiteral("#001-3"), 1) == QStringLiteral("恒流充电"); },
                  &CHistoryScript::OpenHistory, QStringLiteral("channel 3 charges"), 5000,
                  [this] { return ListCell(QStringLiteral("#001-3"), 1); });
    }

    // Start from the context menu at `at` of the grid; the step sheet opens
    // the program file and is confirmed.
    void StartJob(QWidget* cells, QPoint at, const QString& job, const QString& what)
    {
        const int stage = StartThroughGrid(cells, at, job);
        Check(stage == 4, QStringLiteral("%1: start chosen, program opened and confirmed (stage %2)").arg(what).arg(stage));
    }

    // The dock's own tab bar, as the operator clicks it.
    void OpenHistory()
    {
        Picture(m_pFrame, QStringLiteral("e2e_history_channels.png"));
        QTabBar* dockTabs = nullptr;
        for (QTabBar* bar : m_pFrame->findChildren<QTabBar*>())
            if (bar->parentWidget() == m_pFrame && bar->count() == 2 && bar->tabText(1) == QStringLiteral("历史"))
                dockTabs = bar;
        if (!Check(dockTabs != nullptr, QStringLiteral("history tab found"))) return Finish();
        QTest::mouseClick(dockTabs, Qt::LeftButton, {}, dockTabs->tabRect(1).center());
        m_pList = Find<QAbstractItemView>("FindSortListCtrl");
        auto* pane = Find<QDockWidget>("HistoryPane");
        if (!Check(m_pList && m_pList->isVisible() && pane && pane->isVisible(),
                   QStringLiteral("history pane and result list shown")))
            return Finish();
        auto* folder = pane->findChild<QLineEdit*>(QStringLiteral("folder"));
        // The search looks in the application folder, where every line keeps
        // its folder.
        Check(folder && QDir(folder->text()) == QDir(m_App), QStringLiteral("search folder ") + (folder ? folder->text() : QString()));
        auto* search = pane->findChild<QPushButton*>(QStringLiteral("search"));
        if (!Check(search != nullptr, QStringLiteral("search button found"))) return Finish();
        // Every text the status bar shows from now on: a line whose search
        // ends meanwhile (a port of the machine itself) may replace the count.
        if (auto* bar = Find<QStatusBar>("StatusBar"))
            connect(bar, &QStatusBar::messageChanged, this, [this](const QString& text) { m_Shown << text; });
        QTest::mouseClick(search, Qt::LeftButton);
        WaitUntil([this] { return m_Shown.contains(QStringLiteral("3 items found")); }, &CHistoryScript::CheckResults,
                  QStringLiteral("count in the status bar"), 10000, [this] { return m_Shown.join(QLatin1Char('|')); });
    }

    // The row of the data file of a channel (its name ends "_<channel>.vqa").
    int RowOfChannel(int channel) const
    {
        const QAbstractItemModel* model = m_pList->model();
        const QString end = QStringLiteral("_%1.vqa").arg(channel);
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, kColName).data().toString().endsWith(end)) return r;
        return -1;
    }

    // The full path the row keeps (the folder column's tip).
    QString PathOfRow(int row) const { return m_pList->model()->index(row, kColFolder).data(Qt::ToolTipRole).toString(); }

    QStringList Names() const
    {
        QStringList names;
        const QAbstractItemModel* model = m_pList->model();
        for (int r = 0; r < model->rowCount(); ++r) names << model->index(r, kColName).data().toString();
        return names;
    }

    void CheckResults()
    {
        const QAbstractItemModel* model = m_pList->model();
        Check(model->rowCount() == 3, QStringLiteral("rows ") + Names().join(QLatin1Char('|')));
        const QString data = QDir(m_App).filePath(QStringLiteral("_COM61/data/"));
        for (int channel = 1; channel <= 3; ++channel) {
            const int row = RowOfChannel(channel);
            if (!Check(row >= 0, QStringLiteral("a row for channel %1").arg(channel))) return Finish();
            const QString path = PathOfRow(row);
            Check(path == data + model->index(row, kColName).data().toString() && QFileInfo(path).isFile(),
                  QStringLiteral("channel %1's row keeps the path %2").arg(channel).arg(path));
            Check(model->index(row, kColUnitChl).data().toString() == QStringLiteral("01_%1").arg(channel),
                  QStringLiteral("unit and channel ") + model->index(row, kColUnitChl).data().toString());
        }
        m_strFinished = PathOfRow(RowOfChannel(1));
        m_strRunning = PathOfRow(RowOfChannel(3));
        m_strMoved = PathOfRow(RowOfChannel(2));
        Picture(m_pFrame, QStringLiteral("e2e_history_results.png"));
        Step(&CHistoryScript::DeleteFinished);
    }

    // Selects a row with a click and opens the list's context menu on it.
    void ContextMenuOnRow(int row)
    {
        const QRect cell = m_pList->visualRect(m_pList->model()->index(row, kColName));
        QTest::mouseClick(m_pList->viewport(), Qt::LeftButton, {}, cell.center());
        QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(), m_pList->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(m_pList->viewport(), &event);
    }

    void DeleteFinished()
    {
        const int row = RowOfChannel(1);
        const QStringList boxes = Answering(
            {SAnswer::Menu(QStringLiteral("删除"), QStringLiteral("e2e_history_menu.png")),
             SAnswer::Box(QMessageBox::Yes, QStringLiteral("e2e_history_delete_question.png"))},
            [&] { ContextMenuOnRow(row); }, QStringLiteral("delete of the finished test's file"));
        Check(boxes == QStringList{QStringLiteral("提示信息:确定要把选中的 1 个文件移到回收站吗？")},
              QStringLiteral("boxes ") + boxes.join(QLatin1Char('|')));
        const QString name = QFileInfo(m_strFinished).fileName();
        const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/") + name;
        Check(!QFileInfo::exists(m_strFinished) && QFileInfo(trash).isFile(),
              QStringLiteral("the finished test's file went to the trash: ") + trash);
        Check(RowOfChannel(1) < 0 && m_pList->model()->rowCount() == 2, QStringLiteral("its row went: ") + Names().join(QLatin1Char('|')));
        Step(&CHistoryScript::DeleteRunning);
    }

    void DeleteRunning()
    {
        const int row = RowOfChannel(3);
        const QStringList boxes = Answering(
            {SAnswer::Menu(QStringLiteral("删除")), SAnswer::Box(QMessageBox::Yes),
             SAnswer::Box(QMessageBox::Ok, QStringLiteral("e2e_history_refused.png"))},
            [&] { ContextMenuOnRow(row); }, QStringLiteral("delete of the running channel's file"));
        Check(boxes == QStringList({QStringLiteral("提示信息:确定要把选中的 1 个文件移到回收站吗？"),
                                    QStringLiteral("提示信息:%1 正在被运行中的通道写入，不能移动或删除。").arg(m_strRunning)}),
              QStringLiteral("boxes ") + boxes.join(QLatin1Char('|')));
        Check(QFileInfo(m_strRunning).isFile(), QStringLiteral("the running channel's file stays"));
        Check(RowOfChannel(3) >= 0 && PathOfRow(RowOfChannel(3)) == m_strRunning && m_pList->model()->rowCount() == 2,
              QStringLiteral("its row stays: ") + Names().join(QLatin1Char('|')));
        Step(&CHistoryScript::MoveFinished);
    }

    void MoveFinished()
    {
        const QString target = qEnvironmentVariable("ZOR_E2E_MOVE_TO");
        const int row = RowOfChannel(2);
        // The row's own path, not the texts the columns show, names the file.
        Check(PathOfRow(row) == m_strMoved, QStringLiteral("the row to move keeps ") + PathOfRow(row));
        const QStringList boxes = Answering({SAnswer::Menu(QStringLiteral("移动至")),
                                             SAnswer::Folder(target, QStringLiteral("e2e_history_move_picker.png"))},
                                            [&] { ContextMenuOnRow(row); }, QStringLiteral("move of a data file"));
        Check(boxes.isEmpty(), QStringLiteral("no box: ") + boxes.join(QLatin1Char('|')));
        const QString moved = QDir(target).filePath(QFileInfo(m_strMoved).fileName());
        Check(!QFileInfo::exists(m_strMoved) && QFileInfo(moved).isFile(), QStringLiteral("the file is in ") + moved);
        Check(RowOfChannel(2) < 0 && m_pList->model()->rowCount() == 1 && PathOfRow(0) == m_strRunning,
              QStringLiteral("the moved file's row went: ") + Names().join(QLatin1Char('|')));
        Picture(m_pFrame, QStringLiteral("e2e_history_after.png"));
        Step(&CHistoryScript::Close);
    }

    // Channel 3 still runs: the close asks, and Yes ends the program.
    void Close()
    {
        Finish();
        if (m_nFailures) return;
        CloseAnswering(QMessageBox::Yes, QString(), [this] {
            // Only reached when the window did not end the program.
            QTimer::singleShot(5000, this, [] { QCoreApplication::exit(97); });
        });
    }

    QString m_App;
    QAbstractItemView* m_pList = nullptr;
    // The folder the open picker is given.
    QString m_strPicking;
    QString m_strFinished;
    QString m_strRunning;
    QString m_strMoved;
    QStringList m_Shown;
};

void StartScript()
{
    CScriptBase::Start<CHistoryScript>();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartScript)

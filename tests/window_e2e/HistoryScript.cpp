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
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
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

class CHistoryScript : public QObject {
public:
    CHistoryScript()
        : m_Verdict(qEnvironmentVariable("ZOR_E2E_VERDICT")), m_Pictures(qEnvironmentVariable("ZOR_E2E_PICTURES")),
          m_App(qEnvironmentVariable("ZOR_E2E_APP"))
    {
        m_Verdict.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    }

    void Begin() { Step(&CHistoryScript::WaitForFrame); }

private:
    using StepFn = void (CHistoryScript::*)();

    // ------------------------------------------------------------ plumbing

    void Step(StepFn next, int delayMs = 0)
    {
        QTimer::singleShot(delayMs, this, [this, next] { (this->*next)(); });
    }

    void Note(bool ok, const QString& what)
    {
        m_Verdict.write(QStringLiteral("%1 %2\n").arg(ok ? QStringLiteral("ok") : QStringLiteral("fail"), what).toUtf8());
        m_Verdict.flush();
        if (!ok) ++m_nFailures;
    }

    bool Check(bool ok, const QString& what)
    {
        Note(ok, what);
        return ok;
    }

    // Polls `done` every 50 ms; after `limitMs` notes the failure, with what
    // `state` tells of the window then, and ends.
    void WaitUntil(const std::function<bool()>& done, StepFn next, const QString& what, int limitMs = 20000,
                   const std::function<QString()>& state = {})
    {
        if (done()) {
            m_nWaited = 0;
            Note(true, what);
            Step(next);
            return;
        }
        if ((m_nWaited += 50) > limitMs) {
            Note(false, what + QStringLiteral(" (timed out") + (state ? QStringLiteral(": ") + state() : QString()) +
                            QLatin1Char(')'));
            Finish();
            return;
        }
        QTimer::singleShot(50, this, [=, this] { WaitUntil(done, next, what, limitMs, state); });
    }

    void Picture(QWidget* widget, const QString& name)
    {
        if (!widget || m_Pictures.isEmpty()) return;
        QDir().mkpath(m_Pictures);
        Note(widget->grab().save(m_Pictures + QLatin1Char('/') + name), QStringLiteral("picture ") + name);
    }

    template <class T>
    T* Find(const char* name) const
    {
        return m_pFrame ? m_pFrame->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    QTreeWidgetItem* LineNode(const QString& line) const
    {
        auto* tree = Find<QTreeWidget>("DockTreeView");
        if (!tree) return nullptr;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0).section(QLatin1Char(' '), 0, 0) == line) return tree->topLevelItem(i);
        return nullptr;
    }

    QString Status() const
    {
        auto* bar = Find<QStatusBar>("StatusBar");
        return bar ? bar->currentMessage() : QString();
    }

    void SelectTab(int index)
    {
        if (auto* tabs = Find<QTabWidget>("ViewTabs")) tabs->setCurrentIndex(index);
    }

    // A cell of the channel list, by the text of its row's first cell.
    QString ListCell(const QString& channel, int column) const
    {
        auto* list = Find<QAbstractItemView>("WatchListView");
        const QAbstractItemModel* model = list ? list->model() : nullptr;
        for (int r = 0; model && r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == channel) return model->index(r, column).data().toString();
        return QString();
    }

    // A mouse event straight to a widget, as the window system hands it on.
    static void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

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
        WaitUntil(
            [this] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->objectName() == QLatin1String("MainFrame") && widget->isVisible())
                        m_pFrame = qobject_cast<QMainWindow*>(widget);
                return m_pFrame != nullptr;
            },
            &CHistoryScript::WaitForLine, QStringLiteral("main frame shown"));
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
        auto* tree = Find<QTreeWidget>("DockTreeView");
        QTreeWidgetItem* line = LineNode(QStringLiteral("COM61"));
        tree->scrollToItem(line);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(line).center());
        SelectTab(0);
        auto* grid = Find<QAbstractScrollArea>("WatchUnitView");
        if (!Check(grid != nullptr, QStringLiteral("grid found"))) return Finish();
        QWidget* cells = grid->viewport();
        // Cells are 80 x 90, eight to a unit's row.
        const QPoint first(40, 45);
        // Lower in the second cell: a band needs a height to take cells.
        const QPoint second(120, 70);
        Mouse(cells, QEvent::MouseButtonPress, first, Qt::LeftButton);
        Mouse(cells, QEvent::MouseMove, (first + second) / 2, Qt::NoButton);
        Mouse(cells, QEvent::MouseMove, second, Qt::NoButton);
        Mouse(cells, QEvent::MouseButtonRelease, second, Qt::LeftButton);
        StartThroughGrid(cells, first, qEnvironmentVariable("ZOR_E2E_SHORT_JOB"), QStringLiteral("channels 1 and 2"));

        const QPoint third(200, 45);
        QTest::mouseClick(cells, Qt::LeftButton, {}, third);
        StartThroughGrid(cells, third, qEnvironmentVariable("ZOR_E2E_LONG_JOB"), QStringLiteral("channel 3"));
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

    QString Events() const
    {
        auto* view = Find<QAbstractItemView>("DockLogView");
        const QAbstractItemModel* model = view ? view->model() : nullptr;
        QStringList texts;
        for (int r = 0; model && r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c) texts << model->index(r, c).data().toString();
        return texts.join(QLatin1Char('|'));
    }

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
    void StartThroughGrid(QWidget* cells, QPoint at, const QString& job, const QString& what)
    {
        int stage = 0;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && stage == 0) {
                for (QAction* action : menu->actions())
                    if (action->text().startsWith(QStringLiteral("启动")) && action->isEnabled()) {
                        stage = 1;
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                        return;
                    }
                return;
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                Note(false, QStringLiteral("message while starting: ") + box->text());
                if (!box->buttons().isEmpty()) box->buttons().first()->click();
                return;
            }
            if (auto* files = qobject_cast<QFileDialog*>(modal); files && (stage == 2 || stage == 3)) {
                stage = 3;
                if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name->setText(job);
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
                return;
            }
            auto* sheet = qobject_cast<QDialog*>(modal);
            if (!sheet || qobject_cast<QFileDialog*>(modal)) return;
            if (stage == 1) {
                for (QPushButton* button : sheet->findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("打开文件(&O)")) {
                        stage = 2;
                        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
                        return;
                    }
            } else if (stage == 3) {
                stage = 4;
                if (auto* buttons = sheet->findChild<QDialogButtonBox*>())
                    QMetaObject::invokeMethod(buttons->button(QDialogButtonBox::Ok), &QPushButton::click,
                                              Qt::QueuedConnection);
            }
        });
        watcher.start(100);
        QTest::mouseClick(cells, Qt::RightButton, {}, at);
        watcher.stop();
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
        QTest::mouseClick(search, Qt::LeftButton);
        WaitUntil([this] { return Status() == QStringLiteral("3 items found"); }, &CHistoryScript::CheckResults,
                  QStringLiteral("count in the status bar"), 10000, [this] { return Status(); });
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
        QTimer* watcher = new QTimer(this);
        connect(watcher, &QTimer::timeout, this, [watcher] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->button(QMessageBox::Yes)) return;
            watcher->deleteLater();
            box->button(QMessageBox::Yes)->click();
        });
        watcher->start(50);
        QTimer::singleShot(0, this, [this] {
            m_pFrame->close();
            // Only reached when the window did not end the program.
            QTimer::singleShot(5000, this, [] { QCoreApplication::exit(97); });
        });
    }

    void Finish()
    {
        m_Verdict.write(m_nFailures ? "failed\n" : "done\n");
        m_Verdict.flush();
        // A failed run leaves no window behind.
        if (m_nFailures) QCoreApplication::exit(97);
    }

    QFile m_Verdict;
    QString m_Pictures;
    QString m_App;
    QMainWindow* m_pFrame = nullptr;
    QAbstractItemView* m_pList = nullptr;
    int m_nWaited = 0;
    int m_nFailures = 0;
    // The folder the open picker is given.
    QString m_strPicking;
    QString m_strFinished;
    QString m_strRunning;
    QString m_strMoved;
};

void StartScript()
{
    if (qEnvironmentVariableIsEmpty("ZOR_E2E_VERDICT")) return;
    auto* script = new CHistoryScript;
    script->setParent(QCoreApplication::instance());
    QTimer::singleShot(0, script, [script] { script->Begin(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartScript)

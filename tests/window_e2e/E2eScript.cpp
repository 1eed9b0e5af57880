// Loaded into the station program (LD_PRELOAD) by the whole-program test: a
// script that runs inside the real window once the application starts. It
// finds the widgets by their object names, acts as the operator would, checks
// what the window shows, saves pictures, and writes what it found into the
// verdict file the test reads:
//   ZOR_E2E_VERDICT   the verdict file (one "ok ..." or "fail ..." a line,
//                     "done" at the end)
//   ZOR_E2E_PICTURES  the folder for the pictures
// Nothing of the station is linked in: only Qt and what the window shows.
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

namespace {

class CScript : public QObject {
public:
    CScript() : m_Verdict(qEnvironmentVariable("ZOR_E2E_VERDICT")), m_Pictures(qEnvironmentVariable("ZOR_E2E_PICTURES"))
    {
        m_Verdict.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text);
    }

    void Begin() { Step(&CScript::WaitForFrame); }

private:
    using StepFn = void (CScript::*)();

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

    // Polls `done` every 50 ms; after `limitMs` notes the failure and ends.
    void WaitUntil(const std::function<bool()>& done, StepFn next, const QString& what, int limitMs = 20000)
    {
        if (done()) {
            m_nWaited = 0;
            Note(true, what);
            Step(next);
            return;
        }
        if ((m_nWaited += 50) > limitMs) {
            Note(false, what + QStringLiteral(" (timed out)"));
            Finish();
            return;
        }
        QTimer::singleShot(50, this, [=, this] { WaitUntil(done, next, what, limitMs); });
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

    static QStringList Children(const QTreeWidgetItem* node)
    {
        QStringList texts;
        for (int i = 0; node && i < node->childCount(); ++i) texts << node->child(i)->text(0);
        return texts;
    }

    // Every cell text of an item view.
    static QStringList Cells(QAbstractItemView* view)
    {
        QStringList texts;
        const QAbstractItemModel* model = view ? view->model() : nullptr;
        for (int r = 0; model && r < model->rowCount(); ++r)
            for (int c = 0; c < model->columnCount(); ++c) texts << model->index(r, c).data().toString();
        return texts;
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

    // ------------------------------------------------------------ the run

    void WaitForFrame()
    {
        WaitUntil(
            [this] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (widget->objectName() == QLatin1String("MainFrame") && widget->isVisible())
                        m_pFrame = qobject_cast<QMainWindow*>(widget);
                return m_pFrame != nullptr;
            },
            &CScript::CheckFrame, QStringLiteral("main frame shown"));
    }

    void CheckFrame()
    {
        if (qEnvironmentVariable("ZOR_E2E_MODE") == QLatin1String("english")) {
            CheckEnglish();
            return;
        }
        Check(m_pFrame->isMaximized(), QStringLiteral("opened maximized"));
        Check(m_pFrame->windowTitle() == QStringLiteral("电池测试仪控制系统"),
              QStringLiteral("title ") + m_pFrame->windowTitle());
        Check(!m_pFrame->menuWidget(), QStringLiteral("no menu bar"));
        WaitUntil(
            [this] { return Children(LineNode(QStringLiteral("COM61"))).size() == 2 &&
                            Children(LineNode(QStringLiteral("COM62"))).size() == 1; },
            &CScript::CheckTree, QStringLiteral("both lines searched"));
    }

    void CheckTree()
    {
        QTreeWidgetItem* first = LineNode(QStringLiteral("COM61"));
        QTreeWidgetItem* second = LineNode(QStringLiteral("COM62"));
        Check(first->text(0) == QStringLiteral("COM61 [共找到2个测试仪]"), QStringLiteral("tree ") + first->text(0));
        Check(second->text(0) == QStringLiteral("COM62 [共找到1个测试仪]"), QStringLiteral("tree ") + second->text(0));
        Check(Children(first) == QStringList({QStringLiteral("# 1 (5V  5A)[Ver6.8]"), QStringLiteral("# 4 (5V  1A)[Ver0.1]")}),
              QStringLiteral("units ") + Children(first).join(QLatin1Char('|')));
        Check(Children(second) == QStringList{QStringLiteral("# 3 (5V  500mA)[Ver6.5]")},
              QStringLiteral("units ") + Children(second).join(QLatin1Char('|')));
        Picture(Find<QTreeWidget>("DockTreeView"), QStringLiteral("e2e_tree.png"));

        // The operator picks the line with the running tests.
        auto* tree = Find<QTreeWidget>("DockTreeView");
        tree->scrollToItem(first);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(first).center());
        Check(Status() == QStringLiteral("COM61联接有2个测试仪单元!"), QStringLiteral("status ") + Status());
        SelectTab(0);
        StartProgramThroughGrid();
        Step(&CScript::CheckGrid, 2500);
    }

    // A run with LANGUAGE=English and no test running: the English texts,
    // and a close that asks nothing.
    void CheckEnglish()
    {
        Check(m_pFrame->windowTitle() == QStringLiteral("Battery Tester Control Station"),
              QStringLiteral("title ") + m_pFrame->windowTitle());
        WaitUntil([this] { return Children(LineNode(QStringLiteral("COM61"))).size() == 2; }, &CScript::CheckEnglishTree,
                  QStringLiteral("line searched"));
    }

    void CheckEnglishTree()
    {
        QTreeWidgetItem* first = LineNode(QStringLiteral("COM61"));
        Check(first->text(0) == QStringLiteral("COM61 [2 testers found]"), QStringLiteral("tree ") + first->text(0));
        auto* tabs = Find<QTabWidget>("ViewTabs");
        Check(tabs && tabs->tabText(0) == QStringLiteral("Grid") && tabs->tabText(2) == QStringLiteral("Log"),
              QStringLiteral("tab texts"));
        SelectTab(1);
        Step(&CScript::CloseEnglish, 1000);
    }

    void CloseEnglish()
    {
        Picture(m_pFrame, QStringLiteral("e2e_english.png"));
        Finish();
        if (m_nFailures) return;
        CloseAnswering(QMessageBox::Yes, &CScript::AfterYes);
    }

    // A mouse event straight to a widget, as the window system hands it on.
    static void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    // The operator selects channels 1 and 2 of the first unit in the grid,
    // chooses Start from the context menu, opens the step program file
    // ZOR_E2E_JOB in the step sheet and confirms it. The menu and the
    // dialogs are modal: a watcher works them while they run.
    void StartProgramThroughGrid()
    {
        auto* grid = Find<QAbstractScrollArea>("WatchUnitView");
        if (!Check(grid != nullptr, QStringLiteral("grid found"))) return;
        QWidget* cells = grid->viewport();
        const QPoint first(40, 45);
        // Lower in the second cell: a band needs a height to take cells.
        const QPoint second(120, 70);
        // A band from the first cell to the second selects both.
        Mouse(cells, QEvent::MouseButtonPress, first, Qt::LeftButton);
        Mouse(cells, QEvent::MouseMove, (first + second) / 2, Qt::NoButton);
        Mouse(cells, QEvent::MouseMove, second, Qt::NoButton);
        Mouse(cells, QEvent::MouseButtonRelease, second, Qt::LeftButton);

        int stage = 0;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [this, &stage] {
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
                // The path typed into the name box, as the operator would;
                // again at the next tick while the dialog stays.
                stage = 3;
                if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    name->setText(qEnvironmentVariable("ZOR_E2E_JOB"));
                QMetaObject::invokeMethod(files, "accept", Qt::QueuedConnection);
                return;
            }
            auto* sheet = qobject_cast<QDialog*>(modal);
            if (!sheet || qobject_cast<QFileDialog*>(modal)) return;
            if (stage == 1) {
                for (QPushButton* button : sheet->findChildren<QPushButton*>())
                    if (button->text() == QStringLiteral("打开文件(&O)")) {
                        stage = 2;
                        Picture(sheet, QStringLiteral("e2e_step_sheet.png"));
                        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
                        return;
                    }
            } else if (stage == 3) {
                stage = 4;
                Picture(sheet, QStringLiteral("e2e_step_sheet_loaded.png"));
                if (auto* buttons = sheet->findChild<QDialogButtonBox*>())
                    QMetaObject::invokeMethod(buttons->button(QDialogButtonBox::Ok), &QPushButton::click,
                                              Qt::QueuedConnection);
            }
        });
        watcher.start(100);
        // The menu runs inside this click; the command, its sheet and the
        // start inside the menu's choice.
        QTest::mouseClick(cells, Qt::RightButton, {}, first);
        watcher.stop();
        Check(stage == 4, QStringLiteral("start chosen, program opened and confirmed (stage %1)").arg(stage));
    }

    void CheckGrid()
    {
        QWidget* grid = Find<QWidget>("WatchUnitView");
        Check(grid && grid->isVisible(), QStringLiteral("grid shown"));
        Picture(m_pFrame, QStringLiteral("e2e_grid.png"));
        SelectTab(1);
        Step(&CScript::CheckList, 1500);
    }

    // A row's cell of the channel list, by the text of its first cell.
    QString ListCell(const QString& channel, int column) const
    {
        auto* list = Find<QAbstractItemView>("WatchListView");
        const QAbstractItemModel* model = list ? list->model() : nullptr;
        for (int r = 0; model && r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == channel) return model->index(r, column).data().toString();
        return QString();
    }

    void CheckList()
    {
        auto* list = Find<QAbstractItemView>("WatchListView");
        Check(list && list->isVisible(), QStringLiteral("channel list shown"));
        const QString charge = QStringLiteral("恒流充电");
        Check(ListCell(QStringLiteral("#001-1"), 1) == charge && ListCell(QStringLiteral("#001-2"), 1) == charge &&
                  ListCell(QStringLiteral("#001-3"), 1) != charge,
              QStringLiteral("the two started channels charge"));
        m_dCapacity = ListCell(QStringLiteral("#001-1"), 6).toDouble();
        Picture(m_pFrame, QStringLiteral("e2e_list.png"));
        Step(&CScript::CheckCapacity, 2000);
    }

    void CheckCapacity()
    {
        const double capacity = ListCell(QStringLiteral("#001-1"), 6).toDouble();
        Check(capacity > m_dCapacity, QStringLiteral("capacity rises from %1 to %2").arg(m_dCapacity).arg(capacity));
        SelectTab(2);
        WaitUntil(
            [this] {
                const QStringList cells = Cells(Find<QAbstractItemView>("DockLogView"));
                return cells.join(QLatin1Char('\n')).contains(QStringLiteral("COM61查找联机测试仪"));
            },
            &CScript::CheckLog, QStringLiteral("event pane shows the line search"), 5000);
    }

    void CheckLog()
    {
        const QString cells = Cells(Find<QAbstractItemView>("DockLogView")).join(QLatin1Char('\n'));
        Check(cells.contains(QStringLiteral("COM62查找联机测试仪")), QStringLiteral("event pane shows both searches"));
        Check(cells.contains(QStringLiteral("COM61 第001单元通道1 启动成功")) &&
                  cells.contains(QStringLiteral("COM61 第001单元通道2 启动成功")),
              QStringLiteral("event pane shows the start of both channels"));
        Picture(m_pFrame, QStringLiteral("e2e_log.png"));
        SelectTab(0);
        // The crash test takes over here: the tests run, the window stays.
        if (qEnvironmentVariable("ZOR_E2E_UNTIL") == QLatin1String("started")) {
            Finish();
            return;
        }
        CloseAnswering(QMessageBox::No, &CScript::AfterNo);
    }

    // Closes the window and answers the question box, when one comes.
    void CloseAnswering(QMessageBox::StandardButton answer, StepFn next)
    {
        m_nQuestions = 0;
        QTimer* watcher = new QTimer(this);
        connect(watcher, &QTimer::timeout, this, [this, answer, watcher] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            ++m_nQuestions;
            m_strQuestion = box->windowTitle() + QLatin1Char(':') + box->text();
            Picture(box, QStringLiteral("e2e_close_question.png"));
            watcher->deleteLater();
            box->button(answer)->click();
        });
        watcher->start(50);
        QTimer::singleShot(0, this, [this, next] {
            m_pFrame->close();
            Step(next);
        });
    }

    void AfterNo()
    {
        Check(m_nQuestions == 1, QStringLiteral("the close asked once"));
        Check(m_strQuestion == QStringLiteral("提示信息:是否确定退出测试仪系统?"), QStringLiteral("question ") + m_strQuestion);
        Check(m_pFrame->isVisible(), QStringLiteral("No keeps the window"));
        Note(true, QStringLiteral("answered-no"));
        // The test looks at the units meanwhile: their channels still run.
        Step(&CScript::CloseWithYes, 2000);
    }

    // The verdict is written before the last close: once the operator says
    // Yes the program ends, and the test checks the rest from outside.
    void CloseWithYes()
    {
        Finish();
        if (m_nFailures) return;
        CloseAnswering(QMessageBox::Yes, &CScript::AfterYes);
    }

    // Only reached when the window did not end the program.
    void AfterYes()
    {
        Note(false, QStringLiteral("the program still runs after Yes"));
        QCoreApplication::exit(97);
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
    QMainWindow* m_pFrame = nullptr;
    int m_nWaited = 0;
    double m_dCapacity = 0;
    int m_nFailures = 0;
    int m_nQuestions = 0;
    QString m_strQuestion;
};

void StartScript()
{
    if (qEnvironmentVariableIsEmpty("ZOR_E2E_VERDICT")) return;
    auto* script = new CScript;
    script->setParent(QCoreApplication::instance());
    QTimer::singleShot(0, script, [script] { script->Begin(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartScript)

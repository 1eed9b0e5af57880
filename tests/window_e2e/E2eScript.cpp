// Loaded into the station program (LD_PRELOAD) by the whole-program test: a
// script that runs inside the real window once the application starts. It
// finds the widgets by their object names, acts as the operator would, checks
// what the window shows, saves pictures, and writes what it found into the
// verdict file the test reads:
//   ZOR_E2E_VERDICT   the verdict file (one "ok ..." or "fail ..." a line,
//                     "done" at the end)
//   ZOR_E2E_PICTURES  the folder for the pictures
// Nothing of the station is linked in: only Qt and what the window shows.
#include "ScriptBase.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>
#include <QMainWindow>
#include <QMessageBox>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QScrollBar>
#include <QTreeView>
#include <QTreeWidget>

#include "tests/window_qt/CutTexts.h"

namespace {

class CScript : public CScriptBase {
public:
    void Begin() override { Step(&CScript::WaitForFrame); }

private:
    static QStringList Children(const QTreeWidgetItem* node)
    {
        QStringList texts;
        for (int i = 0; node && i < node->childCount(); ++i) texts << node->child(i)->text(0);
        return texts;
    }

    // The step sheet's file picker over the application folder, which holds
    // the folder Log and tiny.job, ten bytes of no known type: Qt's type
    // texts, the size and the date in the window's language, and every
    // column whole. True once the picker has listed them.
    bool CheckFilePicker(QFileDialog& files, const QLocale& language, const QString& folderType,
                         const QString& tinySize, const QString& tinyType, const QString& picture)
    {
        auto* model = files.findChild<QFileSystemModel*>();
        auto* view = files.findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!model || !view || !view->isVisible()) {
            m_strFilesState = QStringLiteral("no detail view");
            return false;
        }
        const QString folder = files.directory().absolutePath();
        const QModelIndex log = model->index(folder + QStringLiteral("/Log"));
        const QModelIndex tiny = model->index(folder + QStringLiteral("/tiny.job"));
        auto text = [](const QModelIndex& index, int column) { return index.siblingAtColumn(column).data().toString(); };
        // Texts the view shows narrower than they are, of the folder's rows.
        QStringList cut;
        const QFontMetrics metrics(view->font());
        const int margin = CutTexts::ItemViewMargin(*view);
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            for (int column = 1; column < model->columnCount(view->rootIndex()); ++column) {
                const QModelIndex index = model->index(row, column, view->rootIndex());
                const QString shown = index.data().toString();
                if (!shown.isEmpty() && metrics.horizontalAdvance(shown) + margin > view->visualRect(index).width())
                    cut << shown;
            }
        if (auto* places = files.findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
            places && places->sizeHintForColumn(0) > places->viewport()->width())
            cut << QStringLiteral("places");
        m_strFilesState = QStringLiteral("Log %1, tiny.job %2 %3 %4, cut: %5")
                              .arg(text(log, 2), text(tiny, 1), text(tiny, 2), text(tiny, 3), cut.join(QLatin1Char('|')));
        if (!log.isValid() || !tiny.isValid() || text(log, 2).isEmpty() || text(tiny, 3).isEmpty() || !cut.isEmpty())
            return false;
        Check(text(log, 2) == folderType, QStringLiteral("picker: folder type ") + text(log, 2));
        Check(text(tiny, 1) == tinySize, QStringLiteral("picker: size ") + text(tiny, 1));
        Check(text(tiny, 2) == tinyType, QStringLiteral("picker: file type ") + text(tiny, 2));
        const QString date = language.toString(model->lastModified(tiny), QLocale::ShortFormat);
        Check(text(tiny, 3) == date, QStringLiteral("picker: date ") + text(tiny, 3) + QStringLiteral(" as ") + date);
        Picture(&files, picture);
        return true;
    }

    // ------------------------------------------------------------ the run

    void WaitForFrame()
    {
        WaitUntil([this] { return FindFrame(); }, &CScript::CheckFrame, QStringLiteral("main frame shown"));
    }

    void CheckFrame()
    {
        if (qEnvironmentVariable("ZOR_E2E_MODE") == QLatin1String("english")) {
            CheckEnglish();
            return;
        }
        if (qEnvironmentVariable("ZOR_E2E_MODE") == QLatin1String("tree")) {
            WaitUntil([this] { return Children(LineNode(QStringLiteral("COM13"))).size() == 250; },
                      &CScript::CheckWholeTree, QStringLiteral("250 units found"), 90000,
                      [this] { return QString::number(Children(LineNode(QStringLiteral("COM13"))).size()); });
            return;
        }
        if (qEnvironmentVariable("ZOR_E2E_MODE") == QLatin1String("english-discharge")) {
            WaitUntil([this] { return Children(LineNode(QStringLiteral("COM61"))).size() == 1; },
                      &CScript::StartEnglishDischarge, QStringLiteral("line searched"));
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
        ClickLine(QStringLiteral("COM61"));
        Check(Status() == QStringLiteral("COM61联接有2个测试仪单元!"), QStringLiteral("status ") + Status());
        SelectTab(0);
        StartProgramThroughGrid();
        Step(&CScript::CheckGrid, 2500);
    }

    // A line of 250 units in the window at its default size: the device
    // tree, scrolled, shows every node's text whole without scrolling
    // sideways (ZOR_E2E_PICTURE names the picture).
    void CheckWholeTree()
    {
        auto* tree = Find<QTreeWidget>("DockTreeView");
        Check(m_pFrame->isMaximized(), QStringLiteral("opened maximized"));
        QTreeWidgetItem* line = LineNode(QStringLiteral("COM13"));
        Write(QStringLiteral("tree: %1 and %2, %3 pixels wide")
                  .arg(line->text(0), line->child(1)->text(0))
                  .arg(tree->viewport()->width()));
        Check(tree->verticalScrollBar()->isVisible(), QStringLiteral("the tree scrolls"));
        CheckNothingCut(QStringLiteral("device tree"),
                        CutTexts::TreeNodes(*tree, std::min(tree->viewport()->width(), tree->columnWidth(0))));
        tree->scrollToItem(line->child(1));
        QApplication::processEvents();
        Picture(m_pFrame, qEnvironmentVariable("ZOR_E2E_PICTURE"));
        Finish();
        if (m_nFailures) return;
        CloseAnswering(QMessageBox::Yes, QString(), [this] { Step(&CScript::AfterYes); });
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
        CloseAnswering(QMessageBox::Yes, QStringLiteral("e2e_close_question.png"), [this] { Step(&CScript::AfterYes); });
    }

    // ------------------------------------------------------------ English, 20 A

    // The texts shown cut under `root`; each is a failure.
    void CheckNothingCut(const QString& where, const QStringList& cut)
    {
        Check(cut.isEmpty(), where + QStringLiteral(" shows every text whole: ") + cut.join(QLatin1Char('|')));
    }

    // A 20 A unit in the English window: channel 1 discharges at 15 A.
    void StartEnglishDischarge()
    {
        QTreeWidgetItem* line = LineNode(QStringLiteral("COM61"));
        Check(Children(line) == QStringList{QStringLiteral("# 1 (5V  20A)[Ver6.8]")},
              QStringLiteral("units ") + Children(line).join(QLatin1Char('|')));
        ClickLine(QStringLiteral("COM61"));
        SelectTab(0);
        auto* grid = Find<QAbstractScrollArea>("WatchUnitView");
        if (!Check(grid != nullptr, QStringLiteral("grid found"))) return;
        QWidget* cells = grid->viewport();
        const QPoint first(40, 45);
        Band(cells, first, first + QPoint(0, 20));
        m_CheckFiles = [this](QFileDialog& files) {
            return CheckFilePicker(files, QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Folder"),
                                   QStringLiteral("10 bytes"), QStringLiteral("unknown"),
                                   QStringLiteral("e2e_en_file_picker.png"));
        };
        const int stage = StartThroughGrid(cells, first, qEnvironmentVariable("ZOR_E2E_JOB"),
                                           QStringLiteral("e2e_en_step_sheet.png"),
                                           QStringLiteral("e2e_en_step_sheet_loaded.png"), QStringLiteral("Start"),
                                           QStringLiteral("&Open file"));
        Check(stage == 4, QStringLiteral("start chosen, program opened and confirmed (stage %1)").arg(stage));
        SelectTab(1);
        WaitUntil([this] { return ListCell(QStringLiteral("#001-1"), 5).startsWith(QStringLiteral("-15")); },
                  &CScript::CheckEnglishDischargeList, QStringLiteral("a 15 A discharge in the list"), 20000,
                  [this] { return ListCell(QStringLiteral("#001-1"), 5); });
    }

    void CheckEnglishDischargeList()
    {
        auto* list = Find<QAbstractItemView>("WatchListView");
        Check(ListCell(QStringLiteral("#001-1"), 8) == QStringLiteral("+20000/-20000"),
              QStringLiteral("current range ") + ListCell(QStringLiteral("#001-1"), 8));
        Write(QStringLiteral("current ") + ListCell(QStringLiteral("#001-1"), 5));
        CheckNothingCut(QStringLiteral("channel list"), CutTexts::Cells(*list, CutTexts::ItemViewMargin(*list)));
        Picture(m_pFrame, QStringLiteral("e2e_en_discharge_list.png"));
        SelectTab(0);
        Step(&CScript::EnglishChannelInfo, 1500);
    }

    // The grid's picture, then the channel information of the discharging
    // channel through the context menu.
    void EnglishChannelInfo()
    {
        Picture(m_pFrame, QStringLiteral("e2e_en_discharge_grid.png"));
        QWidget* cells = Find<QAbstractScrollArea>("WatchUnitView")->viewport();
        bool shown = false;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    if (action->text() == QStringLiteral("Channel info") && action->isEnabled())
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || shown) return;
            shown = true;
            Check(dialog->windowTitle() == QStringLiteral("Channel information"),
                  QStringLiteral("dialog ") + dialog->windowTitle());
            // The information table draws its texts 4 pixels in from a
            // one-pixel border on each side.
            if (auto* info = dialog->findChild<QAbstractItemView*>(QStringLiteral("id1002")))
                CheckNothingCut(QStringLiteral("channel information"), CutTexts::Cells(*info, 2 * 4 + 2));
            CheckNothingCut(QStringLiteral("channel information's buttons"), CutTexts::Widgets(*dialog));
            Picture(dialog, QStringLiteral("e2e_en_channel_info.png"));
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        });
        watcher.start(100);
        QTest::mouseClick(cells, Qt::RightButton, {}, QPoint(40, 45));
        watcher.stop();
        Check(shown, QStringLiteral("channel information shown"));
        CloseAnswering(QMessageBox::No, QStringLiteral("e2e_en_close_question.png"),
                       [this] { Step(&CScript::AfterEnglishNo, 500); });
    }

    // The close asks in English, with Qt's own buttons in English too.
    void AfterEnglishNo()
    {
        Check(m_nQuestions == 1, QStringLiteral("the close asked once"));
        Check(m_strQuestion.startsWith(QStringLiteral("Information:")), QStringLiteral("question ") + m_strQuestion);
        Check(m_strQuestionButtons.contains(QStringLiteral("&Yes")) && m_strQuestionButtons.contains(QStringLiteral("&No")),
              QStringLiteral("buttons ") + m_strQuestionButtons.join(QLatin1Char('|')));
        Finish();
        if (m_nFailures) return;
        CloseAnswering(QMessageBox::Yes, QString(), [this] { Step(&CScript::AfterYes); });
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
        Band(cells, first, second);
        m_CheckFiles = [this](QFileDialog& files) {
            return CheckFilePicker(files, QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("文件夹"),
                                   QStringLiteral("10 字节"), QStringLiteral("未知"),
                                   QStringLiteral("e2e_file_picker.png"));
        };
        const int stage = StartThroughGrid(cells, first, qEnvironmentVariable("ZOR_E2E_JOB"),
                                           QStringLiteral("e2e_step_sheet.png"),
                                           QStringLiteral("e2e_step_sheet_loaded.png"));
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
        CloseAnswering(QMessageBox::No, QStringLiteral("e2e_close_question.png"), [this] { Step(&CScript::AfterNo); });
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
        CloseAnswering(QMessageBox::Yes, QStringLiteral("e2e_close_question.png"), [this] { Step(&CScript::AfterYes); });
    }

    // Only reached when the window did not end the program.
    void AfterYes()
    {
        Note(false, QStringLiteral("the program still runs after Yes"));
        QCoreApplication::exit(97);
    }

    double m_dCapacity = 0;
};

void StartScript()
{
    CScriptBase::Start<CScript>();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartScript)

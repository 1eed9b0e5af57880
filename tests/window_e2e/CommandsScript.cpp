// Loaded into the station program (LD_PRELOAD) by the whole-program test of
// the grid's commands: it runs each command through the grid's context menu
// as the operator does, answers the command's sheets and dialogs, saves a
// picture of each as it is shown, and after each command writes a mark into
// the verdict file and waits until the test has checked the units and the
// files (it answers with a file "ack-<mark>" in ZOR_E2E_DIR).
//   ZOR_E2E_VERDICT   the verdict file ("ok ...", "fail ...", "mark ...",
//                     "done" at the end)
//   ZOR_E2E_PICTURES  the folder for the pictures
//   ZOR_E2E_DIR       the test's folder: the step program files, the folders
//                     for the backup copies and the workbook, the answers
// Nothing of the station is linked in: only Qt and what the window shows.
#include "ScriptBase.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <vector>

namespace {

// How one dialog of a command is answered: the class it is (or derives
// from), the picture taken as it shows, and what the operator does in it.
struct SAnswer {
    const char* cls;
    QString picture;
    std::function<void(QWidget*)> act;
};

class CCommandsScript : public CScriptBase {
public:
    CCommandsScript() : m_Dir(qEnvironmentVariable("ZOR_E2E_DIR")) {}

    void Begin() override { Step(&CCommandsScript::WaitForFrame); }

private:
    using StepFn = void (CCommandsScript::*)();

    // The test checks the units and the files now; the script goes on once
    // it answered.
    void Mark(const QString& name, StepFn next)
    {
        Write(QStringLiteral("mark ") + name);
        const QString ack = m_Dir + QStringLiteral("/ack-") + name;
        WaitUntil([ack] { return QFile::exists(ack); }, next, QStringLiteral("checked ") + name, 60000);
    }

    // A control of a dialog by its control id.
    template <class T>
    static T* Control(QWidget* dialog, int id)
    {
        return dialog->findChild<T*>(QStringLiteral("id%1").arg(id));
    }

    QAbstractScrollArea* Grid() const { return Find<QAbstractScrollArea>("WatchUnitView"); }

    // The middle of a channel cell in the grid's viewport: 80 x 90 pixel
    // cells, a row of eight per unit.
    QPoint CellPoint(int unit, int chl, int dy = 0) const
    {
        QAbstractScrollArea* grid = Grid();
        const QPoint offset(grid->horizontalScrollBar()->value(), grid->verticalScrollBar()->value());
        return QPoint(chl * 80 + 40, unit * 90 + 45 + dy) - offset;
    }

    // A band dragged from one cell of a unit to another selects the cells between.
    void SelectBand(int unit, int firstChl, int lastChl)
    {
        QWidget* cells = Grid()->viewport();
        const QPoint from = CellPoint(unit, firstChl);
        // Lower in the last cell: a band needs a height to take cells.
        const QPoint to = CellPoint(unit, lastChl, 25);
        Band(cells, from, to);
    }

    // Right-clicks the cell, chooses `item` in the context menu and answers
    // the command's dialogs in order. The menu, the command and its modal
    // dialogs all run inside the click: a watcher works them meanwhile.
    // The grid's snapshot follows the units within a second: while the menu
    // does not offer the item yet, `self` runs again in half a second (up to
    // five seconds) and the result is false.
    bool RunCommand(StepFn self, int unit, int chl, const QString& item, const QString& menuPicture,
                    std::vector<SAnswer> answers)
    {
        bool menuSeen = false;
        bool chosen = false;
        size_t next = 0;
        QWidget* last = nullptr;
        std::function<void(QWidget*)> lastAct;
        int idleTicks = 0;
        QTimer watcher;
        connect(&watcher, &QTimer::timeout, this, [&] {
            // A dialog nobody expects would block the run: it is closed.
            if (++idleTicks > 150) {
                idleTicks = 0;
                if (QWidget* stuck = QApplication::activeModalWidget()) {
                    Check(false, item + QStringLiteral(": dialog left unanswered: ") +
                                     QString::fromLatin1(stuck->metaObject()->className()));
                    QMetaObject::invokeMethod(stuck, "reject", Qt::QueuedConnection);
                } else if (QWidget* popup = QApplication::activePopupWidget()) {
                    popup->close();
                }
                return;
            }
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                if (menuSeen) return;
                menuSeen = true;
                Picture(menu, menuPicture);
                for (QAction* action : menu->actions())
                    if (action->text() == item && action->isEnabled()) {
                        chosen = true;
                        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                        return;
                    }
                QStringList offered;
                for (QAction* action : menu->actions())
                    if (action->isEnabled() && !action->isSeparator()) offered << action->text();
                m_strOffered = offered.join(QLatin1Char('|'));
                menu->close();
                return;
            }
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (modal == last) {
                // The file dialog takes the typed name at a later tick too.
                if (qobject_cast<QFileDialog*>(modal) && lastAct) lastAct(modal);
                return;
            }
            if (next < answers.size() && modal->inherits(answers[next].cls)) {
                idleTicks = 0;
                last = modal;
                lastAct = answers[next].act;
                Picture(modal, answers[next].picture);
                ++next;
                if (lastAct) lastAct(modal);
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                last = modal;
                lastAct = nullptr;
                Check(false, item + QStringLiteral(": message ") + box->text());
                if (!box->buttons().isEmpty()) box->buttons().first()->click();
            }
        });
        watcher.start(100);
        QTest::mouseClick(Grid()->viewport(), Qt::RightButton, {}, CellPoint(unit, chl));
        watcher.stop();
        if (menuSeen && !chosen) {
            if (++m_nTries < 10) {
                Step(self, 500);
                return false;
            }
            Check(false, item + QStringLiteral(" not offered: ") + m_strOffered);
        }
        m_nTries = 0;
        Check(chosen && next == answers.size(), QStringLiteral("%1 on %2-%3: %4 of %5 dialogs answered")
                                                    .arg(item)
                                                    .arg(unit + 1)
                                                    .arg(chl + 1)
                                                    .arg(next)
                                                    .arg(answers.size()));
        return true;
    }

    // ------------------------------------------------------------ answers

    static void ClickLater(QAbstractButton* button)
    {
        if (button) QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    }

    // OK of the dialog's button box, or its accept when it has none.
    static void PressOk(QWidget* dialog)
    {
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        if (buttons && buttons->button(QDialogButtonBox::Ok)) {
            ClickLater(buttons->button(QDialogButtonBox::Ok));
            return;
        }
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    }

    static SAnswer OpenButton(const char* sheet, const QString& picture)
    {
        return {sheet, picture, [](QWidget* dialog) { ClickLater(Control<QAbstractButton>(dialog, 5001)); }};
    }

    // The program file's path typed into the name box, as the operator would.
    SAnswer ProgramFile(const QString& name) const
    {
        const QString path = m_Dir + QLatin1Char('/') + name;
        return {"QFileDialog", QString(), [path](QWidget* dialog) {
                    if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(path);
                    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                }};
    }

    static SAnswer Ok(const char* cls, const QString& picture) { return {cls, picture, &CCommandsScript::PressOk}; }

    // The channel selection: the boxes of (unit, channel) ticked, then OK.
    SAnswer Channels(std::vector<std::pair<int, int>> channels, const QString& picture)
    {
        return {"CSelChlDlg", picture, [this, channels, picture](QWidget* dialog) {
                    for (auto [unit, chl] : channels)
                        if (auto* box = Control<QAbstractButton>(dialog, 5000 + 9 * unit + chl)) box->setChecked(true);
                    Picture(dialog, QString(picture).replace(QStringLiteral(".png"), QStringLiteral("_ticked.png")));
                    PressOk(dialog);
                }};
    }

    static SAnswer SelectButton(const QString& picture)
    {
        return {"CDynStepSheet", picture, [](QWidget* dialog) { ClickLater(Control<QAbstractButton>(dialog, 5014)); }};
    }

    // The folder typed into a file choice's folder box, then OK.
    SAnswer Folder(const char* cls, const QString& folder, const QString& picture) const
    {
        const QString path = m_Dir + QLatin1Char('/') + folder;
        return {cls, picture, [path](QWidget* dialog) {
                    if (auto* box = Control<QLineEdit>(dialog, 1072)) box->setText(path);
                    PressOk(dialog);
                }};
    }

    // ------------------------------------------------------------ the run

    void WaitForFrame()
    {
        WaitUntil(
            [this] {
                return FindFrame() && LineNode(QStringLiteral("COM61")) &&
                       LineNode(QStringLiteral("COM61"))->childCount() == 2;
            },
            &CCommandsScript::PickLine, QStringLiteral("line searched"));
    }

    void PickLine()
    {
        ClickLine(QStringLiteral("COM61"));
        SelectTab(0);
        Step(&CCommandsScript::DoStart, 1500);
    }

    // Channel 1 of the first unit: the CC-CV program from its file.
    void DoStart()
    {
        if (!RunCommand(&CCommandsScript::DoStart, 0, 0, QStringLiteral("启动"),
                        QStringLiteral("e2e_cmd_menu_idle.png"),
                        {OpenButton("CStepSheet", QStringLiteral("e2e_cmd_start_sheet.png")),
                         ProgramFile(QStringLiteral("cccv.job")),
                         Ok("CStepSheet", QStringLiteral("e2e_cmd_start_sheet_loaded.png"))}))
            return;
        Mark(QStringLiteral("started"), &CCommandsScript::DoChannelInfo);
    }

    void DoChannelInfo()
    {
        QStringList rows;
        auto read = [&rows](QWidget* dialog) {
            rows = Cells(Control<QAbstractItemView>(dialog, 1002));
            rows << Cells(Control<QAbstractItemView>(dialog, 1029));
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        };
        if (!RunCommand(&CCommandsScript::DoChannelInfo, 0, 0, QStringLiteral("通道信息"),
                        QStringLiteral("e2e_cmd_menu_running.png"),
                        {{"CChlStatusDlg", QStringLiteral("e2e_cmd_channel_info.png"), read}}))
            return;
        Check(rows.contains(QStringLiteral("01-1")), QStringLiteral("information names channel 01-1"));
        Check(rows.contains(QStringLiteral("恒流恒压充电")), QStringLiteral("information shows the CC-CV step"));
        Check(rows.contains(QStringLiteral("cccv.job")), QStringLiteral("information names the program file"));
        Write(QStringLiteral("info ") + rows.join(QLatin1Char('|')));
        Step(&CCommandsScript::DoBatchStart);
    }

    // Channels 2 and 3: a short program with a batch number and a remark each.
    void DoBatchStart()
    {
        SelectBand(0, 1, 2);
        int rows = 0;
        auto fill = [this, &rows](QWidget* dialog) {
            auto* list = Control<QTableWidget>(dialog, 1003);
            rows = list ? list->rowCount() : -1;
            if (rows == 2) {
                list->item(0, 1)->setText(QStringLiteral("LOT-A"));
                list->item(0, 2)->setText(QStringLiteral("first cell"));
                list->item(1, 1)->setText(QStringLiteral("LOT-B"));
                list->item(1, 2)->setText(QStringLiteral("二号电池"));
            }
            Picture(dialog, QStringLiteral("e2e_cmd_batch_sheet_filled.png"));
            PressOk(dialog);
        };
        if (!RunCommand(&CCommandsScript::DoBatchStart, 0, 1, QStringLiteral("批号启动"), QString(),
                        {OpenButton("CBatchStepSheet", QStringLiteral("e2e_cmd_batch_sheet.png")),
                         ProgramFile(QStringLiteral("short.job")), {"CBatchStepSheet", QString(), fill}}))
            return;
        Check(rows == 2, QStringLiteral("batch rows %1").arg(rows));
        Mark(QStringLiteral("batch"), &CCommandsScript::DoChangeProgram);
    }

    // Channel 1 takes another program while it runs.
    void DoChangeProgram()
    {
        if (!RunCommand(&CCommandsScript::DoChangeProgram, 0, 0, QStringLiteral("重置工步"), QString(),
                        {OpenButton("CStepSheet", QStringLiteral("e2e_cmd_change_sheet.png")),
                         ProgramFile(QStringLiteral("change.job")),
                         Ok("CStepSheet", QStringLiteral("e2e_cmd_change_sheet_loaded.png"))}))
            return;
        Mark(QStringLiteral("changed"), &CCommandsScript::DoCopySteps);
    }

    // Channel 1's program to channel 4 of the first unit and channel 1 of the second.
    void DoCopySteps()
    {
        if (!RunCommand(&CCommandsScript::DoCopySteps, 0, 0, QStringLiteral("复制工步"), QString(),
                        {SelectButton(QStringLiteral("e2e_cmd_copy_sheet.png")),
                         Channels({{0, 3}, {1, 0}}, QStringLiteral("e2e_cmd_copy_channels.png")),
                         Ok("CDynStepSheet", QString())}))
            return;
        Mark(QStringLiteral("copied"), &CCommandsScript::DoStop);
    }

    void DoStop()
    {
        if (!RunCommand(&CCommandsScript::DoStop, 0, 3, QStringLiteral("停止"), QString(), {})) return;
        Mark(QStringLiteral("stopped"), &CCommandsScript::DoResume);
    }

    void DoResume()
    {
        if (!RunCommand(&CCommandsScript::DoResume, 0, 3, QStringLiteral("接续"),
                        QStringLiteral("e2e_cmd_menu_stopped.png"), {}))
            return;
        Mark(QStringLiteral("resumed"), &CCommandsScript::DoJump);
    }

    // Channel 1 jumps to the rest, picked as the second row of the program.
    void DoJump()
    {
        QString before;
        QString after;
        auto pick = [this, &before, &after](QWidget* dialog) {
            auto* list = Control<QAbstractItemView>(dialog, 1002);
            auto* box = Control<QLineEdit>(dialog, 1027);
            if (!list || !box) return;
            before = box->text();
            const QRect row = list->visualRect(list->model()->index(1, 0));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
            after = box->text();
            Picture(dialog, QStringLiteral("e2e_cmd_jump_picked.png"));
            PressOk(dialog);
        };
        if (!RunCommand(&CCommandsScript::DoJump, 0, 0, QStringLiteral("跳转"), QString(),
                        {{"CJumpDlg", QStringLiteral("e2e_cmd_jump.png"), pick}}))
            return;
        Check(before == QStringLiteral("1") && after == QStringLiteral("2"),
              QStringLiteral("jump box %1 then %2").arg(before, after));
        Mark(QStringLiteral("jumped"), &CCommandsScript::DoMove);
    }

    // The finished test of channel 2 to channel 6 of the second unit.
    void DoMove()
    {
        if (!RunCommand(&CCommandsScript::DoMove, 0, 1, QStringLiteral("迁移"),
                        QStringLiteral("e2e_cmd_menu_finished.png"),
                        {SelectButton(QStringLiteral("e2e_cmd_move_sheet.png")),
                         Channels({{1, 5}}, QStringLiteral("e2e_cmd_move_channels.png")),
                         Ok("CDynStepSheet", QString())}))
            return;
        Mark(QStringLiteral("moved"), &CCommandsScript::DoBackupNow);
    }

    void DoBackupNow()
    {
        if (!RunCommand(&CCommandsScript::DoBackupNow, 0, 0, QStringLiteral("即时备份"), QString(),
                        {Folder("CDlgBakFile", QStringLiteral("copies"), QStringLiteral("e2e_cmd_backup_now.png"))}))
            return;
        Mark(QStringLiteral("backup"), &CCommandsScript::DoExport);
    }

    void DoExport()
    {
        if (!RunCommand(&CCommandsScript::DoExport, 0, 0, QStringLiteral("导出Excel"), QString(),
                        {Folder("CDlgExportExcel", QStringLiteral("books"), QStringLiteral("e2e_cmd_export.png"))}))
            return;
        Mark(QStringLiteral("exported"), &CCommandsScript::DoExportAgain);
    }

    // The same export again: its name is taken, so the workbook takes the
    // time-stamped name, which the event pane names.
    void DoExportAgain()
    {
        if (!RunCommand(&CCommandsScript::DoExportAgain, 0, 0, QStringLiteral("导出Excel"), QString(),
                        {Folder("CDlgExportExcel", QStringLiteral("books"), QString())}))
            return;
        Mark(QStringLiteral("renamed"), &CCommandsScript::DoExportTaken);
    }

    // Once more, with the time-stamped names taken as well (the test took
    // those of the next two minutes): the alert names both names.
    void DoExportTaken()
    {
        if (!RunCommand(&CCommandsScript::DoExportTaken, 0, 0, QStringLiteral("导出Excel"), QString(),
                        {Folder("CDlgExportExcel", QStringLiteral("books"), QString())}))
            return;
        WaitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
                  &CCommandsScript::AnswerNamesTaken, QStringLiteral("alert of both names taken"));
    }

    void AnswerNamesTaken()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        Picture(box, QStringLiteral("e2e_cmd_export_taken.png"));
        const QStringList lines = box->text().split(QLatin1Char('\n'));
        const QString books = m_Dir + QStringLiteral("/books/");
        Check(lines.size() == 3 &&
                  lines[0] == QStringLiteral("导出Excel：以下两个文件都已存在，工作簿没有保存，原有的文件保持不变。") &&
                  lines[1].startsWith(books) && lines[1].endsWith(QStringLiteral(".xlsx")) &&
                  lines[2].startsWith(lines[1].chopped(5) + QLatin1Char('_')),
              QStringLiteral("the alert names both names: ") + lines.join(QLatin1Char('|')));
        if (!box->buttons().isEmpty()) ClickLater(box->buttons().first());
        Mark(QStringLiteral("taken"), &CCommandsScript::DoBackupSettings);
    }

    // Channel 4 backs up its data file every minute into its own folder.
    void DoBackupSettings()
    {
        const QString folder = m_Dir + QStringLiteral("/timed");
        auto set = [this, folder](QWidget* dialog) {
            if (auto* box = Control<QLineEdit>(dialog, 1072)) box->setText(folder);
            if (auto* timer = Control<QAbstractButton>(dialog, 1075); timer && !timer->isChecked())
                QTest::mouseClick(timer, Qt::LeftButton);
            if (auto* interval = Control<QLineEdit>(dialog, 1070)) interval->setText(QStringLiteral("1"));
            // The copies keep the data file's own name.
            if (auto* byDefault = Control<QAbstractButton>(dialog, 1073)) QTest::mouseClick(byDefault, Qt::LeftButton);
            Picture(dialog, QStringLiteral("e2e_cmd_backup_settings_set.png"));
            PressOk(dialog);
        };
        if (!RunCommand(&CCommandsScript::DoBackupSettings, 0, 3, QStringLiteral("备份设置"), QString(),
                        {{"CDlgSetBak", QStringLiteral("e2e_cmd_backup_settings.png"), set}}))
            return;
        Mark(QStringLiteral("backupsettings"), &CCommandsScript::DoOpenData);
    }

    // The analysis program beside the station opens channel 1's data file.
    void DoOpenData()
    {
        if (!RunCommand(&CCommandsScript::DoOpenData, 0, 0, QStringLiteral("打开数据"), QString(), {})) return;
        Mark(QStringLiteral("opened"), &CCommandsScript::CheckEvents);
    }

    // The event pane shows what happened to the tests.
    void CheckEvents()
    {
        Picture(m_pFrame, QStringLiteral("e2e_cmd_grid.png"));
        SelectTab(2);
        const QString prefix = QStringLiteral("COM61 第001单元通道");
        WaitUntil(
            [this, prefix] {
                const QString cells = Cells(Find<QAbstractItemView>("DockLogView")).join(QLatin1Char('\n'));
                return cells.contains(prefix + QStringLiteral("1 启动成功")) &&
                       cells.contains(prefix + QStringLiteral("2 完成测试")) &&
                       cells.contains(prefix + QStringLiteral("4 用户停止")) &&
                       cells.contains(prefix + QStringLiteral("4 接续")) &&
                       cells.contains(prefix + QStringLiteral("1 跳转")) &&
                       cells.contains(prefix + QStringLiteral("1 导出Excel：同名文件已存在，工作簿另存为 ") + m_Dir +
                                      QStringLiteral("/books/"));
            },
            &CCommandsScript::Close,
            QStringLiteral("event pane shows start, finish, stop, resume, jump and the renamed workbook"), 5000);
    }

    void Close()
    {
        Picture(m_pFrame, QStringLiteral("e2e_cmd_events.png"));
        Write(QStringLiteral("events ") + Cells(Find<QAbstractItemView>("DockLogView")).join(QLatin1Char('|')));
        SelectTab(0);
        Finish();
        if (m_nFailures) return;
        // Tests still run: the close asks, and Yes ends the program.
        CloseAnswering(QMessageBox::Yes, QString(), {});
    }

    QString m_Dir;
    int m_nTries = 0;
    QString m_strOffered;
};

void StartScript()
{
    CScriptBase::Start<CCommandsScript>();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartScript)

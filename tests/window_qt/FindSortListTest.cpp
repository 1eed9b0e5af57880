// The history result list: its columns and sorting, and the file commands
// on real files: delete to a private trash, a running channel's file
// refused, moves and copies that keep full paths and never overwrite without
// asking, and the analysis program started with the path as one argument;
// rows that a search adds while a question is open change no command.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>

#include "tests/editors_qt/RecordingHost.h"
#include "tests/window_qt/PrivateTrash.h"
#include "tests/support/TempDir.h"
#include "records/AppPaths.h"
#include "window/qt/FindSortListCtrl.h"

namespace {

// The desktop, with something to do while a question is open (the search
// goes on meanwhile).
class AskingHost : public RecordingHost {
public:
    // Runs the callback before the answer is given, so the command under test is still in the
    // middle of its question when the list changes.
    bool AskYesNo(QWidget* parent, const QString& text, const QString& caption) override
    {
        if (whileAsking) whileAsking();
        return RecordingHost::AskYesNo(parent, text, caption);
    }
    std::function<void()> whileAsking;
};

// Works on real files in a temporary folder: "data" holds the listed files and "to" is the target
// of moves and copies. The host records the questions and messages of the list's commands and
// supplies the answers.
class FindSortListTest : public ::testing::Test {
protected:
    FindSortListTest()
    {
        mkdir((m_dir / "data").c_str(), 0755);
        mkdir((m_dir / "to").c_str(), 0755);
    }

    // Rows for files of the data folder (made with their names as content).
    void AddFiles(const std::vector<std::string>& names, const std::string& folder = "data")
    {
        std::vector<SHistoryRow> rows;
        for (const std::string& name : names) {
            SHistoryRow row;
            row.strName = name;
            // Ends in a slash because the full path is made by simply appending the name.
            row.strFolder = m_dir / folder + "/";
            row.strPath = row.strFolder + name;
            row.nSize = name.size();
            // Since the content equals the name, a test can later tell which file arrived at a
            // path. A name added again is written anew and gets a further row.
            WriteWholeFile(row.strPath, name);
            rows.push_back(row);
        }
        m_list.AppendRows(rows);
    }

    // Takes rows as they stand on screen now, so after a sort the caller has to look them up
    // again. The old selection is dropped first, and an empty list leaves nothing selected.
    void Select(std::initializer_list<int> rows)
    {
        m_list.clearSelection();
        for (int r : rows)
            m_list.selectionModel()->select(m_list.model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Reads the shown texts from top to bottom, so the result also tells the sort order.
    std::vector<std::string> Column(int column)
    {
        std::vector<std::string> texts;
        for (int r = 0; r < m_list.GetItemCount(); ++r)
            texts.push_back(m_list.model()->index(r, column).data().toString().toStdString());
        return texts;
    }

    // Rows of files "f<n>.vqa" for n from `first` up to before `end`.
    void AddNumberedFiles(int first, int end)
    {
        std::vector<std::string> names;
        char name[32];
        for (int n = first; n < end; ++n) {
            // Six digits with leading zeros make the order by name the same as the order by
            // number.
            std::snprintf(name, sizeof name, "f%06d.vqa", n);
            names.push_back(name);
        }
        AddFiles(names);
    }

    // A name that is not listed gives the number of rows. The tests use this: a result equal to
    // the item count means the row is gone.
    int RowOf(const std::string& name)
    {
        const std::vector<std::string> names = Column(2);
        return int(std::find(names.begin(), names.end(), name) - names.begin());
    }

    // The order of these members matters: the list is destroyed first, then the host, and the
    // folder last.
    TempDir m_dir;
    AskingHost m_host;
    CFindSortListCtrl m_list;
};

using Texts = std::vector<std::string>;

TEST_F(FindSortListTest, ColumnsHaveTheirTitlesAndWidths)
{
    const Texts titles = {"序号", "单元_通道", "文件名", "所在文件夹", "大小", "开始时间", "结束时间"};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(m_list.model()->headerData(c, Qt::Horizontal).toString().toStdString(), titles[size_t(c)]);
    // Each column takes its own share of the width, rounded down: 1600 / 16 is 100 for the first
    // and 1600 / 12 is 133 for the size.
    m_list.OnSize(1600);
    const int widths[] = {100, 160, 320, 400, 133, 200, 200};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(m_list.columnWidth(c), widths[c]) << c;
    m_list.resize(1000, 300);
    m_list.show();
    // The shares are taken from the viewport, which can be narrower than the 1000 of the widget,
    // so the width is read after the list is shown.
    const int w = m_list.viewport()->width();
    m_list.InitColumns();
    const int initial[] = {w / 12, w / 8, w / 4, w / 4, w / 12, w / 8, w / 8};
    for (int c = 0; c < 7; ++c) EXPECT_EQ(m_list.columnWidth(c), initial[c]) << c;
}

// Eleven rows are needed to tell sorting by value from sorting by text: as text, "9" would stand
// before "11" and "10" in descending order.
TEST_F(FindSortListTest, HeaderSortsByTheColumnsKindOfValue)
{
    std::vector<SHistoryRow> rows(11);
    for (int i = 0; i < 11; ++i) {
        rows[size_t(i)].strName = "f" + std::to_string(i);
        // f9 gets 900, which lies between the 0 of f0 and the 1024 of f1, so it has to come second
        // when sorted by size.
        rows[size_t(i)].nSize = i == 9 ? 900 : u64(i) * 1024;
        // The end times fall as the index rises: f10 has 90, the earliest, and leads the ascending
        // sort.
        rows[size_t(i)].tEnd = 100 - i;
    }
    m_list.AppendRows(rows);
    m_list.sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(Column(0), (Texts{"11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}));
    m_list.sortByColumn(4, Qt::AscendingOrder);
    EXPECT_EQ(Column(2), (Texts{"f0", "f9", "f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f10"}));
    m_list.sortByColumn(6, Qt::AscendingOrder);
    EXPECT_EQ(Column(2).front(), "f10");
    // Rows that come later take their place in the sort.
    SHistoryRow late;
    late.strName = "late";
    // Zero is earlier than the 90 of f10, so the new row goes to the top. Its number is still 12,
    // because a row is numbered as it is added and not by its place in the sort.
    late.tEnd = 0;
    m_list.AppendRows({late});
    EXPECT_EQ(Column(2).front(), "late");
    EXPECT_EQ(Column(0).front(), "12");
    // Clearing the list also ends the sort: -1 means that no column carries the sort arrow.
    m_list.DeleteAllItems();
    EXPECT_EQ(m_list.GetItemCount(), 0);
    EXPECT_EQ(m_list.horizontalHeader()->sortIndicatorSection(), -1);
}

TEST_F(FindSortListTest, DeleteMovesToTheTrashRemovesTheRowsAndRenumbers)
{
    PrivateTrash trash(m_dir.Path());
    AddFiles({"1.vqa", "2.vqa", "3.vqa", "4.vqa", "5.vqa"});
    Select({1, 2});
    // After a "no", both the rows and the files have to be unchanged.
    m_host.answerYes = false;
    m_list.FileOperation(CFindSortListCtrl::kDelete, QString());
    EXPECT_EQ(m_list.GetItemCount(), 5);
    EXPECT_TRUE(FileExists(m_dir / "data/2.vqa"));

    m_host.answerYes = true;
    // Drops the question that was answered with no, so that the log holds just the second one.
    m_host.TakeLog();
    m_list.FileOperation(CFindSortListCtrl::kDelete, QString());
    EXPECT_EQ(m_host.TakeLog(), QStringList{QStringLiteral("ask:提示信息:确定要把选中的 2 个文件移到回收站吗？")});
    EXPECT_EQ(Column(2), (Texts{"1.vqa", "4.vqa", "5.vqa"}));
    // The rows that are left are numbered anew from 1, without a gap where the deleted ones stood.
    EXPECT_EQ(Column(0), (Texts{"1", "2", "3"}));
    EXPECT_FALSE(FileExists(m_dir / "data/2.vqa"));
    EXPECT_EQ(ReadWholeFile(trash.Files() + "2.vqa"), "2.vqa");
    EXPECT_EQ(ReadWholeFile(trash.Files() + "3.vqa"), "3.vqa");
}

// A command must hold on to the files it was started for, not to their row numbers, since rows may
// be inserted above them while it waits for an answer.
TEST_F(FindSortListTest, RowsASortedSearchAddsWhileAQuestionIsOpenChangeNothingSelected)
{
    PrivateTrash trash(m_dir.Path());
    AddNumberedFiles(0, 1000);
    m_list.sortByColumn(2, Qt::DescendingOrder);
    // In descending order f000691 stands at row 308 (999 - 691). The thousand rows added during
    // the question push it to 1308, and row 308 then belongs to f019691.
    Select({RowOf("f000691.vqa")});
    // The newer files sort above the selected one while the operator reads.
    m_host.whileAsking = [&] { AddNumberedFiles(19000, 20000); };
    m_list.FileOperation(CFindSortListCtrl::kDelete, QString());
    EXPECT_EQ(ReadWholeFile(trash.Files() + "f000691.vqa"), "f000691.vqa");
    EXPECT_FALSE(FileExists(m_dir / "data/f000691.vqa"));
    EXPECT_FALSE(FileExists(trash.Files() + "f019999.vqa"));
    EXPECT_TRUE(FileExists(m_dir / "data/f019999.vqa"));
    // 1000 rows, plus 1000 added during the question, less the one deleted.
    ASSERT_EQ(m_list.GetItemCount(), 1999);
    EXPECT_EQ(RowOf("f000691.vqa"), 1999);
    EXPECT_EQ(Column(2).front(), "f019999.vqa");
    // After the delete the numbers follow the shown order, so the bottom row has the highest one.
    EXPECT_EQ(Column(0).back(), "1999");

    // A move asks before it overwrites; the files after the question are
    // still the selected ones, and only their rows go.
    WriteWholeFile(m_dir / "to/f000100.vqa", "older copy");
    // Only f000100 exists in the target folder, so one question is asked and the callback adds its
    // thousand files once: 1999 + 1000 - 2 = 2997.
    Select({RowOf("f000100.vqa"), RowOf("f000101.vqa")});
    m_host.whileAsking = [&] { AddNumberedFiles(20000, 21000); };
    m_list.FileOperation(CFindSortListCtrl::kMove, QString::fromStdString(m_dir / "to"));
    EXPECT_EQ(ReadWholeFile(m_dir / "to/f000100.vqa"), "f000100.vqa");
    EXPECT_EQ(ReadWholeFile(m_dir / "to/f000101.vqa"), "f000101.vqa");
    EXPECT_EQ(m_list.GetItemCount(), 2997);
    EXPECT_EQ(RowOf("f000100.vqa"), 2997);
    EXPECT_EQ(RowOf("f000101.vqa"), 2997);
    // Neighbours by name of the moved files and ends of the added batches; a row below the item
    // count shows that each is still listed.
    for (const char* untouched : {"f000099.vqa", "f000102.vqa", "f020999.vqa", "f019000.vqa"})
        EXPECT_LT(RowOf(untouched), 2997) << untouched;
    EXPECT_TRUE(FileExists(m_dir / "data/f000102.vqa"));
}

TEST_F(FindSortListTest, ARunningChannelsFileIsRefusedAndItsRowStays)
{
    PrivateTrash trash(m_dir.Path());
    AddFiles({"done.vqa", "running.vqa"});
    const std::string running = m_dir / "data/running.vqa";
    // Stands in for the channels' state: exactly this path counts as being written.
    m_list.SetBusyCheck([&](const std::string& path) { return path == running; });
    for (auto operation : {CFindSortListCtrl::kDelete, CFindSortListCtrl::kMove}) {
        Select({0, 1});
        m_host.TakeLog();
        m_list.FileOperation(operation, QString::fromStdString(m_dir / "to"));
        const QStringList log = m_host.TakeLog();
        ASSERT_FALSE(log.isEmpty());
        // The refusal is the last entry, as a delete first asks its own question.
        EXPECT_EQ(log.last(), QStringLiteral("box:提示信息:%1 正在被运行中的通道写入，不能移动或删除。:stop")
                                  .arg(QString::fromStdString(running)));
        EXPECT_EQ(Column(2), Texts{"running.vqa"});
        EXPECT_TRUE(FileExists(running));
        // The first pass removed done.vqa from the list and the folder. It is made again and the
        // list sorted by name, so that rows 0 and 1 are the same two files in the next pass.
        AddFiles({"done.vqa"});
        m_list.sortByColumn(2, Qt::AscendingOrder);
    }
    // A copy only reads it; but it never overwrites one.
    Select({1});
    m_list.FileOperation(CFindSortListCtrl::kCopy, QString::fromStdString(m_dir / "to"));
    EXPECT_EQ(ReadWholeFile(m_dir / "to/running.vqa"), "running.vqa");
    // Now the target counts as busy and not the source. The file is there already, because the
    // move above put it into "to".
    m_list.SetBusyCheck([&](const std::string& path) { return path == m_dir / "to/done.vqa"; });
    Select({0});
    m_host.TakeLog();
    m_list.FileOperation(CFindSortListCtrl::kCopy, QString::fromStdString(m_dir / "to"));
    EXPECT_TRUE(m_host.TakeLog().last().startsWith(QStringLiteral("box:")));
    EXPECT_EQ(ReadWholeFile(m_dir / "to/done.vqa"), "done.vqa");
}

TEST_F(FindSortListTest, MoveTakesTheWholePathOfLongNamesAndRemovesOnlyWhatMoved)
{
    // A folder deeper and a name longer than the texts of a row could hold.
    std::string deep = "data";
    // Each level is made inside the one before, since mkdir creates one folder at a time. Six
    // levels of 51 characters after "data" come to 310, and the file name adds a slash and 85
    // more.
    for (int i = 0; i < 6; ++i) {
        deep += "/" + std::string(50, char('a' + i));
        mkdir((m_dir / deep).c_str(), 0755);
    }
    const std::string longName = "20240305_140709_03_5_" + std::string(60, 'n') + ".vqa";
    AddFiles({longName, "short.vqa"}, deep);
    AddFiles({"missing.vqa"});
    // The row stays while its file is gone, so the move of this one has to fail.
    std::remove((m_dir / "data/missing.vqa").c_str());
    // The folder that the picker will return.
    m_host.folder = QString::fromStdString(m_dir / "to");
    Select({0, 1, 2});
    m_host.TakeLog();
    m_list.OnMoveTo();
    const QStringList log = m_host.TakeLog();
    EXPECT_EQ(log.first(), QStringLiteral("pick"));
    // One entry for the picker and one message for the missing file; the two files that were moved
    // leave no entry.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].contains(QString::fromStdString(m_dir / "data/missing.vqa"))) << log[1].toStdString();
    EXPECT_EQ(ReadWholeFile(m_dir / ("to/" + longName)), longName);
    EXPECT_EQ(ReadWholeFile(m_dir / "to/short.vqa"), "short.vqa");
    EXPECT_FALSE(FileExists(m_dir / (deep + "/" + longName)));
    // The row of the failed file stays and is renumbered, while the rows of the moved files are
    // gone.
    EXPECT_EQ(Column(2), Texts{"missing.vqa"});
    EXPECT_EQ(Column(0), Texts{"1"});
    // A cancelled picker does nothing.
    m_host.folder.clear();
    Select({0});
    m_list.OnMoveTo();
    EXPECT_EQ(m_host.TakeLog(), QStringList{QStringLiteral("pick")});
}

// A "no" skips only the file that was asked about: a.vqa keeps its older copy in the target, while
// b.vqa, which has no counterpart there, is copied without a question.
TEST_F(FindSortListTest, CopyAsksBeforeOverwritingAndKeepsTheRows)
{
    AddFiles({"a.vqa", "b.vqa"});
    WriteWholeFile(m_dir / "to/a.vqa", "older copy");
    Select({0, 1});
    m_host.answerYes = false;
    m_host.TakeLog();
    m_list.FileOperation(CFindSortListCtrl::kCopy, QString::fromStdString(m_dir / "to"));
    EXPECT_EQ(m_host.TakeLog(), QStringList{QStringLiteral("ask:提示信息:目标文件 %1 已存在，是否覆盖？")
                                                .arg(QString::fromStdString(m_dir / "to/a.vqa"))});
    EXPECT_EQ(ReadWholeFile(m_dir / "to/a.vqa"), "older copy");
    EXPECT_EQ(ReadWholeFile(m_dir / "to/b.vqa"), "b.vqa");
    // By now both files exist in the target, and with "yes" they may be replaced. A copy leaves
    // rows and numbers as they were.
    m_host.answerYes = true;
    m_list.FileOperation(CFindSortListCtrl::kCopy, QString::fromStdString(m_dir / "to"));
    EXPECT_EQ(ReadWholeFile(m_dir / "to/a.vqa"), "a.vqa");
    EXPECT_EQ(Column(0), (Texts{"1", "2"}));
    EXPECT_EQ(Column(2), (Texts{"a.vqa", "b.vqa"}));
    // Onto itself: refused, the file kept.
    m_host.TakeLog();
    // Source and target are the same path here. Replacing the target would cost the only copy, so
    // both files and rows must remain.
    m_list.FileOperation(CFindSortListCtrl::kMove, QString::fromStdString(m_dir / "data"));
    EXPECT_EQ(ReadWholeFile(m_dir / "data/a.vqa"), "a.vqa");
    EXPECT_EQ(m_list.GetItemCount(), 2);
    EXPECT_TRUE(m_host.TakeLog().last().contains(QStringLiteral("源文件与目标文件相同")));
}

TEST_F(FindSortListTest, ContextMenuOffersTheCommandsAndRunsTheChosenOne)
{
    PrivateTrash trash(m_dir.Path());
    AddFiles({"a.vqa"});
    Select({0});
    m_host.menuChoice = QStringLiteral("删除");
    // Sends the list's own menu signal instead of a right click; the host then answers with the
    // chosen entry.
    Q_EMIT m_list.customContextMenuRequested(QPoint(5, 5));
    EXPECT_EQ(m_host.log.first(), QStringLiteral("menu:移动至|复制至|删除|打开数据"));
    // The row is gone, so the chosen entry really ran the delete, including its question.
    EXPECT_EQ(m_list.GetItemCount(), 0);
}

TEST_F(FindSortListTest, OpenDataStartsTheAnalysisProgramWithThePathAsOneArgument)
{
    // The analysis program is looked for in this folder, which is set back at the end because the
    // setting outlives the test.
    AppPaths::SetAppFolder(m_dir.Path());
    // Quotes, spaces and $(x) would be split or expanded by a shell; the path has to arrive
    // unchanged.
    AddFiles({"it's \"odd\" $(x) name.vqa", "second.vqa"});
    // With nothing selected the command does nothing: it starts no program and shows no message.
    Select({});
    m_list.OnOpenData();
    EXPECT_TRUE(m_host.TakeLog().isEmpty());

    Select({0, 1});
    m_list.OnOpenData();
    const QStringList log = m_host.TakeLog();
    // The program is not there yet, so one message names it, although two rows are selected.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("ZODAV.exe"))) << log[0].toStdString();

    const std::string program = m_dir / "ZODAV.exe";
    // A small script takes the program's place and writes the number of its arguments and the
    // first of them. It writes to a temporary name and renames it at the end, so the wait below
    // cannot find a half-written result.
    WriteWholeFile(program, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                            "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened.txt\"\n");
    chmod(program.c_str(), 0755);
    m_list.OnOpenData();
    EXPECT_TRUE(m_host.TakeLog().isEmpty());
    // The program runs as a process of its own, so its result may appear some time after the
    // command returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileExists(m_dir / "opened.txt"); }, 5000));
    // The count of 1 proves that the path was not split. With two rows selected, the first one's
    // path is handed over.
    EXPECT_EQ(ReadWholeFile(m_dir / "opened.txt"), "1|" + m_dir / "data/it's \"odd\" $(x) name.vqa");
    AppPaths::SetAppFolder("");
}

// Three folder levels of 30 letters each make the path too long for a list 800 pixels wide. The
// tool tip must still give the whole path including the file name.
TEST_F(FindSortListTest, PictureOfLongPathsInANarrowList)
{
    std::string deep = "data";
    for (int i = 0; i < 3; ++i) {
        deep += "/" + std::string(30, char('a' + i));
        mkdir((m_dir / deep).c_str(), 0755);
    }
    AddFiles({"20240305_140709_03_5.vqa", "20240306_101010_12_8.vqa"}, deep);
    m_list.resize(800, 160);
    m_list.show();
    Select({1});
    // Lets the list lay itself out and paint its selection before the picture is taken.
    QApplication::processEvents();
    // The folder column shows the path's start and end; its tip the whole.
    EXPECT_EQ(m_list.model()->index(0, 3).data(Qt::ToolTipRole).toString().toStdString(),
              m_dir / (deep + "/20240305_140709_03_5.vqa"));
    QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
    EXPECT_TRUE(m_list.grab().toImage().save(QStringLiteral(ZOR_ARTIFACT_DIR "/history_list_narrow.png")));
}

// No row is selected, yet the picker opens all the same, so the captions can be read without
// touching a file.
TEST_F(FindSortListTest, MoveAndCopyPickersSayWhatTheyAreFor)
{
    m_list.OnMoveTo();
    EXPECT_EQ(m_host.pickCaption, QStringLiteral("移动至..."));
    m_list.OnCopyTo();
    EXPECT_EQ(m_host.pickCaption, QStringLiteral("复制至..."));
}

} // namespace

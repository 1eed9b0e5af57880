/*
 * Checks CWatchListView against a hand-made line: how rows are filled, which cells a refresh
 * writes, how steps are named, how rows keep their channel and how the list looks in two
 * languages. FixtureSource holds one line that the tests change in place, and a change shows only
 * after the view has taken a new snapshot. The fixture prepares COM1 with two units of eight
 * channels and sets up the columns, so a test starts with SetLine and goes on with Refresh. Most
 * checks find a row by its key and not by its place.
 */
#include <QAbstractItemModel>
#include <QDir>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

#include "CutTexts.h"
#include "ScopedEnglishTexts.h"
#include "window/qt/WatchListView.h"

namespace {

// One line as the station would show it, changed by the tests between refreshes.
class FixtureSource : public ILineSnapshotSource {
public:
    // Counts every request, also one for an unknown name, which leaves `view` untouched. A hit
    // hands out a copy, so later edits of `line` do not reach a view before its next request.
    bool TakeLineSnapshot(const std::string& name, SLineView& view) override
    {
        ++calls;
        if (name != line.strName) return false;
        view = line;
        return true;
    }

    SLineView line;
    int calls = 0;
};

// strncpy fills the rest of the field with zeros, so nothing of a longer old text remains. The
// text may have at most 15 bytes, or no room is left for the closing zero; a Chinese character
// takes three in UTF-8.
void SetText(char (&field)[16], const char* text) { std::strncpy(field, text, sizeof(field)); }

// Index and address get the same zero-based number, while the row keys count from one: Unit(0)
// makes the rows "#001-1" to "#001-8".
SUnitView Unit(u8 address, const char* status)
{
    SUnitView unit;
    unit.nIndex = address;
    unit.byAddress = address;
    unit.bHasChannels = true;
    unit.nVoltRange = 5;
    unit.nCurRange = 1000;
    for (SChannelView& channel : unit.channels) SetText(channel.display.szStatus, status);
    return unit;
}

// Makes the channel a running one, for which the list shows the step type's name in place of
// szStatus. stepTime is in seconds: 3725 is shown as 1:02:05.
void StartStep(SChannelView& channel, u8 type, u32 stepTime, const char* voltage, const char* current, const char* capacity)
{
    channel.bRunning = true;
    channel.byWorkingStepType = type;
    channel.nStepTime = stepTime;
    channel.nCycleNo = 1;
    SetText(channel.display.szVoltage, voltage);
    SetText(channel.display.szCurrent, current);
    SetText(channel.display.szCapacity, capacity);
}

QStringList RowTexts(const QTreeWidgetItem* row)
{
    QStringList texts;
    for (int column = 0; column < row->columnCount(); ++column) texts << row->text(column);
    return texts;
}

// Searches by the key in column 0, so it works in any sort order. The result is null if no row has
// the key.
const QTreeWidgetItem* RowOf(const QTreeWidget& view, const QString& key)
{
    for (int i = 0; i < view.topLevelItemCount(); ++i)
        if (view.topLevelItem(i)->text(0) == key) return view.topLevelItem(i);
    return nullptr;
}

class WatchListViewTest : public testing::Test {
protected:
    WatchListViewTest()
    {
        source.line.strName = "COM1";
        source.line.bSampling = true;
        source.line.units = {Unit(0, "停止"), Unit(1, "停止")};
        view.InitColumns();
    }

    void SaveScreen(const char* name)
    {
        view.resize(760, 340);
        view.show();
        QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
        ASSERT_TRUE(view.grab().save(QStringLiteral(ZOR_ARTIFACT_DIR "/") + QLatin1String(name)));
    }

    // Declared before the view, which is built with a reference to it: members are destroyed in
    // reverse order, so the source outlives the view.
    FixtureSource source;
    CWatchListView view{source};
};

} // namespace

TEST_F(WatchListViewTest, FillShowsOneRowPerChannelNewestKeyFirst)
{
    view.SetLine("COM1");
    // Two units of eight channels give 16 rows, with the highest key on top.
    ASSERT_EQ(view.topLevelItemCount(), 16);
    EXPECT_EQ(view.topLevelItem(0)->text(0), "#002-8");
    EXPECT_EQ(view.topLevelItem(7)->text(0), "#002-1");
    EXPECT_EQ(view.topLevelItem(8)->text(0), "#001-8");
    EXPECT_EQ(view.topLevelItem(15)->text(0), "#001-1");
    // The fill alone leaves the status empty and shows zeros for an idle channel. The status text
    // and the dashes come with the first Refresh, as the next test shows.
    EXPECT_EQ(RowTexts(view.topLevelItem(15)), (QStringList{"#001-1", "", "0", "0", "0.000000", "0.000000",
                                                             "0.000000", "+5", "+1000/-1000"}));
    EXPECT_EQ(view.headerItem()->text(0), "单元-通道");
    EXPECT_EQ(view.header()->sectionSize(1), 100);
    EXPECT_EQ(view.header()->sectionSize(4), 70);

    // Unbinding keeps the rows; a later fill replaces them.
    view.SetLine("");
    EXPECT_EQ(view.topLevelItemCount(), 16);
    source.line.units.pop_back();
    view.SetLine("COM1");
    EXPECT_EQ(view.topLevelItemCount(), 8);
}

TEST_F(WatchListViewTest, RefreshRewritesOnlyChangedCells)
{
    view.SetLine("COM1");
    // Counts the model's change signals, by which the test tells a written cell from one left
    // alone.
    QSignalSpy changes(view.model(), &QAbstractItemModel::dataChanged);
    view.Refresh();
    EXPECT_EQ(RowTexts(RowOf(view, "#001-3")),
              (QStringList{"#001-3", "停止", "--", "--", "------", "------", "------", "+5", "+1000/-1000"}));
    EXPECT_GT(changes.count(), 0);
    changes.clear();
    view.Refresh();
    EXPECT_EQ(changes.count(), 0);

    // One value of one running channel changes: one cell is written.
    StartStep(source.line.units[1].channels[2], 7, 3725, "3.6512", "500.0", "12.345");
    view.Refresh();
    EXPECT_EQ(RowTexts(RowOf(view, "#002-3")),
              (QStringList{"#002-3", "恒流恒压充电", "1", "1:02:05", "3.6512", "500.0", "12.345", "+5", "+1000/-1000"}));
    changes.clear();
    SetText(source.line.units[1].channels[2].display.szVoltage, "3.6600");
    view.Refresh();
    // Exactly one signal: the other cells of the running row and all other rows hold the same
    // texts as before.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(RowOf(view, "#002-3")->text(4), "3.6600");
}

TEST_F(WatchListViewTest, StepTypeNamesOfFillAndRefresh)
{
    StartStep(source.line.units[0].channels[0], 7, 10, "4.2000", "100.0", "1.000");
    StartStep(source.line.units[0].channels[1], 12, 10, "4.2000", "0.0", "0.000");
    view.SetLine("COM1");
    EXPECT_EQ(RowOf(view, "#001-1")->text(1), "恒流恒压充电");
    EXPECT_EQ(RowOf(view, "#001-2")->text(1), "测量内阻");
    // Type 12 has a name after the fill but reads as undefined after a refresh, while type 7 keeps
    // its name. The test holds both paths to these texts.
    view.Refresh();
    EXPECT_EQ(RowOf(view, "#001-1")->text(1), "恒流恒压充电");
    EXPECT_EQ(RowOf(view, "#001-2")->text(1), "未定义");
}

TEST_F(WatchListViewTest, RowsKeepTheirChannelWhateverTheSortOrder)
{
    // The only channel with a current, so sorting by that column in descending order has to bring
    // its row from near the bottom to the top.
    StartStep(source.line.units[0].channels[4], 1, 10, "3.9000", "2000.0", "5.000");
    view.SetLine("COM1");
    view.Refresh();
    // The operator sorts by current (a real-number column), highest first.
    view.header()->setSortIndicator(5, Qt::DescendingOrder);
    EXPECT_EQ(view.topLevelItem(0)->text(0), "#001-5");
    // These changes come after the sorting, so a refresh that went by row position would write
    // them into other channels' rows.
    SetText(source.line.units[0].channels[4].display.szCurrent, "1999.5");
    source.line.units[1].channels[6].bRunning = true;
    source.line.units[1].channels[6].byWorkingStepType = 4;
    view.Refresh();
    EXPECT_EQ(RowOf(view, "#001-5")->text(5), "1999.5");
    EXPECT_EQ(RowOf(view, "#002-7")->text(1), "搁置");
    EXPECT_EQ(RowOf(view, "#002-6")->text(1), "停止");

    // A unit that left the line keeps its rows as they were.
    source.line.units.erase(source.line.units.begin());
    // With the first unit gone, units[0] is the one whose index and address are 1, so its text
    // belongs in "#002-1" and not in "#001-1".
    SetText(source.line.units[0].channels[0].display.szStatus, "完成");
    view.Refresh();
    EXPECT_EQ(RowOf(view, "#001-5")->text(5), "1999.5");
    EXPECT_EQ(RowOf(view, "#002-1")->text(1), "完成");
}

TEST_F(WatchListViewTest, TheTimerRefreshesOnlyWhileOn)
{
    view.SetLine("COM1");
    view.EnableRefresh(true);
    // The fill leaves this cell empty, so the status text can only come from a refresh by the
    // timer.
    EXPECT_TRUE(QTest::qWaitFor([this] { return RowOf(view, "#001-1")->text(1) == "停止"; }, 5000));
    view.EnableRefresh(false);
    // Once the timer is off, the number of requests must stand still while the event loop runs on.
    const int calls = source.calls;
    QTest::qWait(50);
    EXPECT_EQ(source.calls, calls);
}

TEST_F(WatchListViewTest, Screens)
{
    StartStep(source.line.units[0].channels[0], 7, 3725, "4.1987", "1500.0", "1234.567");
    StartStep(source.line.units[0].channels[1], 2, 59, "3.2001", "-2000.0", "88.100");
    // 360000 seconds are 100 hours, a long text for the time column.
    StartStep(source.line.units[1].channels[0], 10, 360000, "3.0000", "-20.0", "0.010");
    SetText(source.line.units[1].channels[5].display.szStatus, "完成");
    // A 20 A unit discharging with a five-digit current.
    source.line.units[1].nCurRange = 20000;
    StartStep(source.line.units[1].channels[2], 2, 7200, "3.6512", "-15000.0", "30000.123");
    view.SetLine("COM1");
    view.Refresh();
    EXPECT_EQ(RowOf(view, "#002-1")->text(8), "+20000/-20000");
    // An empty list means that no cell was found with a cut text; otherwise the failure message
    // shows the cells concerned.
    EXPECT_EQ(CutTexts::Cells(view, CutTexts::ItemViewMargin(view)).join(QStringLiteral(" | ")).toStdString(), "");
    SaveScreen("watch_list_zh.png");

    // Comes before the second view is made, so that InitColumns takes the English headings.
    ScopedEnglishTexts english;
    CWatchListView englishView(source);
    englishView.InitColumns();
    // Status texts are data from the source and are not translated by the view, so the test puts
    // in the English ones itself.
    SetText(source.line.units[1].channels[5].display.szStatus, "Finished");
    for (SChannelView& channel : source.line.units[0].channels)
        if (!channel.bRunning) SetText(channel.display.szStatus, "Stopped");
    englishView.SetLine("COM1");
    englishView.Refresh();
    EXPECT_EQ(englishView.headerItem()->text(0), "Unit-Ch");
    EXPECT_EQ(RowOf(englishView, "#001-1")->text(1), "CC-CV charge");
    englishView.resize(860, 340);
    englishView.show();
    const QStringList cut = CutTexts::Cells(englishView, CutTexts::ItemViewMargin(englishView));
    EXPECT_EQ(cut.join(QStringLiteral(" | ")).toStdString(), "");
    ASSERT_TRUE(englishView.grab().save(QStringLiteral(ZOR_ARTIFACT_DIR "/watch_list_en.png")));
}

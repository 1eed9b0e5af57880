/*
 * Checks the channel list's texts in the two stages that produce them. FillTexts gives a complete
 * first row, and RefreshWrites compares a channel with the row now shown and returns just the
 * cells that differ. The tests apply those writes to a copy of the row and refresh again,
 * expecting nothing more to write. Column layout, row keys, time format and header sorting are
 * checked on their own.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "window/ChannelListRows.h"

namespace {

// The address counts from 0, so address 0 gives keys that start with "#001". The ranges appear as
// "+5" and "+1000/-1000" in the expected rows.
SUnitView MakeUnit(u8 address)
{
    SUnitView unit;
    unit.byAddress = address;
    unit.bHasChannels = true;
    unit.nVoltRange = 5;
    unit.nCurRange = 1000;
    return unit;
}

void SetStatus(SChannelView& channel, const char* status)
{
    // strncpy fills the rest of the field with zeros but adds no terminator when the text takes up
    // the whole field.
    std::strncpy(channel.display.szStatus, status, sizeof(channel.display.szStatus));
}

void SetRunning(SChannelView& channel, u8 type, u32 stepTime, u32 cycle)
{
    channel.bRunning = true;
    channel.byWorkingStepType = type;
    channel.nStepTime = stepTime;
    channel.nCycleNo = cycle;
    // The readings are ready-made texts in the display record, and a refresh is expected to show
    // them unchanged.
    std::strcpy(channel.display.szVoltage, "3.6512");
    std::strcpy(channel.display.szCurrent, "500.0");
    std::strcpy(channel.display.szCapacity, "12.345");
}

// The row is taken by value, so the caller's filled row stays available for comparison.
CChannelListRows::RowTexts Apply(CChannelListRows::RowTexts row, const std::vector<SListCellWrite>& writes)
{
    for (const auto& write : writes) row[write.nColumn] = write.strText;
    return row;
}

} // namespace

TEST(ChannelListRows, ColumnTable)
{
    const auto& columns = CChannelListRows::Columns();
    const u32 titles[] = {145, 146, 148, 149, 150, 151, 152, 153, 154};
    const int widths[] = {80, 100, 80, 80, 70, 70, 70, 90, 90};
    for (int i = 0; i < CChannelListRows::kColumns; ++i) {
        EXPECT_EQ(columns[i].nTitleId, titles[i]) << i;
        EXPECT_EQ(columns[i].nWidth, widths[i]) << i;
    }
    EXPECT_EQ(columns[2].sortType, ListSortType::WholeNumber);
    EXPECT_EQ(columns[4].sortType, ListSortType::WholeNumber);
    EXPECT_EQ(columns[5].sortType, ListSortType::RealNumber);
    EXPECT_EQ(columns[3].sortType, ListSortType::Text);
}

TEST(ChannelListRows, KeyAndStepTime)
{
    // Unit and channel are both shown plus one, with the unit padded to three digits: 4 and 2 give
    // "#005-3".
    EXPECT_EQ(CChannelListRows::Key(4, 2), "#005-3");
    EXPECT_EQ(CChannelListRows::Key(254, 7), "#255-8");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. Hours are not padded and do not wrap at a
    // day: 360000 / 3600 gives 100.
    EXPECT_EQ(CChannelListRows::StepTimeText(3725), "1:02:05");
    EXPECT_EQ(CChannelListRows::StepTimeText(0), "0:00:00");
    EXPECT_EQ(CChannelListRows::StepTimeText(360000), "100:00:00");
}

TEST(ChannelListRows, FillTexts)
{
    SUnitView unit = MakeUnit(0);
    SetRunning(unit.channels[3], 7, 3725, 2);
    const auto running = CChannelListRows::FillTexts(unit, 3);
    // The first fill shows the step time as plain seconds and the readings as zeros, although the
    // channel has values. The formatted time and the real readings arrive with the first refresh.
    const CChannelListRows::RowTexts expected = {"#001-4", "恒流恒压充电", "2", "3725", "0.000000",
                                                 "0.000000", "0.000000", "+5", "+1000/-1000"};
    EXPECT_EQ(running, expected);
    // An idle channel has no working step: no name.
    EXPECT_EQ(CChannelListRows::FillTexts(unit, 0)[CChannelListRows::kColStatus], "");
}

TEST(ChannelListRows, TypeNamesOfFillAndRefresh)
{
    struct Case {
        u8 type;
        const char* fill;
        const char* refresh;
    };
    // The two stages name types differently. Type 12 has a name in the fill but counts as
    // undefined in the refresh, and unknown types such as 0 and 200 are blank in the fill and
    // undefined in the refresh.
    const Case cases[] = {
        {1, "恒流充电", "恒流充电"},  {4, "搁置", "搁置"},         {7, "恒流恒压充电", "恒流恒压充电"},
        {11, "恒阻充电", "恒阻充电"}, {12, "测量内阻", "未定义"}, {13, "暂停", "暂停"},
        {0, "", "未定义"},            {200, "", "未定义"},
    };
    for (const Case& c : cases) {
        SUnitView unit = MakeUnit(0);
        SetRunning(unit.channels[0], c.type, 1, 1);
        const auto filled = CChannelListRows::FillTexts(unit, 0);
        EXPECT_EQ(filled[CChannelListRows::kColStatus], c.fill) << int(c.type);
        // The refresh is given the filled row as what is on screen, so where both names agree it
        // writes no status cell and the filled name remains.
        const auto refreshed = Apply(filled, CChannelListRows::RefreshWrites(unit, 0, filled));
        EXPECT_EQ(refreshed[CChannelListRows::kColStatus], c.refresh) << int(c.type);
    }
}

TEST(ChannelListRows, RunningRefreshWritesOnlyChangedCells)
{
    SUnitView unit = MakeUnit(1);
    SetRunning(unit.channels[5], 2, 3725, 3);
    const auto filled = CChannelListRows::FillTexts(unit, 5);
    const auto writes = CChannelListRows::RefreshWrites(unit, 5, filled);
    const auto shown = Apply(filled, writes);
    const CChannelListRows::RowTexts expected = {"#002-6", "恒流放电", "3", "1:02:05", "3.6512",
                                                 "500.0", "12.345", "+5", "+1000/-1000"};
    EXPECT_EQ(shown, expected);
    // Name, cycle and ranges were already right: only time and values changed.
    EXPECT_EQ(writes.size(), 4u);
    // Once the writes are applied, the same channel data must produce none, which keeps an
    // unchanged list from being redrawn.
    EXPECT_TRUE(CChannelListRows::RefreshWrites(unit, 5, shown).empty());

    std::strcpy(unit.channels[5].display.szVoltage, "3.6600");
    const auto next = CChannelListRows::RefreshWrites(unit, 5, shown);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].nColumn, CChannelListRows::kColVoltage);
    EXPECT_EQ(next[0].strText, "3.6600");
}

TEST(ChannelListRows, IdleRefreshFollowsTheStatusText)
{
    SUnitView unit = MakeUnit(0);
    SetStatus(unit.channels[0], "完成");
    const auto filled = CChannelListRows::FillTexts(unit, 0);
    const auto shown = Apply(filled, CChannelListRows::RefreshWrites(unit, 0, filled));
    // An idle channel shows its status text in place of a step name and dashes for cycle, time and
    // readings. The ranges belong to the unit and stay.
    const CChannelListRows::RowTexts expected = {"#001-1", "完成", "--", "--", "------",
                                                 "------", "------", "+5", "+1000/-1000"};
    EXPECT_EQ(shown, expected);
    EXPECT_TRUE(CChannelListRows::RefreshWrites(unit, 0, shown).empty());
    // A status that fills its whole field still reads as one text.
    std::memset(unit.channels[0].display.szStatus, 'x', sizeof(unit.channels[0].display.szStatus));
    // All 16 bytes are 'x' with no terminator, so the read must stop at the field's size. The
    // other cells already match, which makes the status the first write.
    EXPECT_EQ(CChannelListRows::RefreshWrites(unit, 0, shown).front().strText, std::string(16, 'x'));
}

TEST(ChannelListRows, HeaderSortOrder)
{
    struct Case {
        ListSortType type;
        const char* a;
        const char* b;
        bool less;
    };
    // Texts that are not numbers sort before every number tried here, even -1, so idle rows gather
    // at one end. In a whole number column an equal whole part does not make a tie: "3.60" still
    // comes before "3.65". Unit numbers are padded, so plain text order suits the keys.
    const Case cases[] = {
        {ListSortType::WholeNumber, "9", "10", true},       {ListSortType::WholeNumber, "10", "9", false},
        {ListSortType::WholeNumber, "--", "0", true},       {ListSortType::WholeNumber, "3.60", "3.65", true},
        {ListSortType::WholeNumber, "4.0", "3.9", false},   {ListSortType::RealNumber, "-500.5", "20", true},
        {ListSortType::RealNumber, "99.5", "100", true},    {ListSortType::RealNumber, "------", "-1", true},
        {ListSortType::Text, "#010-1", "#002-8", false},    {ListSortType::Text, "#001-1", "#001-2", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CChannelListRows::Less(c.type, c.a, c.b), c.less) << c.a << " < " << c.b;
}

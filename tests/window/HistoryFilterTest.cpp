// The history pane's own tests of a found file: unit and channel from the
// name, the date choices, the typed numbers, and the row texts.
#include <gtest/gtest.h>

#include "tests/support/UtcTime.h"
#include "window/HistoryFilter.h"
#include "window/TextFormat.h"

namespace {

// Noon is the default because it is far from both ends of the day. Cases about a day's edge pass
// the hour themselves, such as 0 or 23.
std::time_t T(int y, int m, int d, int h = 12) { return std::chrono::system_clock::to_time_t(UtcTime(y, m, d, h)); }

// A plain file of 1536 bytes, modified one hour after its creation, so that a row's start and end
// texts can be told apart.
SFindData Entry(const std::string& name, std::time_t created)
{
    SFindData data;
    data.strName = name;
    data.nAttributes = CFindOptions::kAttrFile;
    data.nSize = 1536;
    // The cast comes before the multiplication, so seconds become nanoseconds in the FileTimeNs
    // type and not in that of time_t.
    data.ftCreated = FileTimeNs(created) * 1'000'000'000;
    data.ftModified = FileTimeNs(created + 3600) * 1'000'000'000;
    return data;
}

TEST(HistoryFilter, UnitAndChannelComeFromTheName)
{
    // The fields are found by position: date, time and their underscores take 16 characters, the
    // unit has the next two digits and the channel follows one underscore later. A name that ends
    // before a field gives 0.
    EXPECT_EQ(CHistoryFilter::UnitOfName("20240305_140709_03_5.vqa"), 3);
    EXPECT_EQ(CHistoryFilter::ChannelOfName("20240305_140709_03_5.vqa"), 5);
    EXPECT_EQ(CHistoryFilter::UnitOfName("20240305_140709_0"), 0);
    EXPECT_EQ(CHistoryFilter::UnitOfName("20240305_140709_"), 0);
    EXPECT_EQ(CHistoryFilter::ChannelOfName("20240305_140709_03_"), 0);
    EXPECT_EQ(CHistoryFilter::UnitOfName("short.vqa"), 0);

    // A 0 in the criteria means no restriction, while a 0 read from a name is an ordinary value.
    // That is why short.vqa is listed for 0, 0 but not for unit 1.
    struct {
        int unit, chl;
        const char* name;
        bool listed;
    } const cases[] = {
        {3, 0, "20240305_140709_03_5.vqa", true}, {3, 0, "20240305_140709_03_1.vqa", true},
        {3, 0, "20240305_140709_04_5.vqa", false}, {0, 5, "20240305_140709_04_5.vqa", true},
        {0, 5, "20240305_140709_04_6.vqa", false}, {3, 5, "20240305_140709_03_5.vqa", true},
        {0, 0, "short.vqa", true},                 {1, 0, "short.vqa", false},
    };
    for (const auto& c : cases) {
        SHistoryCriteria criteria;
        criteria.nUnit = c.unit;
        criteria.nChl = c.chl;
        criteria.tNow = T(2024, 3, 6);
        EXPECT_EQ(CHistoryFilter(criteria).Accept("/d/", Entry(c.name, T(2024, 3, 5))).has_value(), c.listed)
            << c.unit << " " << c.chl << " " << c.name;
    }
}

// Each choice is tried on both sides of its limits. Last week runs from W to W + 7 days back, with
// W counted from Sunday = 1: on Wednesday 6 March that is 2 March back to 24 February. Last year
// means the whole previous calendar year, not the past twelve months.
TEST(HistoryFilter, DateChoices)
{
    struct {
        int choice;
        std::time_t now;
        std::time_t start;
        bool listed;
    } const cases[] = {
        {SHistoryCriteria::kAnyDate, T(2025, 1, 1), T(1999, 1, 1), true},
        // Wednesday 2024-03-06: W = 4.
        {SHistoryCriteria::kLastWeek, T(2024, 3, 6), T(2024, 3, 3), false},
        {SHistoryCriteria::kLastWeek, T(2024, 3, 6), T(2024, 3, 2), true},
        {SHistoryCriteria::kLastWeek, T(2024, 3, 6), T(2024, 2, 24), true},
        {SHistoryCriteria::kLastWeek, T(2024, 3, 6), T(2024, 2, 23), false},
        // The 10th: 10 to 40 days ago.
        {SHistoryCriteria::kLastMonth, T(2024, 3, 10), T(2024, 3, 1), false},
        {SHistoryCriteria::kLastMonth, T(2024, 3, 10), T(2024, 2, 29), true},
        {SHistoryCriteria::kLastMonth, T(2024, 3, 10), T(2024, 1, 30), true},
        {SHistoryCriteria::kLastMonth, T(2024, 3, 10), T(2024, 1, 29), false},
        {SHistoryCriteria::kLastYear, T(2025, 5, 1), T(2024, 1, 1, 0), true},
        {SHistoryCriteria::kLastYear, T(2025, 5, 1), T(2024, 12, 31, 23), true},
        {SHistoryCriteria::kLastYear, T(2025, 5, 1), T(2025, 1, 1, 0), false},
        {SHistoryCriteria::kLastYear, T(2025, 5, 1), T(2023, 12, 31, 23), false},
        {SHistoryCriteria::kBetween, T(2025, 5, 1), T(2024, 2, 7), true},
        {SHistoryCriteria::kBetween, T(2025, 5, 1), T(2023, 7, 7), false},
        {SHistoryCriteria::kBetween, T(2025, 5, 1), T(2024, 1, 5, 0), true},
        {SHistoryCriteria::kBetween, T(2025, 5, 1), T(2024, 3, 10, 23), true},
        {SHistoryCriteria::kBetween, T(2025, 5, 1), T(2024, 3, 11, 0), false},
    };
    for (const auto& c : cases) {
        SHistoryCriteria criteria;
        criteria.nDateChoice = c.choice;
        criteria.tNow = c.now;
        // Dates are packed as year, month, day in decimal digits. They are set for all cases, yet
        // only kBetween looks at them: the 1999 start passes under kAnyDate although it lies
        // before this date. Both end days count in full, so 23:00 on 10 March passes and midnight
        // of the 11th does not.
        criteria.nFromDate = 20240105;
        criteria.nToDate = 20240310;
        EXPECT_EQ(CHistoryFilter(criteria).DatePasses(c.start), c.listed)
            << c.choice << " now " << c.now << " start " << c.start;
    }
}

// The whole text has to be a number, apart from blanks around it. Anything else, including a value
// too large for an int, gives 0, which the criteria treat as no restriction. A negative number is
// returned as it is.
TEST(HistoryFilter, TypedNumbers)
{
    EXPECT_EQ(CHistoryFilter::NumberOfText(""), 0);
    EXPECT_EQ(CHistoryFilter::NumberOfText("3"), 3);
    EXPECT_EQ(CHistoryFilter::NumberOfText(" 12 "), 12);
    EXPECT_EQ(CHistoryFilter::NumberOfText("-2"), -2);
    EXPECT_EQ(CHistoryFilter::NumberOfText("3a"), 0);
    EXPECT_EQ(CHistoryFilter::NumberOfText("abc"), 0);
    EXPECT_EQ(CHistoryFilter::NumberOfText("99999999999"), 0);
}

TEST(HistoryFilter, RowKeepsTheFullPathAndShowsItsTexts)
{
    SHistoryCriteria criteria;
    criteria.tNow = T(2024, 3, 6);
    const auto row = CHistoryFilter(criteria).Accept("/data/_COM1/data/", Entry("20240305_140709_03_5.vqa",
                                                                                  T(2024, 3, 5, 14)));
    // Stops here when the entry was refused, since the row is dereferenced next.
    ASSERT_TRUE(row);
    EXPECT_EQ(row->strPath, "/data/_COM1/data/20240305_140709_03_5.vqa");
    // A copy, because the accepted row is const and needs a number. The index counts from zero, so
    // 6 is shown as 7.
    SHistoryRow numbered = *row;
    numbered.nIndex = 6;
    // One text per column, in column order. The size is 1536 / 1024 = 1.50, and the last two are
    // the creation time and the modification an hour later.
    const std::vector<std::string> texts = {"7", "03_5", "20240305_140709_03_5.vqa", "/data/_COM1/data/",
                                            "1.50 KB", "2024.03.05 14:00", "2024.03.05 15:00"};
    for (int c = 0; c < kHistColumns; ++c) EXPECT_EQ(HistoryColumnText(numbered, c), texts[size_t(c)]) << c;
}

TEST(HistoryRow, SizeTextsAndColumnOrder)
{
    // Below 1024 the exact byte count is shown; above it, three significant digits. 12 MB and 300
    // KB are 12.29 MB, shown as 12.3.
    EXPECT_EQ(ByteSizeText(0), "0 bytes");
    EXPECT_EQ(ByteSizeText(1023), "1023 bytes");
    EXPECT_EQ(ByteSizeText(1024), "1.00 KB");
    EXPECT_EQ(ByteSizeText(150 * 1024), "150 KB");
    EXPECT_EQ(ByteSizeText(12u * 1024 * 1024 + 300 * 1024), "12.3 MB");
    // The ull suffix matters: 3 << 30 does not fit in a 32-bit int.
    EXPECT_EQ(ByteSizeText(3ull << 30), "3.00 GB");

    // Number and size order the rows one way, name and end time the other way, so a comparison
    // that used the wrong column would show a wrong sign.
    SHistoryRow small, big;
    small.nIndex = 9;
    big.nIndex = 10;
    small.nSize = 900;
    big.nSize = 10 * 1024;
    small.strName = "b";
    big.strName = "a";
    small.tEnd = 2;
    big.tEnd = 1;
    // By value, where text would put "10" before "9" and "10.0 KB" before "900 bytes".
    EXPECT_LT(CompareHistoryRows(small, big, kHistNumber), 0);
    EXPECT_LT(CompareHistoryRows(small, big, kHistSize), 0);
    EXPECT_GT(CompareHistoryRows(small, big, kHistName), 0);
    EXPECT_GT(CompareHistoryRows(small, big, kHistEnd), 0);
    EXPECT_EQ(CompareHistoryRows(small, small, kHistFolder), 0);
}

TEST(TextFormat, FillsPlaceholdersInOrderAndNeverMore)
{
    // %d and %s both take the next argument as text. A placeholder without an argument becomes
    // empty, as in "a" followed by two blanks, and an unknown field or a single % at the end is
    // kept.
    EXPECT_EQ(FormatText("%d items found", {"3"}), "3 items found");
    EXPECT_EQ(FormatText("(%d) - %s", {"12", "/data/"}), "(12) - /data/");
    EXPECT_EQ(FormatText("%s %s %s", {"a"}), "a  ");
    EXPECT_EQ(FormatText("100%% %x %", {}), "100% %x %");
    // An argument's own % is not read as a placeholder.
    EXPECT_EQ(FormatText("%s!", {"%d%s"}), "%d%s!");
}

} // namespace

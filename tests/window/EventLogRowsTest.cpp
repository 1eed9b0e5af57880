#include <gtest/gtest.h>

#include "window/EventLogRows.h"

// The test programs run in UTC, so local times are UTC here.
TEST(EventLogRows, RowTexts)
{
    // 14:03:09 on 5 March 2024.
    const auto row = CEventLogRows::Texts(1709647389, 0x10, "COM1查找联机测试仪");
    const CEventLogRows::RowTexts expected = {"2024-03-05", "14:03:09", "0010", "COM1查找联机测试仪"};
    EXPECT_EQ(row, expected);
    EXPECT_EQ(CEventLogRows::Texts(0, 0x10000000, "")[CEventLogRows::kColCode], "10000000");
    EXPECT_EQ(CEventLogRows::Texts(0, 0xABC, "")[CEventLogRows::kColCode], "0ABC");
}

TEST(EventLogRows, Widths)
{
    EXPECT_EQ(CEventLogRows::Widths(800), (std::array<int, 4>{100, 100, 100, 500}));
    EXPECT_EQ(CEventLogRows::Widths(803), (std::array<int, 4>{100, 100, 100, 501}));
    EXPECT_EQ(CEventLogRows::TitleIds(), (std::array<u32, 4>{137, 138, 139, 140}));
}

TEST(EventLogRows, NewestFirst)
{
    std::vector<CEventLogRows::RowTexts> rows;
    auto add = [&rows](u64 time, const char* text) {
        const auto row = CEventLogRows::Texts(time, 1, text);
        const int at = CEventLogRows::InsertPosition(row, int(rows.size()), [&rows](int i) { return rows[size_t(i)]; });
        rows.insert(rows.begin() + at, row);
    };
    add(1709647389, "a");          // 2024-03-05 14:03:09
    add(1709647389 + 86400, "b");  // the next day
    add(1709647389 + 86400, "c");  // same second: the later one on top
    add(1709647389 - 3600, "d");   // recorded late with an earlier time
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][3], "c");
    EXPECT_EQ(rows[1][3], "b");
    EXPECT_EQ(rows[2][3], "a");
    EXPECT_EQ(rows[3][3], "d");
}

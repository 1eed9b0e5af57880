/*
 * Exercises CStepGrid, the table of step rows, through its public calls alone. The fixture holds
 * one grid and one FakePrompts; Fill rebuilds the grid as texts, a test then edits it or reads it
 * with GetSteps, and the outcome is judged by cell texts, flags and the prompts' log. That log
 * grows from call to call, so the loops that compare it clear it before each GetSteps. Numbers in
 * the first column are renewed by Renumber, which callers run after inserting or deleting rows.
 */
#include <gtest/gtest.h>

#include "FakePage.h"
#include "editors/StepGrid.h"
#include "records/ResString.h"
#include "records/ZorStep.h"

using namespace ZorStep;

namespace {

// Name cells hold a type's display text, not its code, so rows are built and compared through this
// text.
std::string Name(u8 type) { return CStepTypes::Name(type); }

class StepGridTest : public testing::Test {
protected:
    // Rows given as (name, time, voltage, current) texts, numbered.
    void Fill(std::initializer_list<std::array<std::string, 4>> rows)
    {
        // Init empties the grid, which lets one test call Fill several times.
        grid.Init(CStepGrid::Mode::Edit);
        int i = 0;
        for (const auto& texts : rows) {
            grid.InsertRow(i);
            grid.SetCell(i, kColName, texts[0]);
            grid.SetCell(i, kColTime, texts[1]);
            grid.SetCell(i, kColVoltage, texts[2]);
            grid.SetCell(i, kColCurrent, texts[3]);
            ++i;
        }
        grid.Renumber();
    }
    // Gathers a column from top to bottom, so that one comparison covers order, count and content
    // of the rows.
    std::vector<std::string> Column(int column) const
    {
        std::vector<std::string> texts;
        for (int r = 0; r < grid.RowCount(); ++r) texts.push_back(grid.Cell(r, column));
        return texts;
    }

    CStepGrid grid;
    FakePrompts prompts;
};

} // namespace

// Follows the caller's protocol: InsertIndex turns the selection into a position for InsertRow,
// and CanDelete must agree before DeleteRow. For rest, rest, End, a selection of 0 inserts at 1, 2
// (the End row) inserts at 2, and -1 inserts at 0.
TEST_F(StepGridTest, InsertAndDeleteFollowTheSelectionAndRenumber)
{
    const std::string end = Name(stEnd), rest = Name(stRest);
    const struct {
        const char* what;
        bool insert;
        int selected;
        std::vector<std::string> names;
    } cases[] = {
        {"insert with the End row selected goes before it", true, 2, {rest, rest, "", end}},
        {"insert with nothing selected becomes row 1", true, -1, {"", rest, rest, end}},
        {"insert after a middle row", true, 0, {rest, "", rest, end}},
        {"delete a middle row", false, 1, {rest, end}},
        {"delete with the End row selected deletes nothing", false, 2, {rest, rest, end}},
        {"delete with nothing selected deletes nothing", false, -1, {rest, rest, end}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fill({{rest, "1", "", ""}, {rest, "2", "", ""}, {end, "", "", ""}});
        // Spoils a number that Fill had already set right; otherwise the cases that delete nothing
        // would pass even if Renumber did nothing.
        grid.SetCell(0, kColNumber, "x");
        if (c.insert) {
            grid.InsertRow(grid.InsertIndex(c.selected));
        } else if (grid.CanDelete(c.selected)) {
            grid.DeleteRow(c.selected);
        }
        grid.Renumber();
        EXPECT_EQ(Column(kColName), c.names);
        for (int r = 0; r < grid.RowCount(); ++r) EXPECT_EQ(grid.Cell(r, kColNumber), std::to_string(r + 1));
    }
}

TEST_F(StepGridTest, NeverGrowsBeyondSixtyFourRowsWithItsEndRow)
{
    grid.Init(CStepGrid::Mode::Edit);
    // A count of 0 leaves a single End row. The loop below selects the last row each time, so each
    // new row lands before End, until InsertIndex turns negative at 63 steps plus End.
    grid.SetSteps(nullptr, 0);
    while (grid.InsertIndex(grid.RowCount() - 1) >= 0) grid.InsertRow(grid.InsertIndex(grid.RowCount() - 1));
    EXPECT_EQ(grid.RowCount(), 64);
    EXPECT_EQ(grid.GetRowStepType(63), stEnd);
    // The End row of a full list cannot become a step.
    EXPECT_EQ(grid.CommitText(63, kColName, Name(stRest)), CStepGrid::Commit::Refused);
    EXPECT_EQ(grid.GetRowStepType(63), stEnd);
    EXPECT_FALSE(grid.NeedsEndRow());
    // Other rows still take a type.
    EXPECT_EQ(grid.CommitText(62, kColName, Name(stRest)), CStepGrid::Commit::TypeChanged);
}

// CommitText tells the caller what an edit did. TypeChanged means that the row got another type
// and lost its old values; Stored means that the text went in and the rest of the row stands.
TEST_F(StepGridTest, ANewTypeEmptiesTheValuesAndAStepOnTheLastRowGetsAnEndRow)
{
    const std::string cc = Name(stChargeCurrent), rest = Name(stRest), end = Name(stEnd);
    Fill({{cc, "10", "4.2", "500"}, {cc, "20", "4.1", "400"}, {end, "", "", ""}});

    EXPECT_EQ(grid.CommitText(1, kColName, rest), CStepGrid::Commit::TypeChanged);
    EXPECT_EQ(grid.Cell(1, kColTime), "");
    EXPECT_EQ(grid.Cell(1, kColCurrent), "");
    EXPECT_EQ(grid.Cell(0, kColTime), "10") << "other rows keep their values";
    EXPECT_FALSE(grid.NeedsEndRow());

    // The same type again keeps the values.
    grid.SetCell(0, kColTime, "11");
    EXPECT_EQ(grid.CommitText(0, kColName, cc), CStepGrid::Commit::Stored);
    EXPECT_EQ(grid.Cell(0, kColTime), "11");

    EXPECT_EQ(grid.CommitText(2, kColName, cc), CStepGrid::Commit::TypeChanged);
    // Row 2 was the End row and now holds a charge, so the list has no end. The grid reports this
    // and leaves the adding to the caller; AppendEndRow numbers its row itself, without Renumber.
    ASSERT_TRUE(grid.NeedsEndRow());
    grid.AppendEndRow();
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.Cell(3, kColNumber), "4");
    EXPECT_EQ(grid.Cell(3, kColName), end);
}

TEST_F(StepGridTest, EditorsOpenOnTheNameAndOnValuesOfTheRowsType)
{
    // One row for each situation: a type with many values, a cycle, the End row, which takes no
    // time, and a row without a type, whose name can still be picked. Row 9, asked for below, lies
    // outside the list and gets no editor.
    Fill({{Name(stChargeCurrent), "", "", ""}, {Name(stCycle), "", "", ""}, {Name(stEnd), "", "", ""}, {"", "", "", ""}});
    EXPECT_EQ(grid.EditorAt(0, kColNumber), CStepGrid::kNoEditor);
    EXPECT_EQ(grid.EditorAt(3, kColName), CStepGrid::kPicker);
    EXPECT_EQ(grid.EditorAt(0, kColDeltaV), CStepGrid::kNumericEditor);
    EXPECT_EQ(grid.EditorAt(0, kColPower), CStepGrid::kNoEditor);
    EXPECT_EQ(grid.EditorAt(1, kColCycleCount), CStepGrid::kNumericEditor);
    EXPECT_EQ(grid.EditorAt(1, kColTime), CStepGrid::kNoEditor);
    EXPECT_EQ(grid.EditorAt(2, kColTime), CStepGrid::kNoEditor);
    EXPECT_EQ(grid.EditorAt(9, kColName), CStepGrid::kNoEditor);
    // Minutes, step numbers and counts are typed as digits; real values keep their point.
    EXPECT_TRUE(grid.IsWholeNumberCell(0, kColTime));
    EXPECT_TRUE(grid.IsWholeNumberCell(1, kColCycleStart));
    EXPECT_TRUE(grid.IsWholeNumberCell(1, kColCycleCount));
    EXPECT_FALSE(grid.IsWholeNumberCell(0, kColVoltage));
    EXPECT_FALSE(grid.IsWholeNumberCell(0, kColCycleCount)) << "no value of the row's type";
    EXPECT_FALSE(grid.IsWholeNumberCell(0, kColName));

    // Moving from column 0 with true wraps round to column 11, and false leads from there back to
    // 0.
    grid.SetCurrent(0, 0);
    grid.MoveCurrentColumn(true);
    EXPECT_EQ(grid.CurrentColumn(), 11);
    grid.MoveCurrentColumn(false);
    EXPECT_EQ(grid.CurrentColumn(), 0);
}

TEST_F(StepGridTest, SetAndGetStepsStopAtTheEndStep)
{
    st_StepItem items[64] = {};
    grid.Init(CStepGrid::Mode::Edit);
    grid.SetSteps(items, 0);
    ASSERT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.Cell(0, kColNumber), "1");
    EXPECT_EQ(grid.Cell(0, kColName), Name(stEnd));

    items[0].nType = stChargeCurrent;
    items[0].dValue = 500;
    items[0].bCurSet = 1;
    items[1].nType = stEnd;
    // A step behind the End step: three items are passed, yet reading stops at the End in items[1]
    // and two rows appear.
    items[2].nType = stRest;
    grid.SetSteps(items, 3);
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(0, kColCurrent), "500.000");

    // A middle row without its required value: its message once, still counted.
    Fill({{Name(stRest), "5", "", ""}, {Name(stChargeCurrent), "10", "", ""}, {Name(stEnd), "", "", ""}});
    st_StepItem read[64] = {};
    // The return value counts the rows up to and including End even when one is faulty, so a
    // caller has to ask InvalidSteps before using the result.
    EXPECT_EQ(grid.GetSteps(read, prompts), 3);
    EXPECT_TRUE(grid.InvalidSteps());
    EXPECT_EQ(prompts.log, (std::vector<std::string>{"box:" + LoadResString(133) + ":" + LoadResString(430) + ":info"}));

    Fill({{Name(stEnd), "", "", ""}, {Name(stRest), "5", "", ""}});
    // The rest below the End row is not counted, and the invalid state of the list before does not
    // carry over.
    EXPECT_EQ(grid.GetSteps(read, prompts), 1);
    EXPECT_FALSE(grid.InvalidSteps());
}

TEST_F(StepGridTest, AnOutOfRangeTimeOrCycleCellIsReportedAndBecomesTheCurrentCell)
{
    const std::string box = "box:" + LoadResString(133) + ":" + LoadResString(660);
    // Each list has one bad cell, at row and column. The rest time 2147483648 is one more than a
    // signed 32-bit number can hold.
    const struct {
        const char* what;
        std::vector<std::array<std::string, 4>> rows; // name, time, voltage, current
        int cycleRow;                                  // -1: none; else that row is a cycle 1 x count
        const char* count;
        int row;
        int column;
    } cases[] = {
        {"negative time", {{Name(stChargeCurrent), "-5", "", "500"}, {Name(stEnd), "", "", ""}}, -1, "", 0, kColTime},
        {"too large rest", {{Name(stRest), "5", "", ""}, {Name(stRest), "2147483648", "", ""}, {Name(stEnd), "", "", ""}},
         -1, "", 1, kColTime},
        {"negative cycle count", {{Name(stRest), "5", "", ""}, {Name(stCycle), "", "", ""}, {Name(stEnd), "", "", ""}}, 1,
         "-1", 1, kColCycleCount},
        {"too large cycle count", {{Name(stCycle), "", "", ""}, {Name(stEnd), "", "", ""}}, 0, "99999999999", 0,
         kColCycleCount},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        grid.Init(CStepGrid::Mode::Edit);
        for (size_t i = 0; i < c.rows.size(); ++i) {
            grid.InsertRow(int(i));
            // Maps the four texts to columns: k = 0 is the name, and k = 1 to 3 become kColTime +
            // 0 to 2. This relies on time, voltage and current being neighbours in that order.
            for (int k = 0; k < 4; ++k) grid.SetCell(int(i), k == 0 ? kColName : kColTime + k - 1, c.rows[i][size_t(k)]);
        }
        // The cycle's cells are not among the four texts. Its start is a valid 1, which leaves the
        // count as the sole fault.
        if (c.cycleRow >= 0) {
            grid.SetCell(c.cycleRow, kColCycleStart, "1");
            grid.SetCell(c.cycleRow, kColCycleCount, c.count);
        }
        grid.Renumber();
        prompts.log.clear();
        st_StepItem read[64] = {};
        EXPECT_EQ(grid.GetSteps(read, prompts), int(c.rows.size()));
        EXPECT_TRUE(grid.InvalidSteps());
        EXPECT_EQ(prompts.log, (std::vector<std::string>{box, "beep"}));
        EXPECT_TRUE(grid.HasBadCell());
        EXPECT_EQ(grid.CurrentRow(), c.row);
        EXPECT_EQ(grid.CurrentColumn(), c.column);
    }
    // A sound list leaves the current cell where it was.
    Fill({{Name(stRest), "5", "", ""}, {Name(stEnd), "", "", ""}});
    // Row 1 rather than row 0, so that a GetSteps that put the current cell back to the top would
    // be noticed.
    grid.SetCurrent(1, kColName);
    st_StepItem read[64] = {};
    grid.GetSteps(read, prompts);
    EXPECT_FALSE(grid.HasBadCell());
    EXPECT_EQ(grid.CurrentRow(), 1);
}

// Separates two refusals of a whole-number cell. Text such as "0.5", "5min" or "-0.5" counts as a
// value not given and brings that value's own message, while "99999999999.5" is reported as out of
// range although it has a fraction too. Blanks around digits do no harm: " 5\t" reads as 5.
TEST_F(StepGridTest, AWholeNumberCellHoldingMoreThanDigitsIsAMissingValue)
{
    const std::string missingTime = "box:" + LoadResString(133) + ":" + LoadResString(432) + ":info";
    const std::string outOfRange = "box:" + LoadResString(133) + ":" + LoadResString(660);
    using Cells = std::vector<std::pair<int, std::string>>;
    const struct {
        const char* what;
        u8 type;
        Cells cells;
        int column; // the whole-number cell judged
        // The whole expected log in order; empty means that the cell is accepted.
        std::vector<std::string> told;
        u32 value; // what that value reads as; its set byte is 1 only for a value read
    } cases[] = {
        {"half a minute of rest", stRest, {{kColTime, "0.5"}}, kColTime, {missingTime}, 0},
        {"half a minute of charge", stChargeCurrent, {{kColTime, "0.5"}, {kColCurrent, "500"}}, kColTime, {missingTime}, 0},
        {"the time is told before a missing current", stChargeCurrent, {{kColTime, "0.5"}}, kColTime, {missingTime}, 0},
        {"a time that may stay empty of a CV charge", stChargeVoltage, {{kColTime, "2.5"}, {kColVoltage, "4.2"}}, kColTime,
         {missingTime}, 0},
        {"letters in a rest", stRest, {{kColTime, "abc"}}, kColTime, {missingTime}, 0},
        {"a unit after the minutes", stRest, {{kColTime, "5min"}}, kColTime, {missingTime}, 0},
        {"minus a half", stRest, {{kColTime, "-0.5"}}, kColTime, {missingTime}, 0},
        {"a fraction of a cycle start", stCycle, {{kColCycleStart, "1.5"}, {kColCycleCount, "3"}}, kColCycleStart,
         {"box:" + LoadResString(133) + ":" + LoadResString(457) + ":info"}, 0},
        {"a fraction of a cycle count", stCycle, {{kColCycleStart, "1"}, {kColCycleCount, "2.5"}}, kColCycleCount,
         {"box:" + LoadResString(133) + ":" + LoadResString(458) + ":info"}, 0},
        {"out of range stays out of range", stRest, {{kColTime, "99999999999.5"}}, kColTime, {outOfRange, "beep"}, 0},
        {"whole minutes", stRest, {{kColTime, "30"}}, kColTime, {}, 30},
        {"blanks around the digits", stChargeCurrent, {{kColTime, " 5\t"}, {kColCurrent, "500"}}, kColTime, {}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        grid.Init(CStepGrid::Mode::Edit);
        grid.InsertRow(0);
        grid.SetCell(0, kColName, Name(c.type));
        for (const auto& [column, text] : c.cells) grid.SetCell(0, column, text);
        grid.AppendEndRow();
        grid.Renumber();
        prompts.log.clear();
        st_StepItem read[64] = {};
        EXPECT_EQ(grid.GetSteps(read, prompts), 2);
        EXPECT_EQ(prompts.log, c.told);
        EXPECT_EQ(grid.InvalidSteps(), !c.told.empty());
        // A slot ties a grid column to the record's field and set byte, so the same check serves
        // times, cycle starts and cycle counts.
        for (const StepValueSlot& slot : CStepTypes::Slots(c.type)) {
            if (slot.column != c.column) continue;
            EXPECT_EQ(CStepTypes::FieldValue(read[0], slot.field), c.value);
            EXPECT_EQ(read[0].*slot.setByte, c.told.empty() ? 1 : 0) << "a value not read is not set";
        }
        if (c.column == kColTime) {
            // A time is marked twice in the record, by its set byte and by this mask bit, and both
            // must agree. Comparing with 1 works because kMaskTime is the lowest bit.
            EXPECT_EQ(read[0].nSetMask & st_StepItem::kMaskTime, c.told.empty() ? 1 : 0);
        }
    }
}

TEST_F(StepGridTest, InformationModeHasFourColumnsAndNineLabelRows)
{
    grid.Init(CStepGrid::Mode::Info);
    EXPECT_EQ(grid.ColumnCount(), 4);
    ASSERT_EQ(grid.RowCount(), 9);
    EXPECT_EQ(grid.ColumnWidth(1), 310);
    EXPECT_EQ(grid.Cell(0, 0), LoadResString(435));
    EXPECT_EQ(grid.Cell(8, 2), LoadResString(608));
    EXPECT_EQ(grid.Cell(3, 0), "");
    // The mode decides here: information mode refuses typed text.
    EXPECT_EQ(grid.CommitText(0, 1, "x"), CStepGrid::Commit::Refused);
}

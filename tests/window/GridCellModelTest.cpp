/*
 * Checks the model that turns one channel's unit data into what its grid cell shows: bitmap,
 * indicator, and texts with colour, box and alignment. A case fills an SUnitView, passes it
 * through Build, and compares the returned paint with literal values, so nothing has to be drawn
 * on a screen. The remaining tests cover the helpers beside it: the date format, the cover that
 * animates the indicator, and the panel's version and range lines.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "window/GridCellModel.h"
#include "window/GridPanelText.h"

namespace {

using Paint = SGridCellPaint;

// Base data the tests start from. The expected texts elsewhere derive from these numbers: address
// 4 is shown as 5, firmware 0x68 as 6.8, and 20000 as 20.0A.
SUnitView Unit()
{
    SUnitView unit;
    unit.byAddress = 4;
    unit.nFirmware = 0x68;
    unit.nVoltRange = 5;
    unit.nCurRange = 20000;
    unit.bHasChannels = true;
    return unit;
}

// Copies at most 15 bytes and never writes the last one, so the terminator of a longer text would
// depend on the field being zeroed already. Shorter texts are padded with zeros by strncpy.
void SetText(char (&field)[16], const char* text) { std::strncpy(field, text, sizeof(field) - 1); }

// The texts of a cell as "text@color" in drawing order.
std::vector<std::string> Texts(const Paint& cell)
{
    // Flattening to strings lets one vector comparison check count, order, wording and colour
    // together, and prints readable differences on failure.
    std::vector<std::string> out;
    for (const SGridText& t : cell.texts)
        out.push_back(t.text + "@" + std::to_string(t.color.r) + "," + std::to_string(t.color.g) + "," +
                      std::to_string(t.color.b));
    return out;
}

} // namespace

TEST(GridCellModelTest, TextsAndColoursPerState)
{
    struct Case {
        const char* name;
        u8 kind;
        bool working;
        u8 finished, stopped, prot;
        const char* status;
        Paint::Bitmap bitmap;
        Paint::Indicator indicator;
        std::vector<std::string> texts;
    };
    // Cycle number, voltage, current, capacity, then the cell's label. The label counts from one
    // on both sides: address 4 and channel index 2 give 5-3.
    const std::vector<std::string> values = {"12@0,0,0", "3.6512@0,0,255", "1000.0@0,0,255", "250.3@0,0,255", "5-3@128,0,0"};
    const Case cases[] = {
        {"charge", 1, true, 0, 0, 0, "", Paint::Bitmap::Active, Paint::Indicator::Charge, values},
        {"discharge", 2, true, 0, 0, 0, "", Paint::Bitmap::Active, Paint::Indicator::Discharge, values},
        {"rest", 3, true, 0, 0, 0, "", Paint::Bitmap::Active, Paint::Indicator::None, values},
        {"finished", 0, false, 1, 0, 0, "完成", Paint::Bitmap::Idle, Paint::Indicator::None,
         {"03.07@0,128,0", "完成@0,128,0", "5-3@128,0,0"}},
        {"stopped", 0, false, 0, 1, 0, "停止", Paint::Bitmap::Idle, Paint::Indicator::None,
         {"03.07@0,128,0", "停止@192,0,0", "5-3@128,0,0"}},
        {"protected", 0, false, 0, 0, 1, "保护", Paint::Bitmap::Idle, Paint::Indicator::None,
         {"03.07@0,128,0", "保护@255,0,0", "5-3@128,0,0"}},
        {"never run", 0, false, 0, 0, 0, "", Paint::Bitmap::Idle, Paint::Indicator::None,
         {"00.00@0,128,0", "@0,128,0", "5-3@128,0,0"}},
        // A step of no drawn kind while working: values only, no stale stop date.
        {"working other step", 0, true, 1, 0, 0, "完成", Paint::Bitmap::Idle, Paint::Indicator::None, values},
    };
    for (const Case& c : cases) {
        // A fresh unit per case, so flags and dates set by one row cannot reach the next.
        SUnitView unit = Unit();
        st_ChlDisplay& d = unit.channels[2].display;
        d.byStepKind = c.kind;
        d.bWorking = c.working;
        d.bFinished = c.finished;
        d.bStopped = c.stopped;
        d.bProtected = c.prot;
        d.nCycleNo = 12;
        // Only an ended channel gets an end date. "never run" therefore keeps zeros and shows
        // 00.00, and its empty status still takes up a text entry, which keeps the idle layout at
        // three texts.
        if (c.finished || c.stopped || c.prot) {
            d.byEndMonth = 3;
            d.byEndDay = 7;
        }
        SetText(d.szStatus, c.status);
        SetText(d.szVoltage, "3.6512");
        SetText(d.szCurrent, "1000.0");
        SetText(d.szCapacity, "250.3");
        // The format takes month first, then day, so 3 and 7 become 03.07.
        const Paint cell = CGridCellModel::Build(unit, 2, "%02d.%02d");
        EXPECT_EQ(cell.bitmap, c.bitmap) << c.name;
        EXPECT_EQ(cell.indicator, c.indicator) << c.name;
        EXPECT_EQ(Texts(cell), c.texts) << c.name;
    }
}

TEST(GridCellModelTest, TextBoxesAndAlignment)
{
    SUnitView unit = Unit();
    unit.channels[0].display.bWorking = 1;
    unit.channels[0].display.byStepKind = 1;
    const Paint working = CGridCellModel::Build(unit, 0, "%02d.%02d");
    // Must stop the test on a mismatch, because the lines below index up to texts[4].
    ASSERT_EQ(working.texts.size(), 5u);
    EXPECT_EQ(working.texts[0].box, (SGridRect{36, 9, 71, 25}));
    EXPECT_EQ(working.texts[0].align, EGridAlign::Right);
    // Text rows lie 17 pixels apart: entry 1 starts at 26 and entry 3 at 26 + 2 * 17 = 60. The
    // idle texts below keep the same step, 36 and 53.
    EXPECT_EQ(working.texts[1].box, (SGridRect{19, 26, 65, 42}));
    EXPECT_EQ(working.texts[3].box, (SGridRect{19, 60, 65, 76}));
    EXPECT_EQ(working.texts[4].box.left, 28);
    EXPECT_EQ(working.texts[4].box.top, 9);

    const Paint idle = CGridCellModel::Build(Unit(), 0, "%02d.%02d");
    EXPECT_EQ(idle.texts[0].box, (SGridRect{0, 36, 80, 90}));
    EXPECT_EQ(idle.texts[0].align, EGridAlign::Center);
    EXPECT_EQ(idle.texts[1].box.top, 53);
}

TEST(GridCellModelTest, DateFormatFromTheTableIsReadSafely)
{
    // FormatNumbers fills each %d or %02d with the next number and turns %% into one percent sign.
    // Other fields, and a %d left over once both numbers are used, stay as written. Handing such a
    // format to printf would be undefined: %s and %n expect pointers.
    EXPECT_EQ(CGridCellModel::FormatNumbers("%02d.%02d", 3, 7), "03.07");
    EXPECT_EQ(CGridCellModel::FormatNumbers("%d/%d", 12, 31), "12/31");
    EXPECT_EQ(CGridCellModel::FormatNumbers("%02d月%02d日", 1, 2), "01月02日");
    // a translated format with fields a date has not
    EXPECT_EQ(CGridCellModel::FormatNumbers("%s %n %d %d %d 100%%", 1, 2), "%s %n 1 2 %d 100%");
}

TEST(GridCellModelTest, IndicatorGrowsFourRowsPerPhase)
{
    struct Case {
        Paint::Indicator indicator;
        int phase;
        SGridRect cover;
    };
    // The bar spans rows 11 to 23. Phase p leaves 4 * (p + 1) rows visible and the cover hides the
    // rest, so Charge at phase 0 has its cover start at 11 + 4 = 15, while Discharge ends it at 23
    // - 4 = 19.
    const Case cases[] = {
        {Paint::Indicator::Charge, 0, {8, 15, 13, 23}},    // 4 rows show from the top
        {Paint::Indicator::Charge, 1, {8, 19, 13, 23}},    // 8
        {Paint::Indicator::Charge, 2, {8, 23, 13, 23}},    // all 12
        {Paint::Indicator::Discharge, 0, {8, 11, 13, 19}}, // 4 rows show from the bottom
        {Paint::Indicator::Discharge, 1, {8, 11, 13, 15}},
        {Paint::Indicator::Discharge, 2, {8, 11, 13, 11}},
    };
    for (const Case& c : cases) EXPECT_EQ(CGridCellModel::IndicatorCover(c.indicator, c.phase), c.cover) << c.phase;
    EXPECT_TRUE(CGridCellModel::IndicatorCover(Paint::Indicator::Charge, 2).IsEmpty());
}

TEST(GridPanelTextTest, VersionAndRanges)
{
    struct Case {
        u32 milliamps;
        const char* text;
    };
    // From 10000 up the range reads in amperes with one decimal; below that it stays in whole
    // milliamperes, so 9999 is not rounded up to 10.0A.
    const Case cases[] = {{20000, "20.0A"}, {10000, "10.0A"}, {15500, "15.5A"}, {9999, "9999mA"}, {500, "500mA"}, {0, "0mA"}};
    for (const Case& c : cases) EXPECT_EQ(CGridPanelText::CurrentRange(c.milliamps), c.text);
    // The two hex digits of the low byte are major and minor version.
    EXPECT_EQ(CGridPanelText::Version(0x68), "Ver: 6.8");
    EXPECT_EQ(CGridPanelText::Version(0x1067), "Ver: 6.7"); // the low byte counts
    SUnitView unit = Unit();
    const auto lines = CGridPanelText::Lines(unit);
    EXPECT_EQ(lines[0], "Ver: 6.8");
    EXPECT_EQ(lines[1], "U: 5V");
    EXPECT_EQ(lines[2], "+I: 20.0A");
    // The leading space belongs to the expected text.
    EXPECT_EQ(lines[3], " -I: 20.0A");
}

/*
 * Checks the arithmetic between grid cells and pixels, and the selection built on top of it. Cells
 * are 80 by 90 pixels, eight to a unit row, and rectangles are half-open: the right and bottom
 * edges belong to the neighbour. The selection tests feed pixel bands to CGridSelection and read
 * back one byte per row, in which bit k stands for column k.
 */
#include <gtest/gtest.h>

#include "window/GridGeometry.h"
#include "window/GridSelection.h"

namespace {

// One probe of HitTest. For a miss the cell is left empty and is not compared.
struct HitCase {
    SGridPoint point;
    int units;
    bool hit;
    SGridCell cell;
};

} // namespace

TEST(GridGeometryTest, CellsIndicatorsAndPanelsSitWhereTheRowsPutThem)
{
    EXPECT_EQ(CGridGeometry::CellRect(0, 0), (SGridRect{0, 0, 80, 90}));
    // Arguments are row, then column: left is 7 * 80 = 560 and top is 2 * 90 = 180.
    EXPECT_EQ(CGridGeometry::CellRect(2, 7), (SGridRect{560, 180, 640, 270}));
    // The indicator sits 8 right and 11 down from its cell's corner: 3 * 80 + 8 = 248 and 90 + 11
    // = 101.
    EXPECT_EQ(CGridGeometry::IndicatorRect(1, 3), (SGridRect{248, 101, 253, 113}));
    EXPECT_EQ(CGridGeometry::PanelRect(3), (SGridRect{642, 270, 722, 360}));
}

TEST(GridGeometryTest, ContentIs768WideAnd99PixelsPerUnit)
{
    // With no units the size is 1 by 1, not zero.
    EXPECT_EQ(CGridGeometry::ContentSize(0).x, 1);
    EXPECT_EQ(CGridGeometry::ContentSize(0).y, 1);
    EXPECT_EQ(CGridGeometry::ContentSize(3).x, 768);
    // 3 * 99 = 297, which is more than the 270 pixels the three cell rows cover.
    EXPECT_EQ(CGridGeometry::ContentSize(3).y, 297);
    EXPECT_EQ(CGridGeometry::ContentSize(250).y, 24750);
}

TEST(GridGeometryTest, HitTestFindsTheCellUnderAContentPoint)
{
    const HitCase cases[] = {
        {{0, 0}, 2, true, {0, 0}},
        {{79, 89}, 2, true, {0, 0}},
        {{80, 90}, 2, true, {1, 1}},
        {{639, 179}, 2, true, {1, 7}},
        {{640, 10}, 2, false, {}},  // the unit panel is no cell
        {{700, 100}, 2, false, {}},
        {{10, 180}, 2, false, {}},  // below the last unit
        {{10, 10}, 0, false, {}},
        {{-1, 10}, 2, false, {}},
    };
    for (const HitCase& c : cases) {
        const auto hit = CGridGeometry::HitTest(c.point, c.units);
        // Has to be an ASSERT, since the hit is dereferenced below.
        ASSERT_EQ(hit.has_value(), c.hit) << c.point.x << "," << c.point.y;
        if (c.hit) {
            EXPECT_EQ(*hit, c.cell) << c.point.x << "," << c.point.y;
        }
    }
}

TEST(GridGeometryTest, RowsTouchedStayInsideTheUnits)
{
    int first = -1;
    int end = -1;
    // The range is first to end, with end excluded. Pixel 100 lies in row 1 and pixel 399 in row
    // 4, hence 1 and 5.
    CGridGeometry::RowsTouched({0, 100, 768, 400}, 10, first, end);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(end, 5);
    CGridGeometry::RowsTouched({0, 0, 768, 90}, 10, first, end);
    EXPECT_EQ(end, 1); // the bottom edge belongs to the next row
    // Three units end at pixel 270, so an area starting at 800 touches none and the range comes
    // back empty.
    CGridGeometry::RowsTouched({0, 800, 768, 1200}, 3, first, end);
    EXPECT_EQ(first, end);
}

TEST(GridSelectionTest, BandsSelectTheCellsTheyTouch)
{
    struct Case {
        const char* name;
        SGridRect band;
        int expected[3]; // bytes of rows 0..2
    };
    // Worked example: x from 100 to 200 meets columns 1 and 2, giving 0x02 | 0x04 = 0x06, and y
    // from 40 to 120 meets rows 0 and 1. A band without area selects nothing, yet it still clears
    // the earlier selection.
    const Case cases[] = {
        // from cell (0,1) into cell (1,2): the four cells touched
        {"drag across four cells", {100, 40, 200, 120}, {0x06, 0x06, 0}},
        {"drag up and left", {200, 120, 100, 40}, {0x06, 0x06, 0}},
        {"click without movement", {100, 40, 100, 40}, {0, 0, 0}},
        {"edge-only contact does not count", {80, 0, 160, 90}, {0x02, 0, 0}},
        {"band past the last unit", {0, 170, 90, 1000}, {0, 0x03, 0x03}},
    };
    for (const Case& c : cases) {
        CGridSelection selection;
        selection.SelectOnly({2, 5}); // a band without Shift replaces this
        selection.BeginBand(false);
        selection.ApplyBand(c.band, 3);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(selection.Mask().Get(row), c.expected[row]) << c.name << " row " << row;
    }
}

TEST(GridSelectionTest, ShiftAddsCtrlTogglesOneCell)
{
    CGridSelection selection;
    selection.BeginBand(false);
    selection.ApplyBand({10, 10, 100, 20}, 4); // cells (0,0), (0,1)
    // With true, the present selection becomes the base, and each ApplyBand starts again from that
    // base instead of adding to the previous band. Row 0 thus keeps 0x03 throughout.
    selection.BeginBand(true);
    selection.ApplyBand({10, 100, 400, 200}, 4); // growing
    selection.ApplyBand({10, 100, 70, 120}, 4);  // shrinking again drops what it left
    EXPECT_EQ(selection.Mask().Get(0), 0x03);
    EXPECT_EQ(selection.Mask().Get(1), 0x01);
    EXPECT_EQ(selection.Mask().Get(2), 0x00);

    selection.Toggle({0, 1});
    EXPECT_EQ(selection.Mask().Get(0), 0x01);
    // The two left are (0,0) from the first band and (1,0) from the second.
    EXPECT_EQ(selection.Count(), 2);
    selection.Toggle({0, 1});
    EXPECT_TRUE(selection.IsSelected(0, 1));

    selection.SelectOnly({3, 7});
    EXPECT_EQ(selection.Count(), 1);
    EXPECT_EQ(selection.Mask().Get(3), 0x80);
}

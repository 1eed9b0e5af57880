/*
 * Checks the rules behind the channel dialogs: the tick box grid with its scrolling, the rows of a
 * batch start, the choice of a move target and the unit labels. Selections travel as a mask with
 * one byte per unit position and one bit per channel. A unit's position in the line and its
 * address are separate numbers, and the tests use lines where they differ so that a mix-up shows.
 */
#include <gtest/gtest.h>

#include "window/BatchRows.h"
#include "window/ChannelSelectionGrid.h"
#include "window/MoveRules.h"
#include "window/UnitLabels.h"

namespace {

// Positions run 0, 1, 2 whatever the addresses are: for {0, 4, 9} the unit at position 1 has
// address 4.
SLineView LineOf(std::initializer_list<u8> addresses, u8 comNo = 3)
{
    SLineView line;
    line.strName = "COM" + std::to_string(comNo);
    int index = 0;
    for (u8 address : addresses) {
        SUnitView unit;
        unit.nIndex = index++;
        unit.byAddress = address;
        unit.byComNo = comNo;
        unit.bHasChannels = true;
        line.units.push_back(unit);
    }
    return line;
}

} // namespace

TEST(ChannelSelectionGrid, IdsPlacesAndMask)
{
    CChannelSelectionGrid grid(2);
    // Each row holds nine controls, eight boxes and a button, so two rows make 18. The ids follow
    // the same count: row 1, column 8 is 5000 + 9 + 8 = 5017.
    EXPECT_EQ(grid.ControlCount(), 18);
    EXPECT_EQ(CChannelSelectionGrid::ControlId(0, 0), 5000);
    EXPECT_EQ(CChannelSelectionGrid::ControlId(1, 8), 5017);
    grid.SetTicked(1, 0, true);
    grid.SetTicked(1, 2, true);
    EXPECT_EQ(grid.Mask().Get(0), 0);
    EXPECT_EQ(grid.Mask().Get(1), 0x05);

    CChannelSelectionGrid row(1);
    row.SetTicked(0, 0, true);
    row.SetTicked(0, 1, true);
    row.InvertRow(0);
    // Channels 0 and 1 were ticked, which is 0x03; inverting all eight bits gives 0xFC.
    EXPECT_EQ(row.Mask().Get(0), 0xFC);

    // Index 17 is 1 * 9 + 8, the button that ends the second row.
    const auto button = grid.PlaceAt(17, 0);
    EXPECT_EQ(button.x, 410);
    EXPECT_EQ(button.y, 50);
    EXPECT_EQ(button.width, 90);
    const auto box = grid.PlaceAt(9 + 3, 0);
    EXPECT_EQ(box.x, 160);
    EXPECT_EQ(box.width, 30);
}

TEST(ChannelSelectionGrid, SixthRowShowsOnceScrolled)
{
    CChannelSelectionGrid grid(6);
    EXPECT_EQ(grid.ScrollRange(), 240);
    const int sixthRow = 5 * 9;
    EXPECT_FALSE(grid.StartPlace(sixthRow).shown);
    EXPECT_TRUE(grid.StartPlace(4 * 9).shown);
    EXPECT_FALSE(grid.PlaceAt(sixthRow, 0).shown);
    const int pos = grid.Scrolled(0, CChannelSelectionGrid::Scroll::LineDown, 0);
    EXPECT_EQ(pos, 10);
    EXPECT_TRUE(grid.PlaceAt(sixthRow, pos).shown);
    // Rows above the top stay shown; back at 0 every control is where it began.
    EXPECT_TRUE(grid.PlaceAt(0, 200).shown);
    for (int i = 0; i < grid.ControlCount(); ++i) {
        EXPECT_EQ(grid.PlaceAt(i, grid.Scrolled(pos, CChannelSelectionGrid::Scroll::LineUp, 0)).y,
                  grid.StartPlace(i).y);
    }
    // Scrolling stops at both ends: a page down from 230 ends at 240, and a page up from 20 ends
    // at 0. Only the thumb case here passes a position as the last argument.
    EXPECT_EQ(grid.Scrolled(230, CChannelSelectionGrid::Scroll::PageDown, 0), 240);
    EXPECT_EQ(grid.Scrolled(20, CChannelSelectionGrid::Scroll::PageUp, 0), 0);
    EXPECT_EQ(grid.Scrolled(0, CChannelSelectionGrid::Scroll::Thumb, 130), 130);
}

TEST(ChannelSelectionGrid, NoMoreRowsThanTheMaskHolds)
{
    CChannelSelectionGrid grid(300);
    // The grid is limited to 255 rows, so 254 is the last valid row index, and its channel 7 sets
    // bit 0x80.
    EXPECT_EQ(grid.UnitCount(), 255);
    grid.SetTicked(254, 7, true);
    EXPECT_EQ(grid.Mask().Get(254), 0x80);
}

TEST(BatchRows, ChannelsOfTheSelectionByUnit)
{
    const SLineView line = LineOf({0, 4, 9});
    st_UnitChlMask selection;
    selection.Set(0, 0x05); // channels 1 and 3
    selection.Set(1, 0x80); // channel 8
    std::vector<st_BatchUnit> groups = CBatchRows::Build(line, selection);
    // A group exists for each unit of the line, including the third, which has no selected
    // channel. That keeps group positions equal to unit positions, while RowCount counts channels.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(CBatchRows::RowCount(groups), 3);
    EXPECT_EQ(CBatchRows::Label(*CBatchRows::Row(groups, 0)), "1-1");
    EXPECT_EQ(CBatchRows::Label(*CBatchRows::Row(groups, 1)), "1-3");
    // The label uses the address plus one, not the position: position 1 has address 4, which gives
    // 5.
    EXPECT_EQ(CBatchRows::Label(*CBatchRows::Row(groups, 2)), "5-8");
    // Row returns a pointer into the groups, so texts stored through it change the groups
    // themselves. Past the last row it returns null.
    EXPECT_EQ(CBatchRows::Row(groups, 2), &groups[1].Channels[0]);
    EXPECT_EQ(CBatchRows::Row(groups, 3), nullptr);
    EXPECT_TRUE(groups[2].Channels.empty());

    // The texts are cut to 19 and 99 characters.
    CBatchRows::StoreTexts(*CBatchRows::Row(groups, 2), std::string(25, 'B'), std::string(130, 'r'));
    EXPECT_EQ(std::string(groups[1].Channels[0].szBatchNo), std::string(19, 'B'));
    EXPECT_EQ(std::string(groups[1].Channels[0].szRemark), std::string(99, 'r'));
}

TEST(MoveRules, FirstTargetAndRefusals)
{
    st_UnitChlMask mask;
    mask.Set(0, (1 << 3) | (1 << 5));
    mask.Set(2, 1 << 1);
    // The second argument is the number of units in the line. The lowest selected channel of the
    // lowest unit wins, here unit 0 channel 3, and the other set bits are ignored.
    const auto target = CMoveRules::FirstTarget(mask, 3);
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, (CMoveRules::SChannel{0, 3}));
    EXPECT_EQ(CMoveRules::Check({0, 3}, target), CMoveRules::Refusal::TargetIsSource);
    EXPECT_EQ(CMoveRules::Check({1, 3}, target), CMoveRules::Refusal::None);
    EXPECT_EQ(CMoveRules::Check({1, 3}, std::nullopt), CMoveRules::Refusal::NoTarget);
    // Bits of units the line does not have name no target.
    st_UnitChlMask beyond;
    beyond.Set(4, 1);
    EXPECT_FALSE(CMoveRules::FirstTarget(beyond, 3));
    EXPECT_EQ(CMoveRules::MaskOf({2, 6}).Get(2), 0x40);
    EXPECT_FALSE(CMoveRules::SourceNeedsStop(0));
    EXPECT_TRUE(CMoveRules::SourceNeedsStop(3));
}

TEST(UnitLabels, LineNumberAndAddressPlusOne)
{
    EXPECT_EQ(CUnitLabels::Label(12, 10), "1211");
    EXPECT_EQ(CUnitLabels::Label(3, 4), "0305");
    CUnitLabels::Rebuild(LineOf({0, 4}, 3));
    EXPECT_EQ(CUnitLabels::Count(), 2);
    EXPECT_EQ(CUnitLabels::At(1), "0305");
    EXPECT_EQ(CUnitLabels::At(2), "");
}

/*
 * Checks which entries of the grid's context menu are grayed for a clicked channel and a
 * selection. Line builds channel states from short strings and Mask builds the selection; Compute
 * folds both into one state word, and Grayed turns that word back into command ids. The order of
 * the items and their separators is pinned separately.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/GridMenuState.h"

namespace {

using M = CGridMenuState;

// Channel states of the fixture line: 'i' idle, 'f' idle and finished, 'r' running.
SLineView Line(const std::vector<std::string>& rows)
{
    SLineView line;
    line.bSampling = true;
    for (const std::string& row : rows) {
        SUnitView unit;
        // The index matches the unit's position in the line, which is also the row number used in
        // Mask.
        unit.nIndex = static_cast<int>(line.units.size());
        // Bounded by the eight channels and by the string, so a shorter row leaves its remaining
        // channels at their defaults.
        for (int k = 0; k < 8 && k < static_cast<int>(row.size()); ++k) {
            // Only 'r' and 'f' set a flag; 'i' leaves both false.
            unit.channels[k].bRunning = row[static_cast<size_t>(k)] == 'r';
            unit.channels[k].display.bFinished = row[static_cast<size_t>(k)] == 'f';
        }
        line.units.push_back(unit);
    }
    return line;
}

// One byte per row with one bit per column: {1, 7} sets byte 1 to 0x80. The mask is zeroed first
// because the bits are ORed in.
st_UnitChlMask Mask(std::initializer_list<SGridCell> cells)
{
    st_UnitChlMask mask{};
    for (const SGridCell& c : cells) mask.byChlMask[c.row] |= static_cast<u8>(1u << c.col);
    return mask;
}

} // namespace

TEST(GridMenuStateTest, ItemsInMenuOrderWithSeparators)
{
    std::string order;
    // A bar marks an item followed by a separator and a space marks one without, so the space at
    // the end of the expected text shows that no separator closes the menu.
    for (const SGridMenuItem& item : M::Items()) order += std::to_string(item.nId) + (item.bSeparatorAfter ? "|" : " ");
    EXPECT_EQ(order, "32786 32795|32787 32788 32789 32808|32822 32824|32790|32793 32792 32794 32791 ");
}

TEST(GridMenuStateTest, GrayedItemsFollowTheClickedAndTheOtherSelectedChannels)
{
    // In row 0, columns 3 to 5 run and column 2 is finished; in row 1 only column 7 runs. The
    // cells in the cases below refer to this layout.
    const SLineView line = Line({"iifrrrii", "iiiiiiir"});
    struct Case {
        const char* name;
        SGridCell clicked;
        st_UnitChlMask selection;
        std::vector<int> grayed;
    };
    // A finished channel differs from an idle one by Resume also being gray. Mixing idle and
    // running grays Start, batch start and Jump but leaves Stop and Resume usable, whichever of
    // the two was clicked. Channel info and open data go gray once several channels are selected
    // and one of them runs; two idle ones leave them enabled.
    const Case cases[] = {
        {"idle alone", {0, 0}, Mask({{0, 0}}), {ChannelCommandId::kStop, ChannelCommandId::kJump, ChannelCommandId::kChangeProgram}},
        {"idle with idle", {0, 0}, Mask({{0, 0}, {0, 1}}), {ChannelCommandId::kStop, ChannelCommandId::kJump, ChannelCommandId::kChangeProgram}},
        {"finished alone", {0, 2}, Mask({{0, 2}}), {ChannelCommandId::kStop, ChannelCommandId::kResume, ChannelCommandId::kJump, ChannelCommandId::kChangeProgram}},
        {"finished with idle", {0, 2}, Mask({{0, 2}, {1, 0}}), {ChannelCommandId::kStop, ChannelCommandId::kResume, ChannelCommandId::kJump, ChannelCommandId::kChangeProgram}},
        {"running alone", {0, 3}, Mask({{0, 3}}), {ChannelCommandId::kStart, ChannelCommandId::kBatchStart, ChannelCommandId::kResume}},
        {"running with running", {0, 3}, Mask({{0, 3}, {0, 4}}),
         {ChannelCommandId::kStart, ChannelCommandId::kBatchStart, ChannelCommandId::kResume, ChannelCommandId::kChannelInfo, ChannelCommandId::kOpenData}},
        {"idle with running", {0, 0}, Mask({{0, 0}, {0, 3}}),
         {ChannelCommandId::kStart, ChannelCommandId::kBatchStart, ChannelCommandId::kJump, ChannelCommandId::kChannelInfo, ChannelCommandId::kOpenData}},
        {"running with idle", {0, 3}, Mask({{0, 3}, {0, 0}}),
         {ChannelCommandId::kStart, ChannelCommandId::kBatchStart, ChannelCommandId::kJump, ChannelCommandId::kChannelInfo, ChannelCommandId::kOpenData}},
        // Every selected channel counts, not only the first other one: a
        // running channel further on keeps Start gray.
        {"idle, idle, then running", {0, 0}, Mask({{0, 0}, {0, 1}, {1, 0}, {1, 7}}),
         {ChannelCommandId::kStart, ChannelCommandId::kBatchStart, ChannelCommandId::kJump, ChannelCommandId::kChannelInfo, ChannelCommandId::kOpenData}},
        {"running, running, then idle", {0, 3}, Mask({{0, 3}, {0, 4}, {0, 5}, {0, 6}}),
         {ChannelCommandId::kStart, ChannelCommandId::kBatchStart, ChannelCommandId::kJump, ChannelCommandId::kChannelInfo, ChannelCommandId::kOpenData}},
        // Selected bits beyond the line's units are no channels.
        {"idle with a row past the units", {0, 0}, Mask({{0, 0}, {5, 0}}), {ChannelCommandId::kStop, ChannelCommandId::kJump, ChannelCommandId::kChangeProgram}},
    };
    for (const Case& c : cases) {
        const u32 state = M::Compute(line, c.selection, c.clicked);
        std::vector<int> expected = c.grayed;
        // Rebuilt by walking the menu, because Grayed is compared in menu order while the case
        // lists are grouped by meaning.
        std::vector<int> grayed;
        for (const SGridMenuItem& item : M::Items())
            if (std::find(expected.begin(), expected.end(), item.nId) != expected.end()) grayed.push_back(item.nId);
        EXPECT_EQ(M::Grayed(state), grayed) << c.name;
    }
}

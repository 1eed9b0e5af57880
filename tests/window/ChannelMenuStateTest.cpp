/*
 * Checks which channel commands are grayed for the clicked channel's state combined with that of
 * one other selected channel. FirstOtherSelectedRunning reduces a selection to that single
 * optional state, and Grayed turns it, with the running and finished flags, into a set of command
 * ids.
 */
#include <gtest/gtest.h>

#include "window/ChannelCommandIds.h"
#include "window/ChannelMenuState.h"

using namespace ChannelCommandId;

TEST(ChannelMenuState, SituationsLeadingToEachCommand)
{
    struct Case {
        const char* what;
        bool running, finished;
        // Empty means that no other channel is selected, which is a different case from an idle
        // one.
        std::optional<bool> other;
        std::set<int> grayed;
    };
    // When one channel runs and the other does not, stop and resume both stay available, but the
    // start commands and jump are grayed. A running partner also grays the information and data
    // commands, while two idle channels keep them.
    const Case cases[] = {
        {"idle alone", false, false, std::nullopt, {kStop, kJump, kChangeProgram}},
        {"idle with idle", false, false, false, {kStop, kJump, kChangeProgram}},
        {"finished alone", false, true, std::nullopt, {kStop, kJump, kResume, kChangeProgram}},
        {"finished with idle", false, true, false, {kStop, kJump, kResume, kChangeProgram}},
        {"running alone", true, false, std::nullopt, {kStart, kBatchStart, kResume}},
        {"running with running", true, false, true, {kStart, kBatchStart, kResume, kChannelInfo, kOpenData}},
        {"idle with running", false, false, true, {kStart, kBatchStart, kJump, kChannelInfo, kOpenData}},
        {"running with idle", true, false, false, {kStart, kBatchStart, kJump, kChannelInfo, kOpenData}},
        {"finished with running", false, true, true, {kStart, kBatchStart, kJump, kChannelInfo, kOpenData}},
    };
    const int all[] = {kStart, kBatchStart, kStop, kResume, kJump, kMove, kChangeProgram, kCopySteps,
                       kChannelInfo, kBackupSettings, kBackupNow, kExportExcel, kOpenData};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::set<int> grayed = CChannelMenuState::Grayed(c.running, c.finished, c.other);
        EXPECT_EQ(grayed, c.grayed);
        // Move, copy steps, the backups and the export are always offered.
        for (int id : all) {
            if (!c.grayed.count(id)) {
                EXPECT_FALSE(grayed.count(id)) << id;
            }
        }
    }
}

TEST(ChannelMenuState, OnlyTheFirstOtherSelectedChannelCounts)
{
    SLineView line;
    line.units.resize(2);
    line.units[0].channels[5].bRunning = true;
    line.units[1].channels[0].bRunning = false;
    st_UnitChlMask selection;
    selection.Set(0, 0x21); // channels 1 and 6
    selection.Set(1, 0x01);
    // Leaving out unit 0 channel 0, the next selected one is channel 5 of the same unit, which
    // runs. The idle channel in unit 1 comes later and has no effect.
    EXPECT_EQ(CChannelMenuState::FirstOtherSelectedRunning(line, selection, 0, 0), true);
    EXPECT_EQ(CChannelMenuState::FirstOtherSelectedRunning(line, selection, 0, 5), false);
    st_UnitChlMask one;
    one.Set(1, 0x01);
    // The clicked channel is the sole one selected, so there is no other and the result is empty,
    // not false.
    EXPECT_EQ(CChannelMenuState::FirstOtherSelectedRunning(line, one, 1, 0), std::nullopt);
}

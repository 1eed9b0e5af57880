// The tally that tells a benchmark when every unit has had a sample since a
// mark.
#include <gtest/gtest.h>

#include <vector>

#include "tools/unitsim/SimSampleTally.h"

using namespace unitsim;

namespace {

// Checks that the tally counts distinct unit addresses sampled after the latest mark, while its
// total of samples runs on across the mark. The frames are built by hand and go straight to
// Observe, so no simulator or clock takes part.
SReceivedFrame Frame(std::uint8_t address, std::uint8_t command)
{
    SReceivedFrame frame;
    frame.address = address;
    frame.command = command;
    frame.wellFormed = true;
    return frame;
}

} // namespace

TEST(SimSampleTally, CountsTheUnitsSampledSinceTheMark)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> before; // sampled before the mark
        std::vector<std::uint8_t> after;  // sampled after it
        int sampled;
    };
    const Case cases[] = {
        {"nothing since the mark", {0, 1, 2}, {}, 0},
        {"a unit sampled only before the mark does not count", {0, 1, 2}, {0, 2}, 2},
        {"every unit once", {0, 1}, {0, 1, 2}, 3},
        {"a unit sampled twice counts once", {}, {5, 5}, 1},
        {"the highest address", {}, {0, 255}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSimSampleTally tally;
        for (std::uint8_t a : c.before) tally.Observe(Frame(a, kCmdSample));
        tally.Mark();
        for (std::uint8_t a : c.after) tally.Observe(Frame(a, kCmdSample));
        EXPECT_EQ(tally.UnitsSampledSinceMark(), c.sampled);
        // Mark leaves the total alone: three samples before it and two after give 5 samples,
        // though just 2 units count.
        EXPECT_EQ(tally.Samples(), c.before.size() + c.after.size());
    }
}

TEST(SimSampleTally, OtherRequestsAreNoSamples)
{
    CSimSampleTally tally;
    // Marking first makes the zero below depend on the commands, not on a missing mark.
    tally.Mark();
    for (std::uint8_t command : {kCmdQuery, kCmdCCCharge, kCmdStop, kCmdStopAll})
        tally.Observe(Frame(3, command));
    EXPECT_EQ(tally.UnitsSampledSinceMark(), 0);
    EXPECT_EQ(tally.Samples(), 0u);
}

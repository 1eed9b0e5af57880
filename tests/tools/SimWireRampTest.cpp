// The wire use of a line in windows after a start: the first full window and
// the lowest one after it.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tools/unitsim/SimWireRamp.h"
#include "tools/unitsim/UnitSimTypes.h"

using namespace unitsim;

namespace {

// A wire of 1000 bytes a second, full at 97 %.
constexpr double kBytesPerSecond = 1000;
constexpr double kFull = 0.97;

// Both values are running figures, not amounts per window: {1, 500} followed by {2, 1400} makes a
// second window of 900 bytes in one second, a use of 0.9.
struct SReading {
    double seconds;
    double bytes;
};

} // namespace

TEST(SimWireRamp, FindsTheFirstFullWindowAndTheLowestAfterIt)
{
    struct Case {
        const char* what;
        double startBytes;
        std::vector<SReading> ends;
        std::vector<double> uses;
        // End time of the first window that reaches the full share; empty when none does.
        std::optional<double> fullAfter;
        // Leaves out the first full window itself, so it is empty when that window is the last.
        std::optional<double> lowestAfter;
        std::size_t belowAfter;
    };
    const Case cases[] = {
        {"full from the third second",
         0,
         {{1, 500}, {2, 1400}, {3, 2380}, {4, 3370}, {5, 4345}},
         {0.5, 0.9, 0.98, 0.99, 0.975},
         3.0,
         0.975,
         0},
        {"exactly the full share counts", 0, {{1, 970}, {2, 1960}}, {0.97, 0.99}, 1.0, 0.99, 0},
        {"just below it does not", 0, {{1, 969}, {2, 1938}}, {0.969, 0.969}, std::nullopt, std::nullopt, 0},
        {"a fall after the first full window is the lowest", 0,
         {{1, 980}, {2, 1580}, {3, 2570}}, {0.98, 0.6, 0.99}, 1.0, 0.6, 1},
        {"each window below full after it counts", 0,
         {{1, 990}, {2, 1950}, {3, 2940}, {4, 3900}, {5, 4850}}, {0.99, 0.96, 0.99, 0.96, 0.95}, 1.0, 0.95, 3},
        {"full only in the last window: nothing after it", 0,
         {{1, 100}, {2, 200}, {3, 1200}}, {0.1, 0.1, 1.0}, 3.0, std::nullopt, 0},
        {"the count at the start is not the line's", 5000, {{1, 5990}, {2, 6980}}, {0.99, 0.99}, 1.0, 0.99, 0},
        {"a late reading makes a longer window", 0,
         {{1.25, 1000}, {2, 1750}}, {0.8, 1.0}, 2.0, std::nullopt, 0},
        {"a reading at the same moment ends no window", 0,
         {{1, 990}, {1, 2000}, {2, 1980}}, {0.99, 0.99}, 1.0, 0.99, 0},
        {"a count that went back carried nothing", 1000, {{1, 10}, {2, 1000}}, {0, 0.99}, 2.0, std::nullopt, 0},
        {"no window yet", 0, {}, {}, std::nullopt, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSimWireRamp ramp(kBytesPerSecond, kFull);
        ramp.Begin(c.startBytes);
        // A late reading is divided by its real length: 1000 bytes in 1.25 s give 0.8, then 750 in
        // 0.75 s give 1.0. A reading at the same moment is dropped together with its count, so the
        // next window runs from 990 to 1980 and not from 2000.
        for (const SReading& r : c.ends)
            ramp.EndWindow(r.seconds, r.bytes);
        // Stops the test before Use is asked for a window that does not exist, and shows whether a
        // reading was wrongly taken as a window.
        ASSERT_EQ(ramp.Windows(), c.uses.size());
        for (std::size_t w = 0; w < c.uses.size(); ++w) {
            EXPECT_DOUBLE_EQ(ramp.Use(w), c.uses[w]) << "window " << w;
        }
        EXPECT_EQ(ramp.FullAfter(), c.fullAfter);
        // Both must agree on having a value before either is dereferenced below.
        ASSERT_EQ(ramp.LowestAfterFull().has_value(), c.lowestAfter.has_value());
        if (c.lowestAfter) {
            EXPECT_DOUBLE_EQ(*ramp.LowestAfterFull(), *c.lowestAfter);
        }
        EXPECT_EQ(ramp.BelowFullAfterFull(), c.belowAfter);
    }
}

TEST(SimWireRamp, BeginForgetsTheWindowsBefore)
{
    CSimWireRamp ramp(kBytesPerSecond, kFull);
    ramp.Begin(0);
    ramp.EndWindow(1, 990);
    // The second Begin restarts both the time and the count: 2100 - 2000 is 100 bytes in one
    // second, a use of 0.1. If the earlier window of 0.99 were kept, FullAfter would give 1.
    ramp.Begin(2000);
    ramp.EndWindow(1, 2100);
    ASSERT_EQ(ramp.Windows(), 1u);
    EXPECT_DOUBLE_EQ(ramp.Use(0), 0.1);
    EXPECT_EQ(ramp.FullAfter(), std::nullopt);
}

TEST(SimWireRamp, OnlyTheWorkCommandsAreSteps)
{
    for (std::uint8_t command : {kCmdCCDischarge, kCmdCCCharge, kCmdCVCharge, kCmdCCCVCharge, kCmdCPDischarge,
                                 kCmdCPCharge, kCmdCRDischarge, kCmdCRCharge}) {
        // The cast makes a failure print the command as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_TRUE(CSimWireRamp::IsStepCommand(command)) << int(command);
    }
    for (std::uint8_t command : {kCmdQuery, kCmdStop, kCmdSample, kCmdStopAll, kCmdDetailVersion}) {
        EXPECT_FALSE(CSimWireRamp::IsStepCommand(command)) << int(command);
    }
}

// The tick timer: a tick may let the timer sleep several periods, and a
// wake brings the next tick at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/TickTimer.h"

namespace {

using namespace std::chrono_literals;

template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(TickTimerTest, AnIdleTickSleepsUntilWokenAndTheWakeTicksAtOnce)
{
    std::atomic<int> ticks{0};
    CTickTimer timer;
    // Each tick asks for a sleep far beyond the test: only wakes tick.
    ASSERT_TRUE(timer.Start([&] {
        ++ticks;
        return 100000;
    }));
    ASSERT_TRUE(WaitFor([&] { return ticks.load() == 1; }, 10s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(1, ticks.load()) << "the timer ticked while it was told to sleep";
    timer.Wake();
    EXPECT_TRUE(WaitFor([&] { return ticks.load() == 2; }, 10s));
    timer.Wake();
    EXPECT_TRUE(WaitFor([&] { return ticks.load() == 3; }, 10s));
    EXPECT_TRUE(timer.Stop());
}

TEST(TickTimerTest, ABusyTickComesEveryPeriod)
{
    std::atomic<int> ticks{0};
    CTickTimer timer;
    ASSERT_TRUE(timer.Start([&] {
        ++ticks;
        return 1;
    }));
    // Many periods pass on their own, without any wake.
    EXPECT_TRUE(WaitFor([&] { return ticks.load() >= 5; }, 10s));
    EXPECT_TRUE(timer.Stop());
}

} // namespace

/*
 * Reads the time from the installed clock, or from the system clock while none is installed;
 * NowSeconds and LocalNow build on Now, so they follow a replaced clock too.
 */
#include "Clock.h"

#include <atomic>

namespace {
std::atomic<const IClock*> g_clock{nullptr};
}

namespace Clock {

std::chrono::system_clock::time_point Now()
{
    const IClock* clock = g_clock.load(std::memory_order_acquire);
    return clock ? clock->Now() : std::chrono::system_clock::now();
}

std::time_t NowSeconds() { return std::chrono::system_clock::to_time_t(Now()); }

std::tm LocalTime(std::time_t t)
{
    std::tm out{};
    localtime_r(&t, &out);
    return out;
}

std::tm LocalNow() { return LocalTime(NowSeconds()); }

void Install(const IClock* clock) { g_clock.store(clock, std::memory_order_release); }

} // namespace Clock

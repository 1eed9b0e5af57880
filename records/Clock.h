#pragma once
#include <atomic>
#include <chrono>
#include <ctime>

// The one wall clock of the station. Logs, file names, records and conditions
// all read the time here, so tests can set it and run hours of a test in
// seconds. The 5 ms tick keeps its own monotonic deadlines.
class IClock {
public:
    virtual ~IClock() = default;
    virtual std::chrono::system_clock::time_point Now() const = 0;
};

namespace Clock {

std::chrono::system_clock::time_point Now();
// Seconds since the epoch.
std::time_t NowSeconds();
// The local calendar time of `t` (or of now).
std::tm LocalTime(std::time_t t);
std::tm LocalNow();

// Replaces the clock (null restores the system clock). The caller keeps the
// object alive while it is installed.
void Install(const IClock* clock);

} // namespace Clock

// A clock that stands still until it is moved; for tests and simulations.
class CManualClock : public IClock {
public:
    explicit CManualClock(std::chrono::system_clock::time_point start) : m_now(start.time_since_epoch().count()) {}
    std::chrono::system_clock::time_point Now() const override
    {
        return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(m_now.load()));
    }
    void Set(std::chrono::system_clock::time_point t) { m_now = t.time_since_epoch().count(); }
    void Advance(std::chrono::system_clock::duration d) { m_now += d.count(); }

private:
    std::atomic<std::chrono::system_clock::rep> m_now;
};

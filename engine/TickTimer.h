#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A periodic tick on its own thread: the thread sleeps to absolute deadlines
// on the monotonic clock, one period apart, so the ticks do not drift with
// the time the callback takes. Time-outs are counted in ticks, so a tick
// that falls more than a period behind starts a fresh schedule instead of
// firing missed ticks back to back, which would time a unit out early.
class CTickTimer {
public:
    static constexpr int kPeriodMs = 5;
    // Periods the timer may be behind before it starts a fresh schedule.
    static constexpr int kMaxLagTicks = 1;

    CTickTimer() = default;
    ~CTickTimer() { Stop(); }
    CTickTimer(const CTickTimer&) = delete;
    CTickTimer& operator=(const CTickTimer&) = delete;

    // False when a timer runs already or the thread cannot be made. The tick
    // returns how many periods the timer may sleep before the next one (1 or
    // less: the next period).
    bool Start(std::function<int()> tick);
    // The next tick comes at once, then on a fresh schedule.
    void Wake();
    // Ends the thread and waits for it; a tick in progress completes first.
    // From inside a tick the thread is only told to end.
    bool Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    bool IsTimerThread() const { return m_thread.get_id() == std::this_thread::get_id(); }

private:
    void Run();

    std::function<int()> m_tick;
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop = false;
    bool m_bWake = false;
};

/*
 * Runs a callback on its own thread at steady deadlines. Start stores the callback and makes the
 * thread; Run then waits on m_wake until the deadline, or until Stop or Wake sets its flag under
 * m_lock. The callback's return value decides how far the next deadline lies.
 */
#include "TickTimer.h"

#include <chrono>
#include <system_error>

#include "TickLateness.h"
#include "records/ThreadSignalStack.h"

bool CTickTimer::Start(std::function<int()> tick)
{
    if (m_thread.joinable() || !tick) return false;
    m_tick = std::move(tick);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = false;
        m_bWake = false;
    }
    try {
        m_thread = std::thread(&CTickTimer::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CTickTimer::Stop()
{
    if (!m_thread.joinable()) return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (IsTimerThread())
        m_thread.detach();
    else
        m_thread.join();
    return true;
}

void CTickTimer::Wake()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bWake = true;
    }
    m_wake.notify_all();
}

void CTickTimer::Run()
{
    CThreadSignalStack::Ensure();
    // steady_clock is CLOCK_MONOTONIC; the wait below sleeps to the absolute
    // deadline on it.
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::milliseconds(kPeriodMs);
    auto deadline = Clock::now() + period;
    std::unique_lock<std::mutex> lock(m_lock);
    CTickLateness& lateness = CTickLateness::Instance();
    for (;;) {
        const bool woken = m_wake.wait_until(lock, deadline, [this] { return m_bStop || m_bWake; });
        if (m_bStop) return;
        m_bWake = false;
        // The tick runs unlocked, so Wake and Stop do not block on it. A Wake during the tick
        // stays in m_bWake and ends the next wait at once.
        lock.unlock();
        // A woken tick comes before its deadline and has no lateness to count.
        if (!woken) lateness.Add(Clock::now() - deadline);
        const int periods = m_tick();
        lock.lock();
        const auto now = Clock::now();
        if (woken) deadline = now;
        deadline += (periods > 1 ? periods : 1) * period;
        // With 5 ms periods and a deadline at 100, a tick that ends at 109 leaves the next one at
        // 105, which fires at once. Ending at 112 is 7 ms behind, so the next comes at 117.
        if (now - deadline > kMaxLagTicks * period) deadline = now + period;
    }
}

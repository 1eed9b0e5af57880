#pragma once
#include "TickTimer.h"

// The 5 ms tick of a line: calls the owning engine's OnTimer every period
// from the timer thread.
template <class TOwner>
class CZorTimerPolicy {
public:
    CZorTimerPolicy() = default;
    ~CZorTimerPolicy() { KillTimer(); }

    bool StartTimer()
    {
        return m_timer.Start([this] {
            TOwner* owner = static_cast<TOwner*>(this);
            owner->OnTimer();
            return owner->GetTickPeriods();
        });
    }
    // The next tick comes at once (a line that sleeps while idle).
    void WakeTimer() { m_timer.Wake(); }
    // Stops the tick and waits for a tick in progress to end.
    bool KillTimer() { return m_timer.Stop(); }
    bool IsTimerRunning() const { return m_timer.IsRunning(); }
    bool IsTimerThread() const { return m_timer.IsTimerThread(); }

private:
    CTickTimer m_timer;
};

#pragma once

// A manual-reset event on an eventfd: a thread can poll() it together with
// its port, and another thread sets it to ask the first one to end.
class CStopEvent {
public:
    CStopEvent();
    ~CStopEvent();
    CStopEvent(const CStopEvent&) = delete;
    CStopEvent& operator=(const CStopEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    // Waits up to `ms` milliseconds; true when the event is (or becomes) set.
    bool Wait(int ms) const;
    // The descriptor to poll for POLLIN; -1 when it could not be made.
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

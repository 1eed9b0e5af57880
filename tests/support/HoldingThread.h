#pragma once
// Another thread that holds a lock until the test lets it go, with no time
// limit of its own, and the watch on work that must not wait for it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CHoldingThread {
public:
    // Returns once the thread holds `lock`; `whileHeld` runs there first.
    template <class Lock>
    explicit CHoldingThread(Lock& lock, std::function<void()> whileHeld = {})
    {
        m_thread = std::thread([this, &lock, whileHeld = std::move(whileHeld)] {
            std::lock_guard<Lock> held(lock);
            if (whileHeld) whileHeld();
            std::unique_lock<std::mutex> guard(m_mutex);
            m_bHolding = true;
            m_changed.notify_all();
            m_changed.wait(guard, [this] { return m_bReleased; });
        });
        std::unique_lock<std::mutex> guard(m_mutex);
        m_changed.wait(guard, [this] { return m_bHolding; });
    }
    ~CHoldingThread()
    {
        Release();
        m_thread.join();
    }
    CHoldingThread(const CHoldingThread&) = delete;
    CHoldingThread& operator=(const CHoldingThread&) = delete;

    void Release()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bHolding = false;
    bool m_bReleased = false;
    std::thread m_thread;
};

// Runs `work` on a thread of its own: true when it returned within `limit`.
// Work still out then is waited for after `whenLate` ran (which lets go what
// it waits for). The limit only tells a wait from none: the work itself
// takes milliseconds.
inline bool ReturnsWithin(std::chrono::seconds limit, const std::function<void()>& work,
                          const std::function<void()>& whenLate)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
    std::thread worker([&] {
        work();
        std::lock_guard<std::mutex> guard(mutex);
        returned = true;
        changed.notify_all();
    });
    bool inTime = false;
    {
        std::unique_lock<std::mutex> guard(mutex);
        inTime = changed.wait_for(guard, limit, [&] { return returned; });
    }
    if (!inTime) whenLate();
    worker.join();
    return inTime;
}

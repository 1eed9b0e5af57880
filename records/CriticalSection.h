#pragma once
#include <atomic>
#include <mutex>

#include "Types.h"

namespace HALVIK {

// The lock every shared object of the station holds as a member. The thread
// that holds it may take it again; each Lock is matched by one Unlock on the
// same thread. lock()/unlock() let std::lock_guard and std::unique_lock use it.
class CCriticalSection {
public:
    CCriticalSection() = default;
    virtual ~CCriticalSection() { m_bLocked = 0; }
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Lock()
    {
        m_section.lock();
        m_bLocked = 1;
    }
    bool Unlock()
    {
        m_bLocked = 0;
        m_section.unlock();
        return true;
    }
    bool TryLock()
    {
        if (!m_section.try_lock()) return false;
        m_bLocked = 1;
        return true;
    }
    // 1 while some thread holds the section (a hint for diagnostics only).
    u8 IsLocked() const { return m_bLocked.load(std::memory_order_relaxed); }

    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

private:
    std::recursive_mutex m_section;
    std::atomic<u8> m_bLocked{0};
};

using CLockGuard = std::lock_guard<CCriticalSection>;

} // namespace HALVIK

#pragma once
#include <atomic>

#include "records/Types.h"

// A channel's run flag whose every change is counted in a counter of its
// unit, so that the unit can tell without touching its eight channels
// whether any of them changed since it last looked. The flag is stored
// before the count rises: whoever reads the count first and the flags after
// sees every change it counted.
class CWatchedFlag {
public:
    explicit CWatchedFlag(u8 value = 0) : m_value(value) {}
    CWatchedFlag(const CWatchedFlag&) = delete;
    CWatchedFlag& operator=(const CWatchedFlag&) = delete;

    // Not owned; null: changes are not counted.
    void Watch(std::atomic<u32>* changes) { m_pChanges = changes; }

    CWatchedFlag& operator=(u8 value)
    {
        store(value);
        return *this;
    }
    void store(u8 value)
    {
        if (m_value.exchange(value) != value && m_pChanges) m_pChanges->fetch_add(1, std::memory_order_release);
    }
    u8 load() const { return m_value.load(); }
    operator u8() const { return m_value.load(); }

private:
    std::atomic<u8> m_value;
    std::atomic<u32>* m_pChanges = nullptr;
};

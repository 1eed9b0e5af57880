#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>

// How long the lines' read steps hold the wire: from the moment a read step
// begins (a reply of the sampling round is in whole) to the moment its next
// request is written, over all lines of the process. The read steps add to
// it; a benchmark reads it, to tell the engine's part of the time between a
// reply and the next request from the transport's.
class CReplyTurnaround {
public:
    static CReplyTurnaround& Instance();

    void Add(std::chrono::nanoseconds held);
    void Reset();
    std::uint64_t Count() const { return m_count.load(std::memory_order_relaxed); }
    // The mean and the longest, 0 when none came.
    std::chrono::microseconds Mean() const;
    std::chrono::microseconds Max() const;

private:
    std::atomic<std::uint64_t> m_count{0};
    std::atomic<std::int64_t> m_totalNs{0};
    std::atomic<std::int64_t> m_maxNs{0};
};

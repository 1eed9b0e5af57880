/*
 * Keeps count, sum and maximum in separate relaxed atomics, so threads add without a lock; a
 * reader may catch one updated before another.
 */
#include "ReplyTurnaround.h"

CReplyTurnaround& CReplyTurnaround::Instance()
{
    static CReplyTurnaround instance;
    return instance;
}

void CReplyTurnaround::Add(std::chrono::nanoseconds held)
{
    const std::int64_t ns = held.count();
    m_count.fetch_add(1, std::memory_order_relaxed);
    m_totalNs.fetch_add(ns, std::memory_order_relaxed);
    std::int64_t max = m_maxNs.load(std::memory_order_relaxed);
    // A failed exchange reloads max, so a larger value from another thread ends the loop. With 500
    // stored, 300 changes nothing.
    while (ns > max && !m_maxNs.compare_exchange_weak(max, ns, std::memory_order_relaxed)) {
    }
}

void CReplyTurnaround::Reset()
{
    m_count.store(0, std::memory_order_relaxed);
    m_totalNs.store(0, std::memory_order_relaxed);
    m_maxNs.store(0, std::memory_order_relaxed);
}

std::chrono::microseconds CReplyTurnaround::Mean() const
{
    const std::uint64_t count = Count();
    if (count == 0) return std::chrono::microseconds{0};
    // Fractions are cut: 5000 ns over two holds is 2500 ns, reported as 2 microseconds.
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::nanoseconds(m_totalNs.load(std::memory_order_relaxed) / static_cast<std::int64_t>(count)));
}

std::chrono::microseconds CReplyTurnaround::Max() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::nanoseconds(m_maxNs.load(std::memory_order_relaxed)));
}

/*
 * Collects tick delays from several threads in one process-wide histogram without a lock. Add
 * finds the bucket through a table of bounds that is built once, and keeps the largest delay apart
 * from the buckets. Percentile and Max read the same relaxed atomics, so a read during an Add may
 * see one of them updated and the other not.
 */
#include "TickLateness.h"

#include <cmath>

CTickLateness& CTickLateness::Instance()
{
    static CTickLateness instance;
    return instance;
}

namespace {

struct SBounds {
    std::int64_t ns[CTickLateness::kBuckets];
    SBounds()
    {
        // Cut to whole microseconds before the change to nanoseconds: bucket 3 is 10 * 1.25^3 =
        // 19.53, so 19000 ns.
        for (int i = 0; i < CTickLateness::kBuckets; ++i)
            ns[i] = static_cast<std::int64_t>(10.0 * std::pow(1.25, i)) * 1000;
    }
};

const SBounds& Bounds()
{
    static const SBounds bounds;
    return bounds;
}

} // namespace

std::chrono::microseconds CTickLateness::BucketUpperBound(int bucket)
{
    return std::chrono::microseconds(Bounds().ns[bucket] / 1000);
}

void CTickLateness::Add(std::chrono::nanoseconds late)
{
    const std::int64_t ns = late.count() < 0 ? 0 : late.count();
    const SBounds& bounds = Bounds();
    // A delay of 11 µs is above 10000 ns but not above 12000 ns, so it goes to bucket 1. The last
    // bucket takes whatever is longer than the bounds before it.
    int bucket = 0;
    while (bucket < kBuckets - 1 && ns > bounds.ns[bucket]) ++bucket;
    m_counts[bucket].fetch_add(1, std::memory_order_relaxed);
    std::int64_t seen = m_maxNs.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, so the loop ends as soon as another thread has stored a
    // larger value.
    while (ns > seen && !m_maxNs.compare_exchange_weak(seen, ns, std::memory_order_relaxed)) {
    }
}

void CTickLateness::Reset()
{
    for (auto& count : m_counts) count.store(0, std::memory_order_relaxed);
    m_maxNs.store(0, std::memory_order_relaxed);
}

std::uint64_t CTickLateness::Count() const
{
    std::uint64_t total = 0;
    for (const auto& count : m_counts) total += count.load(std::memory_order_relaxed);
    return total;
}

std::chrono::microseconds CTickLateness::Percentile(double fraction) const
{
    const std::uint64_t total = Count();
    if (total == 0) return std::chrono::microseconds(0);
    // Rounded up to a whole tick: half of 5 ticks asks for the third.
    const auto wanted = static_cast<std::uint64_t>(std::ceil(fraction * static_cast<double>(total)));
    std::uint64_t seen = 0;
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        seen += m_counts[bucket].load(std::memory_order_relaxed);
        if (seen >= wanted) return BucketUpperBound(bucket);
    }
    return BucketUpperBound(kBuckets - 1);
}

std::chrono::microseconds CTickLateness::Max() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::nanoseconds(m_maxNs.load(std::memory_order_relaxed)));
}

#pragma once
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

// How late the lines' ticks come, over all lines of the process: a histogram
// of the time from each tick's deadline to its start, in buckets that grow by
// a quarter (10 µs to about 10 s). The timers add to it; a benchmark reads it.
class CTickLateness {
public:
    static constexpr int kBuckets = 64;

    static CTickLateness& Instance();

    void Add(std::chrono::nanoseconds late);
    void Reset();
    std::uint64_t Count() const;
    // The lateness below which `fraction` (0..1) of the ticks came: the upper
    // bound of that bucket.
    std::chrono::microseconds Percentile(double fraction) const;
    std::chrono::microseconds Max() const;

    static std::chrono::microseconds BucketUpperBound(int bucket);

private:
    std::array<std::atomic<std::uint64_t>, kBuckets> m_counts{};
    std::atomic<std::int64_t> m_maxNs{0};
};

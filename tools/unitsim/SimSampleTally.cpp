/*
 * Counts sample requests in relaxed atomics, which suffice because each count stands alone and
 * publishes no other data. m_Marked is a plain array, so Mark and UnitsSampledSinceMark must stay
 * on one thread.
 */
#include "SimSampleTally.h"

namespace unitsim {

void CSimSampleTally::Observe(const SReceivedFrame& frame)
{
    if (frame.command != kCmdSample) return;
    m_Total.fetch_add(1, std::memory_order_relaxed);
    m_PerUnit[frame.address].fetch_add(1, std::memory_order_relaxed);
}

void CSimSampleTally::Mark()
{
    for (std::size_t a = 0; a < kAddresses; ++a) m_Marked[a] = m_PerUnit[a].load(std::memory_order_relaxed);
}

int CSimSampleTally::UnitsSampledSinceMark() const
{
    int sampled = 0;
    for (std::size_t a = 0; a < kAddresses; ++a)
        if (m_PerUnit[a].load(std::memory_order_relaxed) > m_Marked[a]) ++sampled;
    return sampled;
}

} // namespace unitsim

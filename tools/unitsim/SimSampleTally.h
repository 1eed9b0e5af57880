#pragma once
#include <array>
#include <atomic>
#include <cstdint>

#include "UnitSimTypes.h"

namespace unitsim {

// The sample requests a simulated line received, in all and per unit
// address, so that a benchmark can tell when every unit has had a sample
// since a moment it marked (a unit's first samples after a start do work
// the later ones do not).
class CSimSampleTally {
public:
    // Every frame the line receives, on the simulator's thread.
    void Observe(const SReceivedFrame& frame);
    std::uint64_t Samples() const { return m_Total.load(std::memory_order_relaxed); }
    // Mark and the count below run on one thread, any but the simulator's.
    void Mark();
    int UnitsSampledSinceMark() const;

private:
    static constexpr std::size_t kAddresses = 256;
    std::atomic<std::uint64_t> m_Total{0};
    std::array<std::atomic<std::uint64_t>, kAddresses> m_PerUnit{};
    std::array<std::uint64_t, kAddresses> m_Marked{};
};

} // namespace unitsim

/*
 * Turns running byte counts into the share of the wire used in each window, and tells how the line
 * behaves after its first full window. Begin has to come first, then EndWindow in order of time.
 * The three queries find the first full window with FirstFull and read the two vectors, which run
 * in step, from there.
 */
#include "SimWireRamp.h"

#include <algorithm>

#include "UnitSimTypes.h"

namespace unitsim {

CSimWireRamp::CSimWireRamp(double bytesPerSecond, double full) : m_dBytesPerSecond(bytesPerSecond), m_dFull(full) {}

bool CSimWireRamp::IsStepCommand(std::uint8_t command)
{
    switch (command) {
    case kCmdCCDischarge:
    case kCmdCCCharge:
    case kCmdCVCharge:
    case kCmdCCCVCharge:
    case kCmdCPDischarge:
    case kCmdCPCharge:
    case kCmdCRDischarge:
    case kCmdCRCharge:
        return true;
    default:
        return false;
    }
}

void CSimWireRamp::Begin(double bytes)
{
    m_dLastSeconds = 0;
    m_dLastBytes = bytes;
    m_Ends.clear();
    m_Uses.clear();
}

void CSimWireRamp::EndWindow(double seconds, double bytes)
{
    const double span = seconds - m_dLastSeconds;
    // The last byte count stays as it was too, so the bytes of a skipped reading fall into the
    // next window.
    if (span <= 0)
        return;
    // A count that went back (the simulator's records cleared) carried nothing.
    const double carried = std::max(0.0, bytes - m_dLastBytes);
    // At 1000 bytes a second, 450 bytes in a window of 0.5 s give 450 / 500 = 0.9.
    m_Uses.push_back(carried / (m_dBytesPerSecond * span));
    m_Ends.push_back(seconds);
    m_dLastSeconds = seconds;
    m_dLastBytes = bytes;
}

std::optional<std::size_t> CSimWireRamp::FirstFull() const
{
    const auto it = std::find_if(m_Uses.begin(), m_Uses.end(), [this](double use) { return use >= m_dFull; });
    if (it == m_Uses.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - m_Uses.begin());
}

std::optional<double> CSimWireRamp::FullAfter() const
{
    const std::optional<std::size_t> first = FirstFull();
    if (!first)
        return std::nullopt;
    return m_Ends[*first];
}

std::optional<double> CSimWireRamp::LowestAfterFull() const
{
    const std::optional<std::size_t> first = FirstFull();
    // With no window after the full one, min_element would return the end of the range, which must
    // not be read.
    if (!first || *first + 1 >= m_Uses.size())
        return std::nullopt;
    return *std::min_element(m_Uses.begin() + static_cast<std::ptrdiff_t>(*first + 1), m_Uses.end());
}

std::size_t CSimWireRamp::BelowFullAfterFull() const
{
    const std::optional<std::size_t> first = FirstFull();
    if (!first)
        return 0;
    return static_cast<std::size_t>(std::count_if(m_Uses.begin() + static_cast<std::ptrdiff_t>(*first + 1), m_Uses.end(),
                                                  [this](double use) { return use < m_dFull; }));
}

} // namespace unitsim

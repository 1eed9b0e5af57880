// One simulated tester unit: its identity from the query reply, its eight
// channels, and which requests its firmware takes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SimChannel.h"
#include "UnitSimTypes.h"

namespace unitsim {

struct SFrameProblem {
    EViolationKind kind;
    std::string text;
};

class CSimUnit {
public:
    CSimUnit(const SUnitConfig& config, double modelNow);

    const SUnitConfig& Config() const { return m_Config; }
    std::uint8_t Address() const { return m_Config.address; }
    std::uint32_t Firmware() const { return m_Config.Firmware(); }
    CSimChannel& Channel(int channel) { return m_Channels[channel]; }

    // Whether this unit's firmware takes a well-formed request frame.
    std::optional<SFrameProblem> Check(const std::vector<std::uint8_t>& frame) const;

    std::vector<std::uint8_t> QueryReply() const;
    std::vector<std::uint8_t> DetailVersionReply() const;
    std::vector<std::uint8_t> SampleReply(double modelNow);
    // A channel command: every channel of the mask takes it.
    std::vector<std::uint8_t> ChannelCommand(const std::vector<std::uint8_t>& frame, double modelNow);
    void StopAll(double modelNow);

    void CountRequest(std::uint8_t command) { ++m_Counts[command]; }
    std::size_t CountOf(std::uint8_t command) const;
    void NoteSampleFlag(std::uint32_t flag) { m_nLastSampleFlag = flag; }
    std::uint32_t LastSampleFlag() const { return m_nLastSampleFlag; }

    bool m_bSilent = false;
    SimTime m_SilentUntil{0};

private:
    SUnitConfig m_Config;
    std::array<CSimChannel, kChannelsPerUnit> m_Channels;
    std::array<char, 30> m_DetailText{};
    std::map<std::uint8_t, std::size_t> m_Counts;
    std::uint32_t m_nLastSampleFlag = 0xFF;
};

} // namespace unitsim

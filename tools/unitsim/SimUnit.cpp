/*
 * Judges request frames by the unit's firmware number and builds its replies from the state of its
 * channels. Check only reports a problem and changes nothing; ChannelCommand does not call it, so
 * the caller decides whether a rejected frame is carried out. Sampling and commands pass the model
 * time on to the channels, which bring their batteries up to it. The byte layout of the replies is
 * left to CSimWireFormat.
 */
#include "SimUnit.h"

#include <bit>
#include <cstdio>
#include <cstring>

#include "SimWireFormat.h"

namespace unitsim {

namespace {

std::uint16_t U16At(const std::vector<std::uint8_t>& f, std::size_t at)
{
    // Low byte first: 0x34 followed by 0x12 gives 0x1234.
    return static_cast<std::uint16_t>(f[at] | (f[at + 1] << 8));
}

std::string Hex(std::uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%02X", v);
    return buf;
}

} // namespace

CSimUnit::CSimUnit(const SUnitConfig& config, double modelNow) : m_Config(config)
{
    std::string text = config.detailText;
    if (text.empty())
        text = "ZOR SIM " + std::to_string(config.Firmware());
    // Text beyond 30 characters is cut and gets no terminating zero; shorter text leaves the rest
    // of the array zero.
    std::memcpy(m_DetailText.data(), text.data(), std::min(text.size(), m_DetailText.size()));
    for (auto& ch : m_Channels) {
        ch.SetRanges(config.currentRangeMa, config.voltageRangeV, config.currentRange2Ma);
        // Starting each channel's clock at modelNow keeps earlier model time out of the first
        // integration.
        ch.SetBattery(config.battery, modelNow);
    }
}

std::size_t CSimUnit::CountOf(std::uint8_t command) const
{
    // Uses find because operator[] would add an entry and cannot be called in a const method.
    const auto it = m_Counts.find(command);
    return it == m_Counts.end() ? 0 : it->second;
}

// Returns nothing when the firmware takes the frame. The frame must be complete: bytes 2 and 3 are
// read unconditionally. Length is tested before byte 4, because in a frame of length 1 that byte
// is the check value and not a mask or flag.
std::optional<SFrameProblem> CSimUnit::Check(const std::vector<std::uint8_t>& frame) const
{
    const std::uint8_t n = frame[2];
    const std::uint8_t command = frame[3];
    const std::uint32_t fw = Firmware();
    auto wantLength = [&](unsigned expected) -> std::optional<SFrameProblem> {
        if (n == expected)
            return std::nullopt;
        return SFrameProblem{EViolationKind::BadLength,
                             "command " + Hex(command) + " with length " + std::to_string(n) +
                                 ", expected " + std::to_string(expected) + " (firmware " +
                                 std::to_string(fw) + ")"};
    };
    auto wantOneBit = [&]() -> std::optional<SFrameProblem> {
        // Exactly one channel must be named: 0x04 passes, while 0x00 and 0x05 are reported.
        if (std::popcount(static_cast<unsigned>(frame[4])) == 1)
            return std::nullopt;
        return SFrameProblem{EViolationKind::BadMask,
                             "command " + Hex(command) + " with channel mask " + Hex(frame[4])};
    };
    auto unsupported = [&](const char* why) {
        return SFrameProblem{EViolationKind::UnsupportedCommand,
                             "command " + Hex(command) + " to firmware " + std::to_string(fw) + ": " + why};
    };
    switch (command) {
    case kCmdQuery:
        return wantLength(1);
    case kCmdDetailVersion:
        if (fw < 103)
            return unsupported("no detail version below 103");
        return wantLength(1);
    case kCmdSample: {
        if (fw < 103)
            return wantLength(1);
        if (auto p = wantLength(2))
            return p;
        const std::uint8_t flag = frame[4];
        // Firmware 103 to 4096 takes flags 0 and 1, firmware from 4097 takes 2 and 3, so a flag
        // meant for one group is reported by the other.
        const bool ok = fw >= 4097 ? (flag == 2 || flag == 3) : (flag == 0 || flag == 1);
        if (ok)
            return std::nullopt;
        return SFrameProblem{EViolationKind::BadSampleFlag,
                             "sample flag " + std::to_string(flag) + " to firmware " + std::to_string(fw)};
    }
    case kCmdCCDischarge:
    case kCmdCCCharge:
    case kCmdCVCharge:
    case kCmdCPDischarge:
    case kCmdCPCharge:
    case kCmdCRDischarge:
    case kCmdCRCharge:
        // Four bytes are the command, the mask and one 16-bit code; constant-current
        // constant-voltage needs six for its second code.
        if (auto p = wantLength(4))
            return p;
        return wantOneBit();
    case kCmdCCCVCharge:
        if (fw < 104)
            return unsupported("no constant-current constant-voltage below 104");
        if (auto p = wantLength(6))
            return p;
        return wantOneBit();
    case kCmdStop:
        if (auto p = wantLength(2))
            return p;
        return wantOneBit();
    default:
        return unsupported("unknown command");
    }
}

std::vector<std::uint8_t> CSimUnit::QueryReply() const
{
    return CSimWireFormat::QueryReply(m_Config);
}

std::vector<std::uint8_t> CSimUnit::DetailVersionReply() const
{
    return CSimWireFormat::DetailVersionReply(m_Config.address, m_DetailText);
}

std::vector<std::uint8_t> CSimUnit::SampleReply(double modelNow)
{
    std::array<SSampleChannel, kChannelsPerUnit> values;
    std::uint8_t work = 0;
    std::uint8_t disable = 0;
    for (int k = 0; k < kChannelsPerUnit; ++k) {
        bool working = false;
        bool disabled = false;
        // Each call moves a scripted channel on by one entry, so building a reply is not
        // repeatable; call this once for each request answered.
        values[k] = m_Channels[k].Sample(modelNow, &working, &disabled);
        // The two masks run in opposite directions: channel 0 is 0x80 in the work mask but 0x01 in
        // the disable mask. Channels 0 and 2 give 0xA0 working or 0x05 disabled.
        if (working)
            work |= static_cast<std::uint8_t>(0x80 >> k);
        if (disabled)
            disable |= static_cast<std::uint8_t>(1 << k);
    }
    return CSimWireFormat::SampleReply(m_Config.address, Firmware(), work, disable, values);
}

std::vector<std::uint8_t> CSimUnit::ChannelCommand(const std::vector<std::uint8_t>& frame, double modelNow)
{
    const std::uint8_t command = frame[3];
    const std::uint8_t mask = frame[4];
    const std::uint8_t n = frame[2];
    // The length decides whether a code is present. In a stop frame of length 2, bytes 5 and 6 are
    // already the check and end bytes and must not be read as a code.
    const std::uint16_t code1 = n >= 4 ? U16At(frame, 5) : 0;
    const std::uint16_t code2 = n >= 6 ? U16At(frame, 7) : 0;
    for (int k = 0; k < kChannelsPerUnit; ++k) {
        // The request mask counts from the low bit, like the disable mask of the sample reply.
        if (mask & (1 << k))
            m_Channels[k].TakeCommand(command, code1, code2, modelNow);
    }
    return CSimWireFormat::Acknowledgement(m_Config.address, command);
}

void CSimUnit::StopAll(double modelNow)
{
    for (auto& ch : m_Channels)
        ch.Stop(modelNow);
}

} // namespace unitsim

// Plain records of the unit simulator: what a simulated unit is, what goes
// wrong on purpose, and what the simulator saw the station do.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace unitsim {

using SimTime = std::chrono::microseconds;

// Request commands a unit knows.
enum : std::uint8_t {
    kCmdQuery = 0x00,
    kCmdCCDischarge = 0x01,
    kCmdCCCharge = 0x02,
    kCmdCVCharge = 0x04,
    kCmdStop = 0x05,
    kCmdSample = 0x06,
    kCmdStopAll = 0x07,
    kCmdCCCVCharge = 0x0B,
    kCmdCPDischarge = 0x0C,
    kCmdCPCharge = 0x0D,
    kCmdCRDischarge = 0x0E,
    kCmdCRCharge = 0x0F,
    kCmdDetailVersion = 0x2F,
};

constexpr std::uint8_t kBroadcastAddress = 0xFE;
constexpr int kChannelsPerUnit = 8;
constexpr double kFullScale = 16128.0;

// Layout of the unit's answer to a query: 15 and 19 bytes carry a version
// byte (u16 or u32 ranges), 25 bytes a detail version and a second range.
enum class EQueryLayout { Bytes15, Bytes19, Bytes25 };

struct SBatteryConfig {
    double capacityMah = 2000.0;
    double stateOfCharge = 0.5;    // 0..1 at the start
    double resistanceMohm = 50.0;  // internal resistance
    // Open-circuit voltage over the state of charge: (soc 0..1, volts),
    // rising soc; empty selects a lithium-ion curve from 3.0 V to 4.2 V.
    std::vector<std::pair<double, double>> ocvCurve;
};

struct SUnitConfig {
    std::uint8_t address = 0;
    EQueryLayout layout = EQueryLayout::Bytes15;
    std::uint8_t versionByte = 0x68;   // 15- and 19-byte layouts
    std::uint32_t detailVersion = 0;   // 25-byte layout (firmware = this)
    std::uint32_t currentRangeMa = 1000;
    std::uint32_t voltageRangeV = 5;
    std::uint8_t secondRangeFlag = 0;  // 25-byte layout only
    std::uint16_t currentRange2Ma = 0; // 25-byte layout only; 0: no second range
    std::string detailText;            // 30 bytes on the wire; empty: "ZOR SIM <firmware>"
    SBatteryConfig battery;            // every channel starts with this battery

    // The firmware version the station derives from the query reply.
    std::uint32_t Firmware() const
    {
        return layout == EQueryLayout::Bytes25 ? detailVersion : versionByte;
    }

    // A unit of a given firmware: up to 255 a 15-byte (or 19-byte) reply with
    // that version byte, above it a 25-byte reply with that detail version.
    static SUnitConfig ForFirmware(std::uint8_t address, std::uint32_t firmware,
                                   bool wideRanges = false)
    {
        SUnitConfig c;
        c.address = address;
        if (firmware > 0xFF) {
            c.layout = EQueryLayout::Bytes25;
            c.versionByte = 0;
            c.detailVersion = firmware;
        } else {
            c.layout = wideRanges ? EQueryLayout::Bytes19 : EQueryLayout::Bytes15;
            c.versionByte = static_cast<std::uint8_t>(firmware);
        }
        return c;
    }
};

// One scripted sample of a channel, in raw codes on the 16128 scale. Each
// sample request to the unit takes the next entry; the last one repeats.
struct SScriptSample {
    std::int16_t currentCode = 0;
    std::int16_t voltageCode = 0;
    std::int16_t current2Code = 0;
    bool reportClosed = false; // work bit clear although the channel runs
    bool disabled = false;     // disable bit set

    // Codes from physical values on the unit's ranges (rounded).
    static SScriptSample FromValues(double volts, double milliamps,
                                    const SUnitConfig& unit);
};

enum class EFaultKind {
    DropReply,      // the reply is not sent
    DelayReply,     // the reply goes out delay later
    CorruptCheck,   // XOR or CRC-32 value flipped
    CorruptEnd,     // end byte not 0x5A
    CorruptAddress, // address byte of the reply changed
    SplitReply,     // the reply goes out in chunks, chunkGap apart
    Noise,          // noise bytes before or after the reply
    ResetUnit,      // the unit restarts: all channels stop, silent for resetSilence
    Silent,         // the unit does not answer (count -1: until cleared)
    HangUp,         // the line hangs up (the pty master is closed)
};

// A fault fires on requests that match address and command (-1: any),
// after skip matching requests went through normally, count times
// (-1: without end).
struct SFault {
    SFault() = default;
    explicit SFault(EFaultKind k) : kind(k) {}

    EFaultKind kind = EFaultKind::DropReply;
    int address = -1;
    int command = -1;
    int skip = 0;
    int count = 1;
    SimTime delay{0};                 // DelayReply
    std::vector<std::size_t> chunks;  // SplitReply: chunk sizes; the rest is the last chunk
    SimTime chunkGap{0};              // SplitReply
    std::vector<std::uint8_t> noise;  // Noise: bytes; empty gives 00 FF 5A 0D 0A
    bool noiseAfter = false;          // Noise: after the reply instead of before
    SimTime resetSilence{0};          // ResetUnit
};

enum class EViolationKind {
    StrayBytes,         // bytes that do not start a frame
    BadLength,          // a length byte no request has, or not the command's length
    BadEndByte,
    BadCheck,           // XOR check byte wrong
    BadMask,            // channel mask without exactly one bit set
    UnsupportedCommand, // unknown command, or one the unit's firmware does not take
    BadSampleFlag,      // sample flag not of the unit's firmware (0/1, 2/3)
    NoSuchUnit,         // a request other than a query to an address without a unit
    BadBroadcast,       // stop-all not to 0xFE, or another command to 0xFE
    TooEarly,           // sent before the previous reply ended or timed out
};

const char* ViolationName(EViolationKind kind);

struct SViolation {
    SimTime time{0};
    EViolationKind kind = EViolationKind::StrayBytes;
    std::string text;
    std::vector<std::uint8_t> bytes; // the frame or the stray bytes
};

struct SReceivedFrame {
    SimTime time{0};                 // arrival of its first byte
    std::vector<std::uint8_t> bytes; // the whole frame as received
    std::uint8_t address = 0;
    std::uint8_t command = 0;
    bool wellFormed = false;         // length, end byte and check correct
};

// What a unit's channel is doing now, for assertions.
struct SChannelState {
    std::uint8_t command = kCmdStop; // last command taken (stop when idle)
    std::uint16_t code1 = 0;
    std::uint16_t code2 = 0;
    bool working = false;
    bool disabled = false;
    double volts = 0.0;
    double milliamps = 0.0;          // charge positive, discharge negative
    double stateOfCharge = 0.0;
};

// Traffic of the line, for utilisation figures: bytes each way, and the gap
// between the end of a reply and the station's next frame.
struct SLineStatistics {
    std::uint64_t bytesIn = 0;   // from the station
    std::uint64_t bytesOut = 0;  // from the units, when released
    std::uint64_t frames = 0;
    std::uint64_t replies = 0;
    SimTime firstFrame{-1};
    SimTime lastFrame{0};
    std::uint64_t gaps = 0;      // frames that followed a complete reply
    SimTime gapTotal{0};
    SimTime gapMax{0};
    // How late the replies were handed on after their last byte was due
    // (the serving thread's wake-up; by hand, how far Advance went past).
    SimTime releaseLateTotal{0};
    SimTime releaseLateMax{0};
};

// The station's pace, for the "sent too early" test. A request times out at
// the first tick that finds its countdown at 0; since the write may fall just
// before a tick, the earliest legal next frame is countdown ticks later.
struct SStationTiming {
    SimTime tick{5000};
    int queryTicks = 60;
    int commandTicks = 300;
    int detailTicks = 900;
    int restartTicks = 500;     // after reply bytes arrived (COM; FTDI 5)
    SimTime tolerance{10000};   // scheduling slack
};

} // namespace unitsim

#pragma once
#include "records/Types.h"

// The bytes between the station and its tester units on one line. The
// station writes one request frame (CUnitRequestFrame, UnitRequestFrame.h)
// and waits for the unit's reply (judged by CUnitReplyParser,
// UnitReplyParser.h); this class holds what both sides share: the frame
// bytes, commands, time-outs, firmware thresholds and the frame check.
class CUnitProtocol {
public:
    static constexpr u8 kStartByte = 0xFF;
    static constexpr u8 kEndByte = 0x5A;
    static constexpr u8 kBroadcastAddress = 0xFE;
    static constexpr int kChannels = 8;

    // Request commands.
    static constexpr u8 kCmdQuery = 0x00;
    static constexpr u8 kCmdCCDischarge = 0x01; // also rest, with code 0
    static constexpr u8 kCmdCCCharge = 0x02;
    static constexpr u8 kCmdCVCharge = 0x04;
    static constexpr u8 kCmdStop = 0x05;
    static constexpr u8 kCmdSample = 0x06;
    static constexpr u8 kCmdStopAll = 0x07;
    static constexpr u8 kCmdCCCVCharge = 0x0B;
    static constexpr u8 kCmdCPDischarge = 0x0C;
    static constexpr u8 kCmdCPCharge = 0x0D;
    static constexpr u8 kCmdCRDischarge = 0x0E;
    static constexpr u8 kCmdCRCharge = 0x0F;
    static constexpr u8 kCmdDetailVersion = 0x2F;

    // The commands of one channel, each answered by a 3-byte acknowledgement.
    static constexpr bool IsChannelCommand(u8 command)
    {
        return command == kCmdCCDischarge || command == kCmdCCCharge || command == kCmdCVCharge ||
               command == kCmdStop || (command >= kCmdCCCVCharge && command <= kCmdCRCharge);
    }

    // Time-outs in 5 ms ticks, counted from the write of the request.
    static constexpr i32 kQueryTimeout = 60;
    static constexpr i32 kCmdTimeout = 300; // samples and channel commands
    static constexpr i32 kDetailVersionTimeout = 3 * kCmdTimeout;

    // Firmware thresholds (FirmwareVersion).
    static constexpr u32 kFwDetailVersion = 103; // detail text, flagged sample request
    static constexpr u32 kFwThreeValues = 104;   // 54-byte samples
    static constexpr u32 kFwCrc32 = 4097;        // 59-byte samples with CRC-32, flags 2/3

    // Reply lengths.
    static constexpr u32 kQueryReplyShort = 15;
    static constexpr u32 kQueryReplyLong = 19;
    static constexpr u32 kQueryReplyDetail = 25;
    static constexpr u32 kDetailVersionReply = 35;
    static constexpr u32 kDetailVersionTextLength = 30;
    static constexpr u32 kSampleReplyV1 = 38;
    static constexpr u32 kSampleReplyV2 = 54;
    static constexpr u32 kSampleReplyV3 = 59;
    static constexpr u32 kAckReply = 3;

    // The largest request frame (constant-current constant-voltage charge).
    static constexpr u32 kMaxRequestFrame = 11;

    // What is wrong with a frame, in the order it is looked for.
    enum class EFrameFault : u8 { None, StartByte, EndByte, CheckValue };

    // The unit's detail version when it reported one, else its version byte.
    static u32 FirmwareVersion(u32 detailVersion, u8 versionByte)
    {
        return detailVersion != 0 ? detailVersion : versionByte;
    }
    // 38, 54 or 59 bytes by firmware.
    static u32 SampleReplyLength(u32 firmwareVersion);

    // Little-endian fields of frames.
    static u16 ReadU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
    static u32 ReadU32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
    static void WriteU16(u8* p, u16 value)
    {
        p[0] = u8(value);
        p[1] = u8(value >> 8);
    }

    // XOR of `length` bytes.
    static u8 XorOf(const u8* data, u32 length);

    // Validates the first `length` bytes of a frame for a unit of the given
    // firmware: from 4097 on, the CRC-32 of bytes 0..L-6 against the u32 at
    // L-5; below, the XOR of bytes 1..L-3 against byte L-2 (not tested for
    // L of 3 or less); always start byte 0xFF and end byte 0x5A. Reads
    // nothing beyond `length`.
    static bool CheckFrame(const u8* frame, u32 length, u32 firmwareVersion)
    {
        return FindFrameFault(frame, length, firmwareVersion) == EFrameFault::None;
    }
    // The same rules, naming the first one that fails (start byte, end byte,
    // check value); a frame too short to hold its check value fails on it.
    static EFrameFault FindFrameFault(const u8* frame, u32 length, u32 firmwareVersion);
    static const char* FaultText(EFrameFault fault);
};

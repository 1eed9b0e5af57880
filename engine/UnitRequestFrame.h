#pragma once
#include "UnitProtocol.h"
#include "records/Types.h"

// One request frame from the station to a unit:
//   FF, address, n, command, data (n-1 bytes), XOR of address..data, 5A.
// Requests always carry the XOR byte, whatever the unit's firmware. A
// channel is addressed by the mask 1 << channel. A builder given a channel
// outside 0..7 or a command it cannot carry logs the fault and returns an
// empty frame (IsValid false, Length 0) rather than a frame to the wrong
// channel.
class CUnitRequestFrame {
public:
    // 0x00 to the probed address.
    static CUnitRequestFrame Query(u8 address);
    // 0x2F: the detail version text.
    static CUnitRequestFrame DetailVersion(u8 address);
    // 0x06, chosen by firmware: SampleV1 below 103, SampleV3 from 4097,
    // else SampleV2.
    static CUnitRequestFrame Sample(u8 address, u32 firmwareVersion, bool previousFailed);
    static CUnitRequestFrame SampleV1(u8 address);
    // data 1 when the unit's previous sample request failed, else 0
    static CUnitRequestFrame SampleV2(u8 address, bool previousFailed);
    // data 3 when the unit's previous sample request failed, else 2
    static CUnitRequestFrame SampleV3(u8 address, bool previousFailed);

    // Channel commands with one 16-bit code: mask, u16 code.
    static CUnitRequestFrame CCDischarge(u8 address, int channel, u16 code);
    static CUnitRequestFrame CCCharge(u8 address, int channel, u16 code);
    static CUnitRequestFrame CVCharge(u8 address, int channel, u16 code);
    static CUnitRequestFrame CPDischarge(u8 address, int channel, u16 code);
    static CUnitRequestFrame CPCharge(u8 address, int channel, u16 code);
    static CUnitRequestFrame CRDischarge(u8 address, int channel, u16 code);
    static CUnitRequestFrame CRCharge(u8 address, int channel, u16 code);
    // Any of the one-code commands above by its command byte (0x01, 0x02,
    // 0x04, 0x0C..0x0F), as the step coding chooses it.
    static CUnitRequestFrame ChannelCommand(u8 address, int channel, u8 command, u16 code);
    // 0x0B: mask, u16 current code, u16 voltage code.
    static CUnitRequestFrame CCCVCharge(u8 address, int channel, u16 currentCode, u16 voltageCode);
    // 0x05: mask.
    static CUnitRequestFrame Stop(u8 address, int channel);
    // 0x07 to all units (FF FE 01 07 F8 5A); no unit answers.
    static CUnitRequestFrame BroadcastStopAll();

    bool IsValid() const { return m_nLength != 0; }
    const u8* Data() const { return m_Bytes; }
    u32 Length() const { return m_nLength; }
    u8 Address() const { return m_Bytes[1]; }
    u8 Command() const { return m_Bytes[3]; }
    // Ticks the station waits for the reply (60 query, 900 detail version,
    // 300 otherwise).
    i32 Timeout() const;
    // False for the broadcast stop, which no unit answers.
    bool ExpectsReply() const { return IsValid() && Command() != CUnitProtocol::kCmdStopAll; }

    // Copies the frame to the start of `buffer`; the frame length, or 0 when
    // the frame is empty or does not fit.
    u32 CopyTo(u8* buffer, u32 capacity) const;

private:
    CUnitRequestFrame() = default;
    CUnitRequestFrame(u8 address, u8 command, const u8* data, u32 dataLength);
    static bool ChannelMask(int channel, const char* builder, u8* mask);

    u8 m_Bytes[CUnitProtocol::kMaxRequestFrame] = {};
    u32 m_nLength = 0;
};

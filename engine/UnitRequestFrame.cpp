/*
 * Builds the request frames for the units and hands them out as finished bytes. The public
 * builders choose the command byte and pack the data, channel builders turn the channel into a
 * mask first, and the private constructor lays out the frame with its length and XOR. A refused
 * request comes back as a default-constructed frame whose length is 0, and Timeout and CopyTo test
 * for that before they use the bytes.
 */
#include "UnitRequestFrame.h"

#include <cstring>

#include "records/LogFile.h"

using P = CUnitProtocol;

// Stop for address 0, channel 2 has one data byte, 04, so n is 2. The XOR runs over 00 02 05 04
// and gives 03, and the 7 bytes are FF 00 02 05 04 03 5A. The length is not checked here:
// dataLength + 6 must fit kMaxRequestFrame, and the longest frame built below, CCCVCharge, takes
// 11 bytes.
CUnitRequestFrame::CUnitRequestFrame(u8 address, u8 command, const u8* data, u32 dataLength)
{
    const u32 n = 1 + dataLength; // command and data
    m_Bytes[0] = P::kStartByte;
    m_Bytes[1] = address;
    m_Bytes[2] = u8(n);
    m_Bytes[3] = command;
    // Builders without data pass null, which memcpy must not be given even for zero bytes.
    if (dataLength != 0) std::memcpy(m_Bytes + 4, data, dataLength);
    m_Bytes[n + 3] = P::XorOf(m_Bytes + 1, n + 2);
    m_Bytes[n + 4] = P::kEndByte;
    m_nLength = n + 5;
}

// Writes the mask only when it returns true; channel 3 gives 0x08. The range test precedes the
// shift because a negative shift count is undefined.
bool CUnitRequestFrame::ChannelMask(int channel, const char* builder, u8* mask)
{
    if (channel < 0 || channel >= P::kChannels) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitRequestFrame::%s ChlID=%d out of range, frame not built!",
                                      builder, channel + 1);
        return false;
    }
    *mask = u8(1u << channel);
    return true;
}

CUnitRequestFrame CUnitRequestFrame::Query(u8 address)
{
    return CUnitRequestFrame(address, P::kCmdQuery, nullptr, 0);
}

CUnitRequestFrame CUnitRequestFrame::DetailVersion(u8 address)
{
    return CUnitRequestFrame(address, P::kCmdDetailVersion, nullptr, 0);
}

// JudgeSample derives the reply length from its own firmwareVersion argument, so both calls need
// the same value.
CUnitRequestFrame CUnitRequestFrame::Sample(u8 address, u32 firmwareVersion, bool previousFailed)
{
    if (firmwareVersion < P::kFwDetailVersion) return SampleV1(address);
    if (firmwareVersion >= P::kFwCrc32) return SampleV3(address, previousFailed);
    return SampleV2(address, previousFailed);
}

CUnitRequestFrame CUnitRequestFrame::SampleV1(u8 address)
{
    return CUnitRequestFrame(address, P::kCmdSample, nullptr, 0);
}

CUnitRequestFrame CUnitRequestFrame::SampleV2(u8 address, bool previousFailed)
{
    const u8 flag = previousFailed ? 1 : 0;
    return CUnitRequestFrame(address, P::kCmdSample, &flag, 1);
}

CUnitRequestFrame CUnitRequestFrame::SampleV3(u8 address, bool previousFailed)
{
    const u8 flag = previousFailed ? 3 : 2;
    return CUnitRequestFrame(address, P::kCmdSample, &flag, 1);
}

CUnitRequestFrame CUnitRequestFrame::ChannelCommand(u8 address, int channel, u8 command, u16 code)
{
    // Lets through only commands whose data is a mask and one code. CCCVCharge needs two codes and
    // Stop none, so their command bytes are refused here.
    switch (command) {
    case P::kCmdCCDischarge:
    case P::kCmdCCCharge:
    case P::kCmdCVCharge:
    case P::kCmdCPDischarge:
    case P::kCmdCPCharge:
    case P::kCmdCRDischarge:
    case P::kCmdCRCharge:
        break;
    default:
        CLogFile::Instance().WriteLog(LOG_ERROR,
                                      "CUnitRequestFrame::ChannelCommand UnitID=%d,ChlID=%d command 0x%02X takes no "
                                      "single code, frame not built!",
                                      address + 1, channel + 1, command);
        return CUnitRequestFrame();
    }
    u8 data[3];
    if (!ChannelMask(channel, "ChannelCommand", &data[0])) return CUnitRequestFrame();
    P::WriteU16(data + 1, code);
    return CUnitRequestFrame(address, command, data, sizeof data);
}

// This and the six wrappers below differ only in the command byte. A channel out of range is
// logged under the name ChannelCommand, not under the wrapper's.
CUnitRequestFrame CUnitRequestFrame::CCDischarge(u8 address, int channel, u16 code)
{
    return ChannelCommand(address, channel, P::kCmdCCDischarge, code);
}

CUnitRequestFrame CUnitRequestFrame::CCCharge(u8 address, int channel, u16 code)
{
    return ChannelCommand(address, channel, P::kCmdCCCharge, code);
}

CUnitRequestFrame CUnitRequestFrame::CVCharge(u8 address, int channel, u16 code)
{
    return ChannelCommand(address, channel, P::kCmdCVCharge, code);
}

CUnitRequestFrame CUnitRequestFrame::CPDischarge(u8 address, int channel, u16 code)
{
    return ChannelCommand(address, channel, P::kCmdCPDischarge, code);
}

CUnitRequestFrame CUnitRequestFrame::CPCharge(u8 address, int channel, u16 code)
{
    return ChannelCommand(address, channel, P::kCmdCPCharge, code);
}

CUnitRequestFrame CUnitRequestFrame::CRDischarge(u8 address, int channel, u16 code)
{
    return ChannelCommand(address, channel, P::kCmdCRDischarge, code);
}

CUnitRequestFrame CUnitRequestFrame::CRCharge(u8 address, int channel, u16 code)
{
    return ChannelCommand(address, channel, P::kCmdCRCharge, code);
}

CUnitRequestFrame CUnitRequestFrame::CCCVCharge(u8 address, int channel, u16 currentCode, u16 voltageCode)
{
    u8 data[5];
    if (!ChannelMask(channel, "CCCVCharge", &data[0])) return CUnitRequestFrame();
    // The current code goes first, at data + 1, and the voltage code follows at data + 3.
    P::WriteU16(data + 1, currentCode);
    P::WriteU16(data + 3, voltageCode);
    return CUnitRequestFrame(address, P::kCmdCCCVCharge, data, sizeof data);
}

CUnitRequestFrame CUnitRequestFrame::Stop(u8 address, int channel)
{
    u8 mask;
    if (!ChannelMask(channel, "Stop", &mask)) return CUnitRequestFrame();
    return CUnitRequestFrame(address, P::kCmdStop, &mask, 1);
}

CUnitRequestFrame CUnitRequestFrame::BroadcastStopAll()
{
    return CUnitRequestFrame(P::kBroadcastAddress, P::kCmdStopAll, nullptr, 0);
}

i32 CUnitRequestFrame::Timeout() const
{
    // An empty frame has only zero bytes, and 0x00 is the query command, so without this test it
    // would get the query's time.
    if (!IsValid()) return 0;
    switch (Command()) {
    case P::kCmdQuery: return P::kQueryTimeout;
    case P::kCmdDetailVersion: return P::kDetailVersionTimeout;
    default: return P::kCmdTimeout;
    }
}

u32 CUnitRequestFrame::CopyTo(u8* buffer, u32 capacity) const
{
    // All or nothing: a buffer of exactly the frame length is enough, and a smaller one is left
    // untouched.
    if (!IsValid() || capacity < m_nLength) return 0;
    std::memcpy(buffer, m_Bytes, m_nLength);
    return m_nLength;
}

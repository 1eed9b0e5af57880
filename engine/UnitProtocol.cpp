/*
 * Tells how long a sample reply is for a unit's firmware and judges a received frame from its
 * outer marker bytes inward to its check value.
 */
#include "UnitProtocol.h"

#include "records/Crc32Dll.h"

u32 CUnitProtocol::SampleReplyLength(u32 firmwareVersion)
{
    // The newest threshold has to be tested first: firmware 4097 is also above 104 and would
    // otherwise get 54 instead of 59.
    if (firmwareVersion >= kFwCrc32) return kSampleReplyV3;
    if (firmwareVersion < kFwThreeValues) return kSampleReplyV1;
    return kSampleReplyV2;
}

u8 CUnitProtocol::XorOf(const u8* data, u32 length)
{
    u8 x = 0;
    for (u32 i = 0; i < length; ++i) x ^= data[i];
    return x;
}

CUnitProtocol::EFrameFault CUnitProtocol::FindFrameFault(const u8* frame, u32 length, u32 firmwareVersion)
{
    if (length == 0 || frame[0] != kStartByte) return EFrameFault::StartByte;
    if (frame[length - 1] != kEndByte) return EFrameFault::EndByte;
    if (firmwareVersion >= kFwCrc32) {
        // start byte, CRC-32 over everything before it, end byte
        if (length < 6) return EFrameFault::CheckValue;
        // For 59 bytes the CRC covers bytes 0 to 53 and is read from 54 to 57.
        if (CCrc32Dll::Instance().CalcCrc32(frame, length - 5) != ReadU32(frame + length - 5))
            return EFrameFault::CheckValue;
    } else if (length > 3) {
        // A 15-byte frame XORs bytes 1 to 12 against byte 13; the start byte stays out.
        if (XorOf(frame + 1, length - 3) != frame[length - 2]) return EFrameFault::CheckValue;
    }
    return EFrameFault::None;
}

const char* CUnitProtocol::FaultText(EFrameFault fault)
{
    switch (fault) {
    case EFrameFault::None: return "no fault";
    case EFrameFault::StartByte: return "bad start byte";
    case EFrameFault::EndByte: return "bad end byte";
    case EFrameFault::CheckValue: return "bad check value";
    }
    return "unknown fault";
}

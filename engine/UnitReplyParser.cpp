/*
 * Decides from the bytes received so far whether the reply to a request is whole, still arriving
 * or wrong, and turns a whole one into a record. Each judge first compares the length with the
 * shortest form it accepts; all but JudgeAck then look at the start byte, the address and the
 * check bytes. Accepted bytes are copied into a packed struct picked by reply length, and its
 * fields move on to the record. Nothing is kept between calls, so the caller passes the reply from
 * its first byte each time.
 */
#include "UnitReplyParser.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "records/LogFile.h"

using P = CUnitProtocol;

namespace {

static_assert(std::endian::native == std::endian::little, "reply layouts are read in place");

// The replies as the units send them, byte for byte.
#pragma pack(push, 1)
struct st_QueryReply15 {
    u8 byStart;
    u8 byAddress;
    u8 byVersion;
    // Sixteen bits of mA end at 65535, about 65.5 A; the two longer query layouts carry this range
    // in 32 bits.
    u16 wCurRange;  // mA
    u16 wVoltRange; // V
    u8 reserved[6];
    u8 byXor;
    u8 byEnd;
};
struct st_QueryReply19 {
    u8 byStart;
    u8 byAddress;
    u8 byVersion;
    u32 nCurRange;  // mA
    u32 nVoltRange; // V
    u8 reserved[6];
    u8 byXor;
    u8 byEnd;
};
struct st_QueryReply25 {
    u8 byStart;
    u8 byAddress;
    u32 nDetailVersion;
    u8 bySecondRange;
    u32 nCurRange;   // mA
    u32 nVoltRange;  // V
    // Only 16 bits, unlike nCurRange above; ReadQuery widens it into the 32-bit field of the
    // record.
    u16 wCurRange2;  // mA
    u8 reserved[6];
    u8 byXor;
    u8 byEnd;
};
struct st_DetailVersionReply {
    u8 byStart;
    u8 byAddress;
    u8 reserved;
    char szText[P::kDetailVersionTextLength]; // not terminated
    u8 byXor;
    u8 byEnd;
};
struct st_SampleChl2 {
    i16 nCurCode;
    i16 nVoltCode;
};
struct st_SampleChl3 {
    i16 nCurCode;
    i16 nVoltCode;
    i16 nCurCode2;
};
struct st_SampleReply38 {
    u8 byStart;
    u8 byAddress;
    u8 byWorkMask;
    u8 byDisableMask;
    st_SampleChl2 chl[P::kChannels];
    u8 byXor;
    u8 byEnd;
};
struct st_SampleReply54 {
    u8 byStart;
    u8 byAddress;
    u8 byWorkMask;
    u8 byDisableMask;
    st_SampleChl3 chl[P::kChannels];
    u8 byXor;
    u8 byEnd;
};
// The two reserved bytes move the masks to offsets 4 and 5, and a 32-bit CRC stands where the
// shorter layouts have one XOR byte: 6 + 8 * 6 + 4 + 1 = 59.
struct st_SampleReply59 {
    u8 byStart;
    u8 byAddress;
    u8 reserved[2];
    u8 byWorkMask;
    u8 byDisableMask;
    st_SampleChl3 chl[P::kChannels];
    u32 nCrc;
    u8 byEnd;
};
#pragma pack(pop)

static_assert(sizeof(st_QueryReply15) == P::kQueryReplyShort);
static_assert(offsetof(st_QueryReply15, wCurRange) == 3 && offsetof(st_QueryReply15, wVoltRange) == 5);
static_assert(offsetof(st_QueryReply15, byXor) == 13);
static_assert(sizeof(st_QueryReply19) == P::kQueryReplyLong);
static_assert(offsetof(st_QueryReply19, nCurRange) == 3 && offsetof(st_QueryReply19, nVoltRange) == 7);
static_assert(offsetof(st_QueryReply19, byXor) == 17);
static_assert(sizeof(st_QueryReply25) == P::kQueryReplyDetail);
static_assert(offsetof(st_QueryReply25, nDetailVersion) == 2 && offsetof(st_QueryReply25, bySecondRange) == 6);
static_assert(offsetof(st_QueryReply25, nCurRange) == 7 && offsetof(st_QueryReply25, nVoltRange) == 11);
static_assert(offsetof(st_QueryReply25, wCurRange2) == 15 && offsetof(st_QueryReply25, byXor) == 23);
static_assert(sizeof(st_DetailVersionReply) == P::kDetailVersionReply);
static_assert(offsetof(st_DetailVersionReply, szText) == 3 && offsetof(st_DetailVersionReply, byXor) == 33);
static_assert(sizeof(st_SampleReply38) == P::kSampleReplyV1);
static_assert(offsetof(st_SampleReply38, chl) == 4 && offsetof(st_SampleReply38, byXor) == 36);
static_assert(sizeof(st_SampleReply54) == P::kSampleReplyV2);
static_assert(offsetof(st_SampleReply54, chl) == 4 && offsetof(st_SampleReply54, byXor) == 52);
static_assert(sizeof(st_SampleReply59) == P::kSampleReplyV3);
static_assert(offsetof(st_SampleReply59, byWorkMask) == 4 && offsetof(st_SampleReply59, chl) == 6);
static_assert(offsetof(st_SampleReply59, nCrc) == 54 && offsetof(st_SampleReply59, byEnd) == 58);

// Copies the first sizeof(T) bytes of a reply known to be at least that long.
template <typename T>
T ReadLayout(const u8* reply)
{
    // The buffer promises no alignment for T, so the bytes are copied into a local instead of
    // being read through a cast pointer.
    T layout;
    std::memcpy(&layout, reply, sizeof layout);
    return layout;
}

// Reads a sample layout of two or three codes per channel.
template <typename Layout>
void ReadSample(const u8* reply, st_UnitSample* sample)
{
    const auto r = ReadLayout<Layout>(reply);
    sample->byLayout = u8(sizeof(Layout));
    sample->byAddress = r.byAddress;
    sample->byWorkMask = r.byWorkMask;
    sample->byDisableMask = r.byDisableMask;
    for (int k = 0; k < P::kChannels; ++k) {
        sample->nCurCode[k] = r.chl[k].nCurCode;
        sample->nVoltCode[k] = r.chl[k].nVoltCode;
        // Settled at compile time by the channel size, 4 or 6 bytes. A plain if would not compile
        // for st_SampleReply38, whose channels have no nCurCode2.
        if constexpr (sizeof(r.chl[k]) == sizeof(st_SampleChl3))
            sample->nCurCode2[k] = r.chl[k].nCurCode2;
        else
            sample->nCurCode2[k] = 0;
    }
}

// One line per rejected reply: which request, which unit (counted from 1),
// how many bytes, and why.
EReplyStatus Reject(const char* method, u8 address, u32 length, const char* reason)
{
    CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitReplyParser::%s UnitID=%d len=%u %s!", method, address + 1,
                                  length, reason);
    return EReplyStatus::Bad;
}

EReplyStatus RejectFault(const char* method, u8 address, u32 length, P::EFrameFault fault)
{
    return Reject(method, address, length, P::FaultText(fault));
}

EReplyStatus RejectAddress(const char* method, u8 address, u32 length, u8 received)
{
    // Both numbers count from 1: a request to address 4 answered with address byte 5 is logged as
    // UnitID=5 answered by UnitID=6.
    CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitReplyParser::%s UnitID=%d len=%u answered by UnitID=%d!", method,
                                  address + 1, length, received + 1);
    return EReplyStatus::Bad;
}

// Not whole yet: wait, or at the time-out reject what came (a plain time-out
// when nothing came).
EReplyStatus Incomplete(const char* method, u8 address, u32 length, bool timedOut)
{
    if (!timedOut) return EReplyStatus::NeedMore;
    if (length == 0) return EReplyStatus::Bad;
    return Reject(method, address, length, "short frame");
}

// Expects a reply that has passed its check, of 15, 19 or at least 25 bytes. The length alone
// picks the layout, and any length other than 19 and 25 falls through to the 15-byte one.
void ReadQuery(const u8* reply, u32 length, st_UnitQueryInfo* info)
{
    // Filled from its defaults and assigned as a whole at the end, so fields the layout lacks come
    // out as 0 and no value of an earlier query survives in the caller's record.
    st_UnitQueryInfo out;
    if (length == P::kQueryReplyLong) {
        const auto r = ReadLayout<st_QueryReply19>(reply);
        out.byLayout = u8(P::kQueryReplyLong);
        out.byAddress = r.byAddress;
        out.byVersion = r.byVersion;
        out.nCurRange = r.nCurRange;
        out.nVoltRange = r.nVoltRange;
    } else if (length == P::kQueryReplyDetail) {
        const auto r = ReadLayout<st_QueryReply25>(reply);
        out.byLayout = u8(P::kQueryReplyDetail);
        out.byAddress = r.byAddress;
        out.nDetailVersion = r.nDetailVersion;
        out.bySecondRange = r.bySecondRange;
        out.nCurRange = r.nCurRange;
        out.nVoltRange = r.nVoltRange;
        out.nCurRange2 = r.wCurRange2;
    } else {
        // exactly 15, or more than 25
        const auto r = ReadLayout<st_QueryReply15>(reply);
        // Names the struct used, not the bytes received: a valid reply of 30 bytes also gives 15
        // here.
        out.byLayout = u8(P::kQueryReplyShort);
        out.byAddress = r.byAddress;
        out.byVersion = r.byVersion;
        out.nCurRange = r.wCurRange;
        out.nVoltRange = r.wVoltRange;
    }
    if (info) *info = out;
}

} // namespace

// No field read here announces the layout, so the check is tried at each length where a reply
// could end. A 25-byte reply arriving in pieces of 15, 4 and 6 bytes normally fails the check at
// 15 and again at 19, gets NeedMore both times, and is read at 25.
EReplyStatus CUnitReplyParser::JudgeQuery(const u8* reply, u32 length, u8 probedAddress, st_UnitQueryInfo* info,
                                          bool timedOut)
{
    static const char kMethod[] = "JudgeQuery";
    // Has to come before reply[0] and reply[1] are touched, since fewer than two bytes may be
    // there. It also means that a wrong start byte is not noticed below 15 bytes: such a reply
    // waits, and at the time-out is logged as a short frame.
    if (length < P::kQueryReplyShort) return Incomplete(kMethod, probedAddress, length, timedOut);
    // Every layout starts with the start byte and the address, so a wrong
    // one here cannot be mended by more bytes.
    if (reply[0] != P::kStartByte) return RejectFault(kMethod, probedAddress, length, P::EFrameFault::StartByte);
    if (reply[1] != probedAddress) return RejectAddress(kMethod, probedAddress, length, reply[1]);

    // Query replies always carry the XOR byte, whatever the firmware.
    const u32 xorFirmware = P::kFwThreeValues;
    if (length < P::kQueryReplyDetail) {
        if (length == P::kQueryReplyShort || length == P::kQueryReplyLong) {
            const P::EFrameFault fault = P::FindFrameFault(reply, length, xorFirmware);
            if (fault == P::EFrameFault::None) {
                ReadQuery(reply, length, info);
                return EReplyStatus::Complete;
            }
            // Maybe the head of a longer reply that is still arriving.
            if (timedOut) return RejectFault(kMethod, probedAddress, length, fault);
            return EReplyStatus::NeedMore;
        }
        // 16 to 18 or 20 to 24 bytes match no layout, so there is nothing to check yet.
        return Incomplete(kMethod, probedAddress, length, timedOut);
    }
    // From 25 bytes on there is no further form to wait for, so a failed check is final even
    // before the time-out.
    const P::EFrameFault fault = P::FindFrameFault(reply, length, xorFirmware);
    if (fault != P::EFrameFault::None) return RejectFault(kMethod, probedAddress, length, fault);
    ReadQuery(reply, length, info);
    return EReplyStatus::Complete;
}

EReplyStatus CUnitReplyParser::JudgeDetailVersion(const u8* reply, u32 length, u8 address,
                                                  st_UnitDetailVersion* version, bool timedOut)
{
    static const char kMethod[] = "JudgeDetailVersion";
    if (length < P::kDetailVersionReply) return Incomplete(kMethod, address, length, timedOut);
    // Found once but tested in two steps, which sets the reason that is logged: a wrong start byte
    // first, then a foreign address, then the remaining faults. A reply with both another address
    // and a bad XOR byte is therefore logged as answered by the other unit.
    const P::EFrameFault fault = P::FindFrameFault(reply, length, P::kFwThreeValues);
    if (fault == P::EFrameFault::StartByte) return RejectFault(kMethod, address, length, fault);
    if (reply[1] != address) return RejectAddress(kMethod, address, length, reply[1]);
    if (fault != P::EFrameFault::None) return RejectFault(kMethod, address, length, fault);
    if (version) {
        const auto r = ReadLayout<st_DetailVersionReply>(reply);
        version->byAddress = r.byAddress;
        std::memcpy(version->szText, r.szText, sizeof r.szText);
        // The text fills indexes 0 to 29; the terminator takes index 30, the extra element of the
        // record's array.
        version->szText[sizeof r.szText] = '\0';
    }
    return EReplyStatus::Complete;
}

EReplyStatus CUnitReplyParser::JudgeSample(const u8* reply, u32 length, u8 address, u32 firmwareVersion,
                                           st_UnitSample* sample, bool timedOut)
{
    static const char kMethod[] = "JudgeSample";
    // The firmware fixes the length beforehand, so unlike JudgeQuery no other form is tried. If 54
    // bytes are expected and only 38 come, the result is NeedMore until the time-out and then a
    // short frame.
    const u32 expected = P::SampleReplyLength(firmwareVersion);
    if (length < expected) return Incomplete(kMethod, address, length, timedOut);
    // Bytes beyond the expected length are not part of the reply.
    const P::EFrameFault fault = P::FindFrameFault(reply, expected, firmwareVersion);
    if (fault == P::EFrameFault::StartByte) return RejectFault(kMethod, address, length, fault);
    if (reply[1] != address) return RejectAddress(kMethod, address, length, reply[1]);
    if (fault != P::EFrameFault::None) return RejectFault(kMethod, address, length, fault);
    // Tested after all checks, so a caller without a record still gets the full verdict.
    if (!sample) return EReplyStatus::Complete;

    st_UnitSample out;
    // Any length other than the first two is read as the 59-byte layout; a further length from
    // SampleReplyLength needs its own branch here.
    if (expected == P::kSampleReplyV1)
        ReadSample<st_SampleReply38>(reply, &out);
    else if (expected == P::kSampleReplyV2)
        ReadSample<st_SampleReply54>(reply, &out);
    else
        ReadSample<st_SampleReply59>(reply, &out);
    *sample = out;
    return EReplyStatus::Complete;
}

EReplyStatus CUnitReplyParser::JudgeAck(u32 length, u8 address, bool timedOut)
{
    // The address serves only the log line: 1 or 2 bytes at the time-out are logged as a short
    // frame for that unit.
    if (length < P::kAckReply) return Incomplete("JudgeAck", address, length, timedOut);
    return EReplyStatus::Complete;
}

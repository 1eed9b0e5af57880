// Feeds arbitrary bytes to every reply judge, as a unit (or line noise) may
// send them, and checks what a judge promises about a reply it accepts.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/UnitReplyParser.h"
#include "engine/UnitRequestFrame.h"
#include "records/Crc32Dll.h"

namespace {

using P = CUnitProtocol;

// Firmware generations and their edges; the last entry takes the raw value.
constexpr u32 kFirmware[] = {0, 0x66, 103, 104, 0x68, 4096, 4097, 0x2000};

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

void JudgeQueryPrefixes(const u8* reply, u32 length, u8 address, bool timedOut)
{
    // Bytes arrive in pieces: every prefix is judged, as the engine does.
    for (u32 n = 0; n <= length; ++n) {
        st_UnitQueryInfo info;
        const EReplyStatus status = CUnitReplyParser::JudgeQuery(reply, n, address, &info, timedOut && n == length);
        if (status == EReplyStatus::Complete) {
            Require(info.byLayout == 15 || info.byLayout == 19 || info.byLayout == 25, "query layout");
            Require(info.byAddress == address, "query address");
            Require(P::CheckFrame(reply, n, P::kFwThreeValues), "query check");
            return;
        }
        if (status == EReplyStatus::Bad) return;
    }
}

void JudgeSample(const u8* reply, u32 length, u8 address, u32 firmware, bool timedOut)
{
    st_UnitSample sample;
    if (CUnitReplyParser::JudgeSample(reply, length, address, firmware, &sample, timedOut) == EReplyStatus::Complete) {
        Require(sample.byLayout == P::SampleReplyLength(firmware), "sample layout");
        Require(sample.byAddress == address, "sample address");
        Require(P::CheckFrame(reply, sample.byLayout, firmware), "sample check");
    }
}

void JudgeDetailVersion(const u8* reply, u32 length, u8 address, bool timedOut)
{
    st_UnitDetailVersion version;
    if (CUnitReplyParser::JudgeDetailVersion(reply, length, address, &version, timedOut) == EReplyStatus::Complete) {
        Require(version.byAddress == address, "detail version address");
        Require(std::memchr(version.szText, 0, sizeof version.szText) != nullptr, "detail version text ends");
    }
}

// A request frame built from the same bytes always passes the frame check.
void BuildRequest(u8 address, u8 channel, u8 command, u16 code)
{
    const CUnitRequestFrame frame = command == P::kCmdCCCVCharge
                                        ? CUnitRequestFrame::CCCVCharge(address, channel % 9, code, u16(~code))
                                        : CUnitRequestFrame::ChannelCommand(address, channel % 9, command, code);
    if (frame.IsValid()) Require(P::CheckFrame(frame.Data(), frame.Length(), 0), "request frame check");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!CCrc32Dll::Instance().Load()) {
        std::fprintf(stderr, "the CRC-32 library is missing beside the fuzzer\n");
        std::abort();
    }
    return 0;
}

// Input: selector, address, four firmware bytes, then the reply.
extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    if (size < 6) return 0;
    const u8 selector = data[0];
    const u8 address = data[1];
    const u32 rawFirmware = P::ReadU32(data + 2);
    const u8* reply = data + 6;
    const u32 length = u32(size - 6);

    const bool timedOut = (selector & 0x80) != 0;
    const size_t pick = (selector >> 2) % (sizeof kFirmware / sizeof kFirmware[0]);
    const u32 firmware = pick + 1 == sizeof kFirmware / sizeof kFirmware[0] ? rawFirmware : kFirmware[pick];

    switch (selector & 3) {
    case 0: JudgeQueryPrefixes(reply, length, address, timedOut); break;
    case 1: JudgeSample(reply, length, address, firmware, timedOut); break;
    case 2: JudgeDetailVersion(reply, length, address, timedOut); break;
    default:
        CUnitReplyParser::JudgeAck(length, address, timedOut);
        P::CheckFrame(reply, length, firmware);
        BuildRequest(address, data[2], data[3], u16(data[4] | data[5] << 8));
        break;
    }
    return 0;
}

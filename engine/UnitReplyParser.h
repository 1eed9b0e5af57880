#pragma once
#include "UnitProtocol.h"
#include "records/Types.h"

// Where a reply stands after the bytes received so far.
enum class EReplyStatus : u8 {
    NeedMore, // not complete yet: wait for more bytes or the time-out
    Complete, // a whole valid reply; the record is filled
    Bad,      // rejected (logged); more bytes cannot make it valid
};

// A unit as its query reply describes it.
struct st_UnitQueryInfo {
    u8 byLayout = 0;        // 15, 19 or 25: the reply layout it was read with
    u8 byAddress = 0;
    u8 byVersion = 0;       // version byte; 0 in the 25-byte layout
    u8 bySecondRange = 0;   // 25-byte layout only
    u32 nDetailVersion = 0; // 25-byte layout only
    u32 nCurRange = 0;      // mA
    u32 nVoltRange = 0;     // V
    u32 nCurRange2 = 0;     // mA, 25-byte layout only

    u32 FirmwareVersion() const { return CUnitProtocol::FirmwareVersion(nDetailVersion, byVersion); }
};

// The answer to the detail version request.
struct st_UnitDetailVersion {
    u8 byAddress = 0;
    char szText[CUnitProtocol::kDetailVersionTextLength + 1] = {}; // always terminated
};

// One sample of a unit's eight channels, codes on the full scale of 16128.
struct st_UnitSample {
    u8 byLayout = 0;      // 38, 54 or 59
    u8 byAddress = 0;
    u8 byWorkMask = 0;    // bit 0x80 >> k: channel k is working
    u8 byDisableMask = 0; // bit 1 << k: channel k is disabled
    i16 nCurCode[CUnitProtocol::kChannels] = {};
    i16 nVoltCode[CUnitProtocol::kChannels] = {};
    i16 nCurCode2[CUnitProtocol::kChannels] = {}; // second current range; 0 in 38-byte samples
};

// Judges the bytes received so far for the outstanding request and reads
// the reply once it is whole. Every judge takes arbitrary bytes and reads
// none beyond `length`. Call it after every read that appended bytes; call
// it once more with `timedOut` true when the request times out, so that a
// partial reply is rejected with its reason (nothing received at all is a
// plain time-out and is not logged). A rejection writes one debug-log line
// naming the reason; `NeedMore` and `Complete` write none. The record is
// written only on `Complete` and may be null.
class CUnitReplyParser {
public:
    // Query reply (0x00) from the probed address: whole at exactly 15 or 19
    // bytes when that form checks, else at 25 bytes or more (25: the detail
    // layout; longer: the 15-byte layout with the check over all bytes). A
    // 15- or 19-byte candidate that does not check waits for the longer
    // forms; one that starts wrongly or names another address is bad at
    // once.
    static EReplyStatus JudgeQuery(const u8* reply, u32 length, u8 probedAddress, st_UnitQueryInfo* info,
                                   bool timedOut = false);

    // Detail version reply (0x2F): whole at 35 bytes or more, checked with
    // the XOR rule over all bytes received.
    static EReplyStatus JudgeDetailVersion(const u8* reply, u32 length, u8 address, st_UnitDetailVersion* version,
                                           bool timedOut = false);

    // Sample reply (0x06): whole at 38, 54 or 59 bytes by firmware; checked
    // and read over exactly that length (bytes beyond it are ignored).
    static EReplyStatus JudgeSample(const u8* reply, u32 length, u8 address, u32 firmwareVersion,
                                    st_UnitSample* sample, bool timedOut = false);

    // Acknowledgement of a channel command: any 3 bytes or more; their
    // content is not examined.
    static EReplyStatus JudgeAck(u32 length, u8 address, bool timedOut = false);
};

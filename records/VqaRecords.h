#pragma once
// The test data file (".vqa"): a 2048-byte header, the channel block, the
// test block, the step table, then the records of the test, appended while it
// runs. Layouts are byte-exact little-endian images of the file: text fields
// hold GBK bytes, paths sit in 260-byte fields.
#include <cstddef>
#include <string>

#include "Types.h"

#pragma pack(push, 1)

// One offset/length pair of the header.
struct st_VqaPair {
    u32 nOffset;
    u32 nLength;
};
static_assert(sizeof(st_VqaPair) == 8);

struct st_VqaHead {
    char szMagic[6];       // "HALVIK", no terminator
    char szDate[8];        // YYYYMMDD of the header write, no terminator
    u16 nVersion;          // 2, 3, 4, 5, 6 or 8
    st_VqaPair pairs[8];   // 0 channel block, 1 test block, 4 step table, 6 records; 2, 3, 5, 7 zero
    u8 reserved80[1968];   // version extras (see the Vqa head field offsets below), else zero
};
static_assert(sizeof(st_VqaHead) == 2048);
static_assert(offsetof(st_VqaHead, nVersion) == 14);
static_assert(offsetof(st_VqaHead, pairs) == 16);
static_assert(offsetof(st_VqaHead, reserved80) == 80);

struct st_ChlInfo {
    u16 nChannel;        // 1 to 8
    u16 nComUnit;        // COM number x 100 + unit address + 1
    u16 nMarker;         // 0x6501
    u8 reserved[16];
    u32 nCurMultiplier;  // 10000 below 10 mA, 1000 below 100 mA, 100 below 1000 mA, else 10
    u32 nCurRange;
    u32 nCurRange2;
    u32 nVolRange;
    u32 nVolRange2;
};
static_assert(sizeof(st_ChlInfo) == 42);
static_assert(offsetof(st_ChlInfo, nCurMultiplier) == 22);
static_assert(offsetof(st_ChlInfo, nVolRange2) == 38);

struct st_TestInfo {
    u8 byComNo;
    u8 byUnit;           // address + 1
    u8 byChannel;        // 1 to 8
    u32 nOne;            // 1
    u32 nZero;           // 0
    i32 nVolUpper;       // 0.1 mV
    i32 nVolLower;       // 0.1 mV
    i32 nCurLimit;       // mA x multiplier
    i32 nCurLimitNeg;    // the same, negated
    u16 nReserved;
    u16 nVolInterval;    // 0 when that record condition is off
    u16 nCurInterval;
    u16 nTimeInterval;   // seconds
    u8 byStartStep;
    char szStartTime[40];  // "%04d.%02d.%02d %02d:%02d:%02d"
    char szCreator[15];
    char szBatchNo[20];
    char szRemark[100];
};
static_assert(sizeof(st_TestInfo) == 211);
static_assert(offsetof(st_TestInfo, nOne) == 3);
static_assert(offsetof(st_TestInfo, nVolUpper) == 11);
static_assert(offsetof(st_TestInfo, nReserved) == 27);
static_assert(offsetof(st_TestInfo, byStartStep) == 35);
static_assert(offsetof(st_TestInfo, szStartTime) == 36);
static_assert(offsetof(st_TestInfo, szCreator) == 76);
static_assert(offsetof(st_TestInfo, szBatchNo) == 91);
static_assert(offsetof(st_TestInfo, szRemark) == 111);

struct st_StepInfoVer1 {
    u8 byEntry;          // 1, 2, 3 ... over all entries
    u8 byType;           // step type, or 0xFE for the extra entry of a CP/CR step
    u32 nValue[5];
};
static_assert(sizeof(st_StepInfoVer1) == 22);
static_assert(offsetof(st_StepInfoVer1, nValue) == 2);

// A 59-byte record (versions 5 to 8): a data record (kind 0) or a log record
// (kind 0xFF, the event code in nStepTime, the event time in nCapacity).
struct st_VqaData {
    u8 byKind;
    u32 nRecordIndex;
    u32 nCycle;
    u8 byStep;
    u8 byStepType;
    u32 nStepTime;
    i32 nVoltage;        // 0.1 mV
    i32 nCurrent;        // mA x multiplier
    u8 reserved[8];
    i64 nCapacity;
    i64 nEnergy;
    i64 nTime;           // seconds since 1970 UTC
    u32 nCrc;
};
static_assert(sizeof(st_VqaData) == 59);
static_assert(offsetof(st_VqaData, nStepTime) == 11);
static_assert(offsetof(st_VqaData, nVoltage) == 15);
static_assert(offsetof(st_VqaData, reserved) == 23);
static_assert(offsetof(st_VqaData, nCapacity) == 31);
static_assert(offsetof(st_VqaData, nEnergy) == 39);
static_assert(offsetof(st_VqaData, nTime) == 47);
static_assert(offsetof(st_VqaData, nCrc) == 55);

// A 43-byte record of versions 3 and 4: bytes 0 to 38 of st_VqaData, then the CRC.
struct st_VqaDataV3 {
    u8 bytes[39];
    u32 nCrc;
};
static_assert(sizeof(st_VqaDataV3) == 43);

// A 39-byte record of version 2: bytes 0 to 38 of st_VqaData, no CRC.
struct st_VqaDataV2 {
    u8 bytes[39];
};
static_assert(sizeof(st_VqaDataV2) == 39);

#pragma pack(pop)

namespace Vqa {

constexpr u32 kHeadSize = 2048;
constexpr char kMagic[6] = {'H', 'A', 'L', 'V', 'I', 'K'};
// Bytes shared by every record layout: kind to capacity.
constexpr u32 kCommonRecordBytes = 39;
constexpr u8 kDataRecord = 0;
constexpr u8 kLogRecord = 0xFF;
constexpr u8 kExtraStepEntry = 0xFE;

// Fixed places of the blocks; every writer of every version uses them.
constexpr u32 kChlInfoOffset = 2048;
constexpr u32 kTestInfoOffset = kChlInfoOffset + sizeof(st_ChlInfo);    // 2090
constexpr u32 kStepInfoOffset = kTestInfoOffset + sizeof(st_TestInfo);  // 2301
// Header pairs by index.
constexpr int kPairChlInfo = 0, kPairTestInfo = 1, kPairStepInfo = 4, kPairReserved5 = 5, kPairData = 6;
// Version extras of the header.
constexpr u32 kV6SpecCapOffset = 80;
constexpr u32 kV8Text1Offset = 80;
constexpr u32 kV8Text2Offset = 112;
constexpr u32 kV8TextField = 32;
constexpr u32 kV8TextMax = 30;
constexpr u32 kV8SpecCapOffset = 144;
// The most step-table entries a header may announce: a writer that never
// created a file uses 320, a real program needs at most 128.
constexpr u32 kMaxStepEntries = 320;

// How the records of one version are laid out.
struct Layout {
    u32 nRecordSize;
    u32 nCrcOffset;
    bool bHasCrc;
};
constexpr Layout kLayoutV2{39, 0, false};
constexpr Layout kLayoutV3{43, 39, true};
constexpr Layout kLayoutV5{59, 55, true};

bool IsKnownVersion(u16 version);
// The record layout a version's files hold (a known version expected).
const Layout& LayoutOfVersion(u16 version);

// Checks a header read from a file: magic, a known version, the fixed block
// pairs, a step table of whole entries and the data offset right after it.
// Returns null when it can be used, else why not.
const char* HeadFault(const st_VqaHead& head);

// The file offset of the first record that a header names.
inline u64 DataOffset(const st_VqaHead& head) { return head.pairs[kPairData].nOffset; }

// True when a record (in `layout`) carries a sound CRC; always true for
// layouts without one.
bool IsRecordSound(const void* record, const Layout& layout);

// Widening for reading: bytes 0 to 38 are copied, 39 to 54 zeroed, and the
// old CRC (if any) moves unchanged to offset 55.
void WidenRecord(const st_VqaDataV3& from, st_VqaData& to);
void WidenRecord(const st_VqaDataV2& from, st_VqaData& to);
// Narrowing for appending to an older file: bytes 0 to 38, CRC computed afresh.
void NarrowRecord(const st_VqaData& from, st_VqaDataV3& to);
void NarrowRecord(const st_VqaData& from, st_VqaDataV2& to);

} // namespace Vqa

// Today's local date as "YYYYMMDD".
std::string GetTodayText();

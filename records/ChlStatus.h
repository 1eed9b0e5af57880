#pragma once
#include <cstddef>

#include "Types.h"

// The saved state of one channel as the unit status files hold it, so that a
// running test goes on after a crash or a power cut. Little-endian, byte for
// byte as on file; the file writer fills the size, version, stamp and CRC.
struct st_ChlStatus {
    static constexpr u32 kVersion = 0x1001;

    u32 nSize = 0;     // 264
    u32 nVersion = 0;  // kVersion
    u64 nStamp = 0;    // seconds since 1970 at the save plus the save counter
    u32 nUnit = 0;     // unit bus address
    u32 nChl = 0;      // channel index 0-7
    u8 bStartRequest = 0;
    u8 bFinished = 0;
    u8 bProtectStop = 0;
    u8 bUserStop = 0;
    u8 bRunning = 0;
    u8 bNeedResume = 0;
    u8 bTimeGap = 0;
    u8 byReserved0 = 0;
    i32 nWorkingStepID = 0;
    u32 nReserved1 = 0;
    u64 nStepTime = 0; // seconds; only the lower 32 bits are used
    u32 nRecordIndex = 0;
    u32 nReserved2 = 0;
    i64 nCapacity = 0;
    u32 nCycleCount = 0;
    u32 nCycleStack[20] = {}; // ten (cycle step number, pass counter) pairs from the bottom
    u32 nReserved3 = 0;
    u64 nStopTime = 0;
    i64 nEnergy = 0;
    u32 nTestTime = 0; // lower 32 bits of the test time
    u32 nStepCount = 0;
    u32 nReserved4 = 0;
    u32 nCrc32 = 0; // over the whole record with this field 0
    // The 3.6 V and 3.4 V capture points of the working step.
    u32 nBest36 = 0;
    u32 nTime36 = 0;
    i64 nCap36 = 0;
    u32 nBest34 = 0;
    u32 nTime34 = 0;
    i64 nCap34 = 0;
    // The test's start, seconds since 1970: the instant its start time text
    // names, which the text alone leaves open in the hour that repeats when
    // daylight saving ends. 0 when not known (records of earlier stations).
    i64 nTestStart = 0;
    u8 byReserved5[40] = {};
};
static_assert(sizeof(st_ChlStatus) == 264);
static_assert(offsetof(st_ChlStatus, nStamp) == 8 && offsetof(st_ChlStatus, nUnit) == 16);
static_assert(offsetof(st_ChlStatus, bStartRequest) == 24 && offsetof(st_ChlStatus, bTimeGap) == 30);
static_assert(offsetof(st_ChlStatus, nWorkingStepID) == 32 && offsetof(st_ChlStatus, nStepTime) == 40);
static_assert(offsetof(st_ChlStatus, nRecordIndex) == 48 && offsetof(st_ChlStatus, nCapacity) == 56);
static_assert(offsetof(st_ChlStatus, nCycleCount) == 64 && offsetof(st_ChlStatus, nCycleStack) == 68);
static_assert(offsetof(st_ChlStatus, nReserved3) == 148 && offsetof(st_ChlStatus, nStopTime) == 152);
static_assert(offsetof(st_ChlStatus, nEnergy) == 160 && offsetof(st_ChlStatus, nTestTime) == 168);
static_assert(offsetof(st_ChlStatus, nStepCount) == 172 && offsetof(st_ChlStatus, nCrc32) == 180);
static_assert(offsetof(st_ChlStatus, nBest36) == 184 && offsetof(st_ChlStatus, nCap36) == 192);
static_assert(offsetof(st_ChlStatus, nBest34) == 200 && offsetof(st_ChlStatus, nCap34) == 208);
static_assert(offsetof(st_ChlStatus, nTestStart) == 216 && offsetof(st_ChlStatus, byReserved5) == 224);

// The record of earlier stations: the channel fields up to offset 179 as in
// st_ChlStatus, then its CRC as the last field.
struct st_ChlStatusOld {
    static constexpr u32 kVersion = 0x1000;

    u32 nSize = 0; // 184
    u32 nVersion = 0;
    u64 nStamp = 0;
    u32 nUnit = 0;
    u32 nChl = 0;
    u8 byChannel[156] = {}; // offsets 24-179 of st_ChlStatus
    u32 nCrc32 = 0;
};
static_assert(sizeof(st_ChlStatusOld) == 184);
static_assert(offsetof(st_ChlStatusOld, byChannel) == offsetof(st_ChlStatus, bStartRequest));
static_assert(offsetof(st_ChlStatusOld, nCrc32) == offsetof(st_ChlStatus, nCrc32));

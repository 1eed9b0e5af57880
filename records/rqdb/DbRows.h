#pragma once
// The rows a station hands the database library: packed little-endian byte
// records (no alignment gaps); texts are NUL-padded GBK fields.
#include <cstddef>

#include "records/Types.h"

#pragma pack(push, 1)

// One row of "HV_IndexFile" per test.
struct st_DbIndexRow {
    u32 nDevice;           // the line's COM number
    u8 byUnit;             // bus address + 1
    u8 byChannel;          // channel index + 1
    char szBatchNo[255];
    char szJobFile[255];   // the step-program file the test came from
    i64 tStart;            // seconds since 1970
    u32 nParam[3];         // 0
    char szText1[255];     // "unknown"
    char szText2[255];     // "unknown"
};
static_assert(sizeof(st_DbIndexRow) == 1046);
static_assert(offsetof(st_DbIndexRow, szJobFile) == 261 && offsetof(st_DbIndexRow, tStart) == 516);
static_assert(offsetof(st_DbIndexRow, nParam) == 524 && offsetof(st_DbIndexRow, szText1) == 536);
static_assert(offsetof(st_DbIndexRow, szText2) == 791);

// One row of "HV_StaticFile" per step of a test, made when the step begins;
// the fields left 0 are filled by the step's later updates.
struct st_DbStaticRow {
    u32 nDevice;
    u8 byUnit;
    u8 byChannel;
    u32 nSpare;
    u32 nCycle;            // the channel's cycle counter + 1
    u32 nStepNo;
    u8 byStepType;
    float fStartVolt;      // mV
    float fEndVolt;        // 0
    float fStartCurr;      // mA
    float fEndCurr;        // 0
    double dCap;           // 0
    u32 nTime;             // 0
    double dCap36;         // 0
    u32 nTime36;           // 0
    double dCap34;         // 0
    u32 nTime34;           // 0
    u32 nSpare2[3];        // 0
    u32 nStepCount;        // 1 for the test's first step
};
static_assert(sizeof(st_DbStaticRow) == 87);
static_assert(offsetof(st_DbStaticRow, byStepType) == 18 && offsetof(st_DbStaticRow, fStartVolt) == 19);
static_assert(offsetof(st_DbStaticRow, dCap) == 35 && offsetof(st_DbStaticRow, dCap36) == 47);
static_assert(offsetof(st_DbStaticRow, dCap34) == 59 && offsetof(st_DbStaticRow, nTime34) == 67);
static_assert(offsetof(st_DbStaticRow, nStepCount) == 83);

// One row of a channel's data table per record of its test data file.
struct st_DbDataRow {
    u8 byKind;             // 0 data, 0xFF log record
    u32 nIndex;
    u8 byStepType;
    u32 nStepNo;
    u32 nSpare;
    u32 nCycle;
    float fCurrent;        // mA
    float fVoltage;        // mV
    float fValue1;         // the record's first reserved i32
    float fValue2;         // the record's second reserved i32 / 10
    double dCapacity;      // mAh
    double dEnergy;        // mWh
    u32 nStepTime;         // s; a log record's event code
    u32 nTestTime;         // s
    u32 nTimeLow;          // absolute time, seconds since 1970
    u32 nTimeHigh;
    u32 nCrc;              // the record's CRC field
};
static_assert(sizeof(st_DbDataRow) == 70);
static_assert(offsetof(st_DbDataRow, fCurrent) == 18 && offsetof(st_DbDataRow, dCapacity) == 34);
static_assert(offsetof(st_DbDataRow, nStepTime) == 50 && offsetof(st_DbDataRow, nCrc) == 66);

#pragma pack(pop)

#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "Types.h"
#include "ZorStep.h"

// The runtime records of a channel's program, in the units the engine
// compares with the samples: voltages in 0.1 mV, currents in mA times the
// unit's current multiplier, times in minutes, capacities in mAh. They are
// stored byte for byte in the step files, reserved fields included, so the
// layouts below are a file format.

// The step layout of step files of versions 1 to 5: the nine values of
// st_Step without the flags.
struct st_StepOld {
    u32 nStepNo = 0;
    u32 nType = 0;
    u32 nCurrent = 0;
    u32 nTime = 0;
    u32 nVoltage = 0;
    u32 nCapacity = 0;
    u32 nDeltaV = 0;
    u32 nReserved = 0;
    u32 nPower = 0;
};

// One step of a running program.
struct st_Step {
    u32 nStepNo = 0;   // position in the program, from 1
    u32 nType = 0;     // step-type code; the engine reads the low byte
    u32 nCurrent = 0;  // set current (1, 2, 7), cut-off current (3, 8, 10), cycle start step (5)
    u32 nTime = 0;     // time limit in minutes; number of passes for a cycle
    u32 nVoltage = 0;  // cut-off voltage (1, 2, 7, 8, 10), set voltage (3)
    u32 nCapacity = 0; // capacity limit, mAh
    u32 nDeltaV = 0;   // -dV of a CC charge; cut-off current of a CC-CV charge
    u32 nReserved = 0;
    u32 nPower = 0;    // power (8, mW x multiplier) or resistance (10, milliohm)
    u8 bCurrentOn = 0;
    u8 bTimeOn = 0;
    u8 bVoltageOn = 0;
    u8 bCapacityOn = 0;
    u8 bDeltaVOn = 0;
    u8 bReservedOn = 0;
    u8 bPowerOn = 0;
    u8 byReserved = 0;

    // Takes a step of the older layout: a value is enabled exactly when it
    // is not zero (the flags of zero values stay as they were).
    void LoadOld(const st_StepOld& old);

    u8 Type() const { return static_cast<u8>(nType & 0xFF); }
    // The value the step command carries.
    u32 GetSetValue() const;
    // Seconds (at most the u32 maximum); 0 for types without a time limit.
    u32 GetTimeLimit() const;
    u32 GetCutoffVoltage() const;
    u8 IsCutoffVoltageOn() const;
    u32 GetCutoffCurrent() const;
    u8 IsCutoffCurrentOn() const;

    // A value typed in decimal (volts, mA, mW...) times `factor`, as the
    // integer a step or record condition stores. Rounded to the nearest
    // integer, so that 2.01 V gives 20100 and not 20099; negative values and
    // NaN give 0, values beyond the u32 range its maximum.
    static u32 ScaleDecimal(double value, double factor);
};

// Protection limits of a test; volts and mA as the operator typed them.
struct st_Protect {
    u8 bVolUpperOn = 0;
    u8 byReserved1[3] = {};
    float fVolUpper = 0;
    u8 bVolLowerOn = 0;
    u8 byReserved2[3] = {};
    float fVolLower = 0;
    u8 bCurRangeOn = 0; // limit on the magnitude of the current, both directions
    u8 byReserved3[3] = {};
    float fCurRange = 0;
    u8 bCurLowerOn = 0; // carried with the program; the engine does not test it
    u8 byReserved4[3] = {};
    float fCurLower = 0;
    u8 bDelayOn = 0;
    u8 byReserved5[3] = {};
    u32 nDelay = 0; // seconds at the start of a step in which no limit is tested

    // The limits as the engine compares and the data file stores them, cut
    // toward zero and held to 32 bits: voltages in 0.1 mV, the current range
    // in mA times the channel's multiplier.
    i32 VolUpperCode() const;
    i32 VolLowerCode() const;
    i32 CurRangeCode(u32 multiplier) const;
};

// When a test writes a data record besides the step changes.
struct st_Record {
    u8 bTimeOn = 0;
    u8 byReserved1[3] = {};
    u32 nTime = 0; // seconds
    u8 bVolOn = 0;
    u8 byReserved2[3] = {};
    u32 nVol = 0; // voltage change, 0.1 mV
    u8 bCurOn = 0;
    u8 byReserved3[3] = {};
    u32 nCur = 0; // current change, scaled
    u8 byReservedOn4 = 0;
    u8 byReserved4[3] = {};
    u32 nReserved4 = 0;
    u8 byReservedOn5 = 0;
    u8 byReserved5[3] = {};
    u32 nReserved5 = 0;
};

// The start record of a test. The narrow texts hold GBK bytes, the wide ones
// UTF-16; both NUL-terminated when shorter than their field. Read and write
// them through the accessors, which never run past a field.
struct st_Start {
    static constexpr std::size_t kCreatorSize = 15;
    static constexpr std::size_t kBatchNoSize = 20;
    static constexpr std::size_t kRemarkSize = 100;
    static constexpr std::size_t kPathChars = 260;

    u32 nStartStep = 1; // from 1
    u32 nChlMask = 0;   // bit i for channel index i
    char szCreator[kCreatorSize] = {};
    char szBatchNo[kBatchNoSize] = {};
    char szRemark[kRemarkSize] = {};
    u8 byReserved1 = 0;
    char16_t wszBakDir[kPathChars] = {};
    char16_t wszBakFileName[kPathChars] = {};
    u8 bBakDefaultName = 1; // 0: the backup files take wszBakFileName
    u8 bBakTimer = 0;
    u8 byReserved2[2] = {};
    u32 nBakInterval = 30; // minutes
    u8 bBakAtFinish = 0;
    u8 bBakAddTime = 1; // an existing backup of that name gets the time appended
    char16_t wszJobFile[kPathChars] = {}; // step-program file name, no folder
    u8 byReserved3[2] = {};

    std::string GetCreator() const;
    std::string GetBatchNo() const;
    std::string GetRemark() const;
    std::string GetBakDir() const;
    std::string GetBakFileName() const;
    std::string GetJobFile() const;
    // UTF-8 in; cut on a character boundary to fit the field with its NUL.
    void SetCreator(std::string_view text);
    void SetBatchNo(std::string_view text);
    void SetRemark(std::string_view text);
    void SetBakDir(std::string_view text);
    void SetBakFileName(std::string_view text);
    void SetJobFile(std::string_view text);
};

static_assert(sizeof(st_Step) == 44);
static_assert(offsetof(st_Step, nType) == 4 && offsetof(st_Step, nCurrent) == 8 && offsetof(st_Step, nTime) == 12);
static_assert(offsetof(st_Step, nVoltage) == 16 && offsetof(st_Step, nCapacity) == 20 && offsetof(st_Step, nDeltaV) == 24);
static_assert(offsetof(st_Step, nReserved) == 28 && offsetof(st_Step, nPower) == 32 && offsetof(st_Step, bCurrentOn) == 36);
static_assert(offsetof(st_Step, bTimeOn) == 37 && offsetof(st_Step, bVoltageOn) == 38 && offsetof(st_Step, bCapacityOn) == 39);
static_assert(offsetof(st_Step, bDeltaVOn) == 40 && offsetof(st_Step, bReservedOn) == 41 && offsetof(st_Step, bPowerOn) == 42);
static_assert(offsetof(st_Step, byReserved) == 43);

static_assert(sizeof(st_StepOld) == 36);
static_assert(offsetof(st_StepOld, nCurrent) == 8 && offsetof(st_StepOld, nPower) == 32);

static_assert(sizeof(st_Protect) == 40);
static_assert(offsetof(st_Protect, fVolUpper) == 4 && offsetof(st_Protect, bVolLowerOn) == 8 && offsetof(st_Protect, fVolLower) == 12);
static_assert(offsetof(st_Protect, bCurRangeOn) == 16 && offsetof(st_Protect, fCurRange) == 20 && offsetof(st_Protect, bCurLowerOn) == 24);
static_assert(offsetof(st_Protect, fCurLower) == 28 && offsetof(st_Protect, bDelayOn) == 32 && offsetof(st_Protect, nDelay) == 36);

static_assert(sizeof(st_Record) == 40);
static_assert(offsetof(st_Record, nTime) == 4 && offsetof(st_Record, bVolOn) == 8 && offsetof(st_Record, nVol) == 12);
static_assert(offsetof(st_Record, bCurOn) == 16 && offsetof(st_Record, nCur) == 20 && offsetof(st_Record, byReservedOn4) == 24);
static_assert(offsetof(st_Record, nReserved4) == 28 && offsetof(st_Record, byReservedOn5) == 32 && offsetof(st_Record, nReserved5) == 36);

static_assert(sizeof(st_Start) == 1716);
static_assert(offsetof(st_Start, nChlMask) == 4 && offsetof(st_Start, szCreator) == 8 && offsetof(st_Start, szBatchNo) == 23);
static_assert(offsetof(st_Start, szRemark) == 43 && offsetof(st_Start, byReserved1) == 143 && offsetof(st_Start, wszBakDir) == 144);
static_assert(offsetof(st_Start, wszBakFileName) == 664 && offsetof(st_Start, bBakDefaultName) == 1184);
static_assert(offsetof(st_Start, bBakTimer) == 1185 && offsetof(st_Start, nBakInterval) == 1188);
static_assert(offsetof(st_Start, bBakAtFinish) == 1192 && offsetof(st_Start, bBakAddTime) == 1193);
static_assert(offsetof(st_Start, wszJobFile) == 1194 && offsetof(st_Start, byReserved3) == 1714);

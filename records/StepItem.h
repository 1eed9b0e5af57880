#pragma once
#include <cstddef>

#include "Types.h"

// One step of a step program as the editors hold it. Sixty-four of them are
// stored byte for byte in the step-program files, so the layout is a file
// format. A set byte is 1 when the operator filled the value's cell; the mask
// says which values the step uses (the dynamic step list shows by the mask).
struct st_StepItem {
    // Bits of nSetMask.
    static constexpr u8 kMaskTime = 0x01;
    static constexpr u8 kMaskVoltage = 0x02;
    static constexpr u8 kMaskCurrent = 0x04;
    static constexpr u8 kMaskCapacity = 0x08;
    static constexpr u8 kMaskDeltaV = 0x10; // -dV or cut-off current, only when above 0
    static constexpr u8 kMaskPower = 0x20;
    static constexpr u8 kMaskLoad = 0x40;

    u8 nType = 0; // step-type code; ZorStep::kNoType for a row of no type
    u8 nSetMask = 0;
    u8 bTimeSet = 0;
    u8 bVolSet = 0;
    u8 bCurSet = 0;
    u8 bCapSet = 0;
    u8 bDeltaVSet = 0; // -dV (CC charge) or cut-off current (CC-CV charge)
    u8 bPowerSet = 0;
    u8 bLoadSet = 0;
    u8 bCycleCountSet = 0;
    u8 bCycleStartSet = 0;
    u8 byReserved1[5] = {};
    // Main value: current mA (1, 2, 7), voltage V (3), power mW (8, 9), load
    // milliohm (10, 11). A rest keeps its minutes and a cycle its start step
    // as a u32 in the first four bytes (GetValueU32).
    double dValue = 0;
    u32 nTime = 0; // time limit, minutes; the count of a cycle
    u32 nReserved2 = 0;
    double dCurrent = 0;  // mA, types 3 and 8 to 11
    double dVoltage = 0;  // limit in V, types 1, 2, 7 and 8 to 11
    double dCapacity = 0; // mAh
    double dDeltaV = 0;   // -dV in mV (1); cut-off current in mA (7)
    u8 byReserved3[16] = {};

    // The u32 in the first four bytes of dValue (rest minutes, cycle start).
    u32 GetValueU32() const;
    // Stores `value` there and zeroes the other four bytes.
    void SetValueU32(u32 value);
};

static_assert(sizeof(st_StepItem) == 80);
static_assert(offsetof(st_StepItem, nSetMask) == 1 && offsetof(st_StepItem, bTimeSet) == 2);
static_assert(offsetof(st_StepItem, bVolSet) == 3 && offsetof(st_StepItem, bCurSet) == 4 && offsetof(st_StepItem, bCapSet) == 5);
static_assert(offsetof(st_StepItem, bDeltaVSet) == 6 && offsetof(st_StepItem, bPowerSet) == 7 && offsetof(st_StepItem, bLoadSet) == 8);
static_assert(offsetof(st_StepItem, bCycleCountSet) == 9 && offsetof(st_StepItem, bCycleStartSet) == 10);
static_assert(offsetof(st_StepItem, byReserved1) == 11 && offsetof(st_StepItem, dValue) == 16 && offsetof(st_StepItem, nTime) == 24);
static_assert(offsetof(st_StepItem, nReserved2) == 28 && offsetof(st_StepItem, dCurrent) == 32 && offsetof(st_StepItem, dVoltage) == 40);
static_assert(offsetof(st_StepItem, dCapacity) == 48 && offsetof(st_StepItem, dDeltaV) == 56 && offsetof(st_StepItem, byReserved3) == 64);

#pragma once
#include <cstddef>

#include "StepItem.h"
#include "Types.h"

// One complete step program as the operator edits it and as the ".job"
// files store it, byte for byte (little-endian). Narrow texts are GBK, wide
// texts UTF-16. Behind every enable byte follow three reserved bytes, then
// its value.
struct st_StepJob {
    static constexpr int kMaxSteps = 64;

    u32 nStartStep = 0; // 1-based
    u32 nReserved1 = 0;
    u8 nStepCount = 0; // the End step included
    u8 byReserved2[7] = {};
    st_StepItem Steps[kMaxSteps] = {};

    u8 bVolLowOn = 0;
    u8 byPad1[3] = {};
    float fVolLow = 0; // V
    u8 bVolHighOn = 0;
    u8 byPad2[3] = {};
    float fVolHigh = 0; // V
    u8 bCurLowOn = 0;
    u8 byPad3[3] = {};
    float fCurLow = 0; // mA
    u8 bCurRangeOn = 0;
    u8 byPad4[3] = {};
    float fCurRange = 0; // +- mA
    u8 byReserved3[16] = {};
    u8 bProtectDelayOn = 0;
    u8 byPad5[3] = {};
    u32 nProtectDelay = 0; // s

    u8 bRecTimeOn = 0;
    u8 byPad6[3] = {};
    u32 nRecTime = 0; // s
    u8 bRecVolOn = 0;
    u8 byPad7[3] = {};
    float fRecVol = 0; // mV
    u8 bRecCurOn = 0;
    u8 byPad8[3] = {};
    float fRecCur = 0; // mA
    u8 bRecTempOn = 0;
    u8 byPad9[3] = {};
    float fRecTemp = 0; // degrees C
    u8 bRecResOn = 0;
    u8 byPad10[3] = {};
    float fRecRes = 0; // ohm

    char szCreator[15] = {};
    char szBatchNo[20] = {};
    char szRemark[100] = {};
    u8 byReserved4 = 0;

    char16_t wszBakDir[260] = {};
    char16_t wszBakFileName[260] = {};
    u8 bBakDefaultName = 0;
    u8 bBakTimer = 0;
    u8 byReserved5[2] = {};
    u32 nBakInterval = 0; // minutes
    u8 bBakAtFinish = 0;
    u8 bBakAddTime = 0;
    // The step-program file the program was loaded from (name only).
    char16_t wszJobFile[260] = {};
    u8 byReserved6[6] = {};
};

static_assert(sizeof(st_StepJob) == 6944);
static_assert(offsetof(st_StepJob, nStepCount) == 8 && offsetof(st_StepJob, Steps) == 16);
static_assert(offsetof(st_StepJob, bVolLowOn) == 5136 && offsetof(st_StepJob, fVolLow) == 5140);
static_assert(offsetof(st_StepJob, bVolHighOn) == 5144 && offsetof(st_StepJob, fVolHigh) == 5148);
static_assert(offsetof(st_StepJob, bCurLowOn) == 5152 && offsetof(st_StepJob, fCurLow) == 5156);
static_assert(offsetof(st_StepJob, bCurRangeOn) == 5160 && offsetof(st_StepJob, fCurRange) == 5164);
static_assert(offsetof(st_StepJob, byReserved3) == 5168 && offsetof(st_StepJob, bProtectDelayOn) == 5184);
static_assert(offsetof(st_StepJob, nProtectDelay) == 5188 && offsetof(st_StepJob, bRecTimeOn) == 5192);
static_assert(offsetof(st_StepJob, nRecTime) == 5196 && offsetof(st_StepJob, bRecVolOn) == 5200);
static_assert(offsetof(st_StepJob, fRecVol) == 5204 && offsetof(st_StepJob, bRecCurOn) == 5208);
static_assert(offsetof(st_StepJob, fRecCur) == 5212 && offsetof(st_StepJob, bRecTempOn) == 5216);
static_assert(offsetof(st_StepJob, fRecTemp) == 5220 && offsetof(st_StepJob, bRecResOn) == 5224);
static_assert(offsetof(st_StepJob, fRecRes) == 5228 && offsetof(st_StepJob, szCreator) == 5232);
static_assert(offsetof(st_StepJob, szBatchNo) == 5247 && offsetof(st_StepJob, szRemark) == 5267);
static_assert(offsetof(st_StepJob, byReserved4) == 5367 && offsetof(st_StepJob, wszBakDir) == 5368);
static_assert(offsetof(st_StepJob, wszBakFileName) == 5888 && offsetof(st_StepJob, bBakDefaultName) == 6408);
static_assert(offsetof(st_StepJob, bBakTimer) == 6409 && offsetof(st_StepJob, nBakInterval) == 6412);
static_assert(offsetof(st_StepJob, bBakAtFinish) == 6416 && offsetof(st_StepJob, bBakAddTime) == 6417);
static_assert(offsetof(st_StepJob, wszJobFile) == 6418 && offsetof(st_StepJob, byReserved6) == 6938);

/*
 * Gives the raw numbers of a step their meaning by step type, since one field holds different
 * things in different types. The getters share two type tests, so a type's time limit, cut-off
 * values and enable flags follow the same grouping. Protection limits become integer codes here,
 * and the start record's texts pass between UTF-8 and their fixed fields.
 */
#include "StepRecords.h"

#include <cmath>
#include <limits>

#include "ClampCast.h"
#include "GbkText.h"

using namespace ZorStep;

namespace {

// Types whose step ends by time, voltage and current like a charge or
// discharge (the CC-CV charge ends by its own cut-off current).
bool EndsByVoltage(u8 type)
{
    // The charge types stCP_Chg and stCR_Chg are not in this list, so the limit and cut-off
    // getters give 0 for them.
    return type == stChargeCurrent || type == stDischargeCurrent || type == stChargeVoltage || type == stCP_DChg ||
           type == stCR_DChg;
}

bool HasTimeLimit(u8 type)
{
    return EndsByVoltage(type) || type == stRest || type == CC_CV_CHG;
}

} // namespace

void st_Step::LoadOld(const st_StepOld& old)
{
    nStepNo = old.nStepNo;
    nType = old.nType;
    nCurrent = old.nCurrent;
    nTime = old.nTime;
    nVoltage = old.nVoltage;
    nCapacity = old.nCapacity;
    nDeltaV = old.nDeltaV;
    nReserved = old.nReserved;
    nPower = old.nPower;
    if (nCurrent != 0) bCurrentOn = 1;
    if (nTime != 0) bTimeOn = 1;
    if (nVoltage != 0) bVoltageOn = 1;
    if (nCapacity != 0) bCapacityOn = 1;
    if (nDeltaV != 0) bDeltaVOn = 1;
    if (nReserved != 0) bReservedOn = 1;
    if (nPower != 0) bPowerOn = 1;
}

u32 st_Step::GetSetValue() const
{
    switch (Type()) {
    case stChargeCurrent:
    case stDischargeCurrent:
    case CC_CV_CHG: return nCurrent;
    case stChargeVoltage: return nVoltage;
    // Minutes as stored, unlike GetTimeLimit: an nTime of 5 gives 5 here and 300 there.
    case stRest: return nTime;
    case stCP_DChg:
    case stCR_DChg: return nPower;
    default: return 0;
    }
}

u32 st_Step::GetTimeLimit() const
{
    // A cycle keeps its number of passes in nTime, which must not be taken for a time.
    if (!HasTimeLimit(Type())) return 0;
    // A limit beyond the u32 range of seconds never ends the step early.
    constexpr u32 top = std::numeric_limits<u32>::max();
    // Comparing with the quotient avoids overflow in the test itself: 71582788 minutes still gives
    // 4294967280, one minute more gives the maximum.
    return nTime > top / 60 ? top : nTime * 60;
}

u32 st_Step::GetCutoffVoltage() const
{
    return EndsByVoltage(Type()) ? nVoltage : 0;
}

u8 st_Step::IsCutoffVoltageOn() const
{
    return EndsByVoltage(Type()) ? bVoltageOn : 0;
}

u32 st_Step::GetCutoffCurrent() const
{
    // nCurrent holds the set current of a CC-CV charge, so its cut-off current and flag come from
    // the delta-V pair.
    if (Type() == CC_CV_CHG) return nDeltaV;
    return EndsByVoltage(Type()) ? nCurrent : 0;
}

u8 st_Step::IsCutoffCurrentOn() const
{
    if (Type() == CC_CV_CHG) return bDeltaVOn;
    return EndsByVoltage(Type()) ? bCurrentOn : 0;
}

u32 st_Step::ScaleDecimal(double value, double factor)
{
    // Halves round away from zero, so 0.5 gives 1. The clamp comes last because converting an
    // out-of-range double to u32 is undefined.
    return ClampCast<u32>(std::round(value * factor));
}

// The codes are signed, so a negative limit keeps its sign: -0.5 V gives -5000.
i32 st_Protect::VolUpperCode() const { return ClampCast<i32>(fVolUpper * 10000.0f); }
i32 st_Protect::VolLowerCode() const { return ClampCast<i32>(fVolLower * 10000.0f); }
i32 st_Protect::CurRangeCode(u32 multiplier) const { return ClampCast<i32>(fCurRange * static_cast<float>(multiplier)); }

std::string st_Start::GetCreator() const { return GbkText::FromField(szCreator, sizeof(szCreator)); }
std::string st_Start::GetBatchNo() const { return GbkText::FromField(szBatchNo, sizeof(szBatchNo)); }
std::string st_Start::GetRemark() const { return GbkText::FromField(szRemark, sizeof(szRemark)); }
// Wide fields are measured in char16_t units, not bytes; sizeof would give 520 for these 260
// units.
std::string st_Start::GetBakDir() const { return GbkText::FromWideField(wszBakDir, kPathChars); }
std::string st_Start::GetBakFileName() const { return GbkText::FromWideField(wszBakFileName, kPathChars); }
std::string st_Start::GetJobFile() const { return GbkText::FromWideField(wszJobFile, kPathChars); }

void st_Start::SetCreator(std::string_view text) { GbkText::ToField(szCreator, sizeof(szCreator), text); }
void st_Start::SetBatchNo(std::string_view text) { GbkText::ToField(szBatchNo, sizeof(szBatchNo), text); }
void st_Start::SetRemark(std::string_view text) { GbkText::ToField(szRemark, sizeof(szRemark), text); }
void st_Start::SetBakDir(std::string_view text) { GbkText::ToWideField(wszBakDir, kPathChars, text); }
void st_Start::SetBakFileName(std::string_view text) { GbkText::ToWideField(wszBakFileName, kPathChars, text); }
void st_Start::SetJobFile(std::string_view text) { GbkText::ToWideField(wszJobFile, kPathChars, text); }

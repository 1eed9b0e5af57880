/*
 * Converts one step between the item form, with decimal values, and the step form, with scaled
 * numbers. An item keeps the quantity that defines its type in its main value, whereas a step has
 * a fixed field for each quantity, so the type decides where the main value goes. The two
 * directions mirror each other: both need the same multiplier, and a factor changed in one has to
 * change in the other.
 */
#include "StepConversion.h"

#include <cmath>

#include "ClampCast.h"

using namespace ZorStep;

st_Step CStepConversion::ItemToStep(const st_StepItem& item, u32 stepNo, u32 multiplier)
{
    st_Step step;
    step.nStepNo = stepNo;
    step.nType = item.nType;
    const double m = multiplier;
    auto scale = st_Step::ScaleDecimal;
    switch (item.nType) {
    case stChargeCurrent:
    case stDischargeCurrent:
    case stChargeVoltage:
    case CC_CV_CHG:
    case stCP_DChg:
    case stCR_DChg:
        // Current is the main value only for these three types; the others hold it apart in
        // dCurrent.
        step.nCurrent = scale(item.nType == stChargeCurrent || item.nType == stDischargeCurrent ||
                                      item.nType == CC_CV_CHG
                                  ? item.dValue
                                  : item.dCurrent,
                              m);
        step.nTime = item.nTime;
        step.nVoltage = scale(item.nType == stChargeVoltage ? item.dValue : item.dVoltage, 10000);
        step.nCapacity = scale(item.dCapacity, 1);
        // nDeltaV has two scales, chosen by type: the factor is 10 for stChargeCurrent and the
        // multiplier for CC_CV_CHG.
        if (item.nType == stChargeCurrent) step.nDeltaV = scale(item.dDeltaV, 10);
        if (item.nType == CC_CV_CHG) step.nDeltaV = scale(item.dDeltaV, m);
        if (item.nType == stCP_DChg) step.nPower = scale(item.dValue, m);
        // The load goes to the unit in whole milliohm, not scaled: a fraction
        // typed with it is dropped.
        if (item.nType == stCR_DChg) step.nPower = ClampCast<u32>(std::trunc(item.dValue));
        step.bCurrentOn = item.bCurSet;
        step.bTimeOn = item.bTimeSet;
        step.bVoltageOn = item.bVolSet;
        step.bCapacityOn = item.bCapSet;
        if (item.nType == stChargeCurrent || item.nType == CC_CV_CHG) step.bDeltaVOn = item.bDeltaVSet;
        // Power and load share nPower and bPowerOn, so the type alone tells which of the two a
        // step holds.
        if (item.nType == stCP_DChg) step.bPowerOn = item.bPowerSet;
        if (item.nType == stCR_DChg) step.bPowerOn = item.bLoadSet;
        break;
    case stRest:
        step.nTime = item.GetValueU32();
        step.bTimeOn = item.bTimeSet;
        break;
    case stCycle:
        // A cycle reuses the current and time fields for two plain numbers, so neither is scaled.
        step.nCurrent = item.GetValueU32();
        step.nTime = item.nTime;
        step.bCurrentOn = item.bCycleStartSet;
        step.bTimeOn = item.bCycleCountSet;
        break;
    default: break; // end, pause and the rest carry only number and type
    }
    return step;
}

// Fields the type does not use keep what the caller's item held; a type without a case below
// changes only nType.
void CStepConversion::StepToItem(const st_Step& step, st_StepItem& item, u32 multiplier)
{
    const u8 type = step.Type();
    item.nType = type;
    // A multiplier of 0 counts as 1, so the divisions below cannot give infinity or NaN.
    const double m = multiplier ? multiplier : 1;
    auto markIfNonZero = [&item](double value, u8 bit) {
        if (value != 0) item.nSetMask |= bit;
    };
    switch (type) {
    case stChargeCurrent:
    case stDischargeCurrent:
    case stChargeVoltage:
    case CC_CV_CHG:
    case stCP_DChg:
    case stCR_DChg: {
        const bool currentIsMain = type == stChargeCurrent || type == stDischargeCurrent || type == CC_CV_CHG;
        item.nSetMask = 0;
        item.nTime = step.nTime;
        item.dCapacity = step.nCapacity;
        item.bCurSet = step.bCurrentOn;
        item.bTimeSet = step.bTimeOn;
        item.bVolSet = step.bVoltageOn;
        item.bCapSet = step.bCapacityOn;
        if (type == stChargeVoltage) {
            item.dValue = step.nVoltage / 10000.0;
            item.dCurrent = step.nCurrent / m;
            // Voltage is the main value here, so its bit is set even at 0, while the bit for
            // current needs a nonzero value.
            item.nSetMask = st_StepItem::kMaskVoltage;
            markIfNonZero(item.dCurrent, st_StepItem::kMaskCurrent);
        } else {
            item.dVoltage = step.nVoltage / 10000.0;
            markIfNonZero(item.dVoltage, st_StepItem::kMaskVoltage);
            if (currentIsMain) {
                item.dValue = step.nCurrent / m;
                item.nSetMask |= st_StepItem::kMaskCurrent;
            } else {
                item.dCurrent = step.nCurrent / m;
                markIfNonZero(item.dCurrent, st_StepItem::kMaskCurrent);
            }
        }
        if (step.nTime != 0) item.nSetMask |= st_StepItem::kMaskTime;
        markIfNonZero(item.dCapacity, st_StepItem::kMaskCapacity);
        if (type == stChargeCurrent || type == CC_CV_CHG) {
            // An nDeltaV of 25 reads as 2.5 for stChargeCurrent, but as 0.025 for CC_CV_CHG with a
            // multiplier of 1000.
            item.dDeltaV = type == stChargeCurrent ? step.nDeltaV / 10.0 : step.nDeltaV / m;
            item.bDeltaVSet = step.bDeltaVOn;
            markIfNonZero(item.dDeltaV, st_StepItem::kMaskDeltaV);
        }
        if (type == stCP_DChg) {
            item.dValue = step.nPower / m;
            item.bPowerSet = step.bPowerOn;
            item.nSetMask |= st_StepItem::kMaskPower;
        }
        if (type == stCR_DChg) {
            // The load was stored without the multiplier, so it comes back undivided.
            item.dValue = step.nPower;
            item.bLoadSet = step.bPowerOn;
            item.nSetMask |= st_StepItem::kMaskLoad;
        }
        break;
    }
    case stRest:
        item.SetValueU32(step.nTime);
        item.bTimeSet = step.bTimeOn;
        item.nSetMask = st_StepItem::kMaskTime;
        break;
    case stCycle:
        item.SetValueU32(step.nCurrent);
        item.nTime = step.nTime;
        item.bCycleStartSet = step.bCurrentOn;
        item.bCycleCountSet = step.bTimeOn;
        item.nSetMask = 0;
        break;
    default: break;
    }
}

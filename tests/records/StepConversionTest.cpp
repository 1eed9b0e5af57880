/*
 * Checks the conversion between step items, which hold typed decimal values, and steps, which hold
 * scaled integer codes. ItemToStep picks and scales the fields that the step type uses, with the
 * caller's multiplier for currents and power; StepToItem divides them back and rebuilts the mask
 * of set values. The tests cover rounding, the field choice per type, the way back and the mask.
 */
#include <gtest/gtest.h>
#include <string>

#include "records/StepConversion.h"

using namespace ZorStep;

namespace {

// Fills the values and switches on their flags whatever the type, so a conversion that copies a
// field its type does not use is noticed. The cycle flags are left alone.
st_StepItem Item(u8 type)
{
    st_StepItem item;
    item.nType = type;
    item.nTime = 30;
    item.bTimeSet = 1;
    item.dVoltage = 2.01;
    item.bVolSet = 1;
    item.dCurrent = 1.15;
    item.bCurSet = 1;
    item.dCapacity = 99.6;
    item.bCapSet = 1;
    item.dDeltaV = 0.3;
    item.bDeltaVSet = 1;
    item.bPowerSet = 1;
    item.bLoadSet = 1;
    item.dValue = 4.35;
    return item;
}

std::string BytesOf(const st_Step& step)
{
    return std::string(reinterpret_cast<const char*>(&step), sizeof(step));
}

} // namespace

TEST(StepConversion, TypedDecimalsAreRoundedToTheirIntegers)
{
    st_StepItem charge = Item(stChargeCurrent);
    charge.dValue = 1.15;
    // The multiplier 100 scales the current but not the voltage, whose factor is 10000, nor the
    // capacity, which is rounded to a whole number: 99.6 gives 100.
    const st_Step step = CStepConversion::ItemToStep(charge, 1, 100);
    EXPECT_EQ(step.nCurrent, 115u);   // 1.15 x 100 is 114.999... in binary
    EXPECT_EQ(step.nVoltage, 20100u); // 2.01 x 10000 is 20099.999...
    EXPECT_EQ(step.nDeltaV, 3u);      // 0.3 mV x 10
    EXPECT_EQ(step.nCapacity, 100u);
}

TEST(StepConversion, EachTypeFillsItsFields)
{
    struct Case {
        u8 type;
        u32 current, time, voltage, capacity, deltaV, power;
        u8 currentOn, timeOn, deltaVOn, powerOn;
    };
    const u32 M = 1000;
    // dValue changes its meaning with the type. It is the current for the constant current types
    // (4.35 x 1000 = 4350), the voltage for stChargeVoltage (4.35 x 10000 = 43500), the power for
    // stCP_DChg (4350) and the load for stCR_DChg, where 4.35 loses its fraction. CC_CV_CHG scales
    // dDeltaV by the multiplier, 0.3 x 1000 = 300, while stChargeCurrent uses 10 and gets 3. The
    // last six types keep just their number and type.
    const Case cases[] = {
        {stChargeCurrent, 4350, 30, 20100, 100, 3, 0, 1, 1, 1, 0},
        {stDischargeCurrent, 4350, 30, 20100, 100, 0, 0, 1, 1, 0, 0},
        {stChargeVoltage, 1150, 30, 43500, 100, 0, 0, 1, 1, 0, 0},
        {CC_CV_CHG, 4350, 30, 20100, 100, 300, 0, 1, 1, 1, 0},
        {stCP_DChg, 1150, 30, 20100, 100, 0, 4350, 1, 1, 0, 1},
        {stCR_DChg, 1150, 30, 20100, 100, 0, 4, 1, 1, 0, 1},
        {stEnd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {stCP_Chg, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {stCR_Chg, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {stInnerRes, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {stPause, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {kNoType, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        const st_Step step = CStepConversion::ItemToStep(Item(c.type), 7, M);
        EXPECT_EQ(step.nStepNo, 7u);
        EXPECT_EQ(step.nType, c.type);
        EXPECT_EQ(step.nCurrent, c.current);
        EXPECT_EQ(step.nTime, c.time);
        EXPECT_EQ(step.nVoltage, c.voltage);
        EXPECT_EQ(step.nCapacity, c.capacity);
        EXPECT_EQ(step.nDeltaV, c.deltaV);
        EXPECT_EQ(step.nPower, c.power);
        EXPECT_EQ(step.bCurrentOn, c.currentOn);
        EXPECT_EQ(step.bTimeOn, c.timeOn);
        EXPECT_EQ(step.bDeltaVOn, c.deltaVOn);
        EXPECT_EQ(step.bPowerOn, c.powerOn);
        EXPECT_EQ(step.bReservedOn, 0);
    }
}

TEST(StepConversion, RestAndCycleCarryTheirIntegers)
{
    st_StepItem rest;
    rest.nType = stRest;
    // A rest has its duration in the value, not in nTime, and the conversion moves it there.
    rest.SetValueU32(30);
    rest.bTimeSet = 1;
    st_Step step = CStepConversion::ItemToStep(rest, 2, 100);
    EXPECT_EQ(step.nTime, 30u);
    EXPECT_EQ(step.bTimeOn, 1);
    EXPECT_EQ(step.nCurrent, 0u);
    EXPECT_EQ(step.bCurrentOn, 0);

    st_StepItem cycle;
    cycle.nType = stCycle;
    cycle.SetValueU32(1);
    cycle.nTime = 5;
    cycle.bCycleStartSet = 1;
    cycle.bCycleCountSet = 1;
    // The integers of a cycle go over unscaled: with the multiplier 100 the value 1 still gives
    // nCurrent 1.
    step = CStepConversion::ItemToStep(cycle, 3, 100);
    EXPECT_EQ(step.nCurrent, 1u);
    EXPECT_EQ(step.nTime, 5u);
    EXPECT_EQ(step.bCurrentOn, 1);
    EXPECT_EQ(step.bTimeOn, 1);
}

TEST(StepConversion, RunningStepsReadBackAsTheItemsTheyCameFrom)
{
    for (u8 type : {stChargeCurrent, stDischargeCurrent, stChargeVoltage, CC_CV_CHG, stCP_DChg, stCR_DChg}) {
        SCOPED_TRACE(int(type));
        st_StepItem item = Item(type);
        item.dValue = 4.0; // a load in whole milliohm
        const st_Step step = CStepConversion::ItemToStep(item, 1, 100);
        st_StepItem back;
        CStepConversion::StepToItem(step, back, 100);
        // Steps are compared instead of items because rounding loses digits: a capacity of 99.6
        // comes back as 100, but must convert to the same step again.
        EXPECT_EQ(BytesOf(CStepConversion::ItemToStep(back, 1, 100)), BytesOf(step));
    }
}

TEST(StepConversion, MaskOfARunningStepFollowsItsValues)
{
    st_Step discharge;
    discharge.nType = stDischargeCurrent;
    discharge.nCurrent = 500;
    discharge.nVoltage = 30000;
    discharge.nCapacity = 0;
    st_StepItem item;
    // All bits are set beforehand, so a bit that the conversion fails to clear is noticed.
    item.nSetMask = 0xFF;
    CStepConversion::StepToItem(discharge, item, 100);
    // The two bits come from the nonzero current and voltage; the capacity of 0 sets none.
    EXPECT_EQ(item.nSetMask, 0x04 | 0x02);
    EXPECT_EQ(item.dValue, 5.0);
    EXPECT_EQ(item.dVoltage, 3.0);

    st_Step end;
    end.nType = stEnd;
    // The item is reused, so the mask checked below is the one left by the discharge step.
    CStepConversion::StepToItem(end, item, 100);
    EXPECT_EQ(item.nType, stEnd);
    EXPECT_EQ(item.nSetMask, 0x06); // only the type is written
}

TEST(StepConversion, CodesOfTypedValues)
{
    // Typed values become the nearest code; the load of a CR step is whole
    // milliohm.
    struct Case {
        const char* what;
        u8 type;
        double value, voltage, deltaV;
        u32 multiplier;
        u32 current, voltageCode, deltaVCode, power;
    };
    // The codes are value times multiplier, 500 x 10 = 5000 and 0.57 x 100 = 57, though binary
    // puts the latter just below 57. The load is cut instead of rounded, 12.7 to 12. The CR and CP
    // rows expect no current because dCurrent is not filled in.
    const Case cases[] = {
        {"CC 500 mA at M 10", stChargeCurrent, 500, 3.65, 5, 10, 5000, 36500, 50, 0},
        {"0.57 mA at M 100", stChargeCurrent, 0.57, 3.0020, 0, 100, 57, 30020, 0, 0},
        {"CC-CV cut-off 0.57 mA at M 100", CC_CV_CHG, 1.15, 4.2, 0.57, 100, 115, 42000, 57, 0},
        {"CR 12.7 milliohm", stCR_DChg, 12.7, 2.5, 0, 10, 0, 25000, 0, 12},
        {"CP 0.57 at M 100", stCP_DChg, 0.57, 2.5, 0, 100, 0, 25000, 0, 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        st_StepItem item;
        item.nType = c.type;
        item.dValue = c.value;
        item.dVoltage = c.voltage;
        item.dDeltaV = c.deltaV;
        const st_Step step = CStepConversion::ItemToStep(item, 1, c.multiplier);
        EXPECT_EQ(step.nCurrent, c.current);
        EXPECT_EQ(step.nVoltage, c.voltageCode);
        EXPECT_EQ(step.nDeltaV, c.deltaVCode);
        EXPECT_EQ(step.nPower, c.power);
    }
}

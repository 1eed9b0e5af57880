/*
 * Checks how a unit turns the running steps and settings of a channel back into the job an editor
 * shows. One table pairs running steps with the changes they must make to an item. The first test
 * converts them singly with StepToProgramStep; the second puts the same steps into the recorder's
 * step file and reads them back through GetChlProgram, together with protection, record conditions
 * and start data. The last two tests cover values out of range, programs too long for a job, and
 * failed reads.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "UnitListFixture.h"
#include "records/StepJob.h"

using namespace unitlist;
using namespace ZorStep;

namespace {

// An item the read-back writes into: every field it should leave alone has
// a value of its own.
st_StepItem Prefilled()
{
    st_StepItem item;
    item.nType = 0xEE;
    // No expected mask in the table contains this bit, so it shows both a step that leaves the
    // mask alone and one that adds bits to the old mask instead of replacing it.
    item.nSetMask = 0x80;
    // 9 is neither on nor off: a flag the conversion clears reads 0, one it sets reads 1, and one
    // it skips stays 9.
    for (u8* set : {&item.bTimeSet, &item.bVolSet, &item.bCurSet, &item.bCapSet, &item.bDeltaVSet, &item.bPowerSet,
                    &item.bLoadSet, &item.bCycleCountSet, &item.bCycleStartSet})
        *set = 9;
    item.dValue = -1;
    item.nTime = 777;
    item.dCurrent = -2;
    item.dVoltage = -3;
    item.dCapacity = -4;
    item.dDeltaV = -5;
    return item;
}

std::string Describe(const st_StepItem& i)
{
    char text[400];
    // Seventeen significant digits tell any two different doubles apart, so comparing the texts is
    // an exact comparison, and a mismatch prints every field at once.
    std::snprintf(text, sizeof(text),
                  "type %u mask %02X set t%u v%u c%u cap%u dv%u p%u l%u cc%u cs%u value %.17g (u32 %u) time %u "
                  "cur %.17g vol %.17g cap %.17g dv %.17g",
                  i.nType, i.nSetMask, i.bTimeSet, i.bVolSet, i.bCurSet, i.bCapSet, i.bDeltaVSet, i.bPowerSet,
                  i.bLoadSet, i.bCycleCountSet, i.bCycleStartSet, i.dValue, i.GetValueU32(), i.nTime, i.dCurrent,
                  i.dVoltage, i.dCapacity, i.dDeltaV);
    return text;
}

// Builds a running step from raw channel values. A limit is switched on simply by being nonzero,
// so passing 0 means "off" and a limit that is on with value 0 can't be made here.
st_Step Step(u32 type, u32 current, u32 time, u32 voltage, u32 capacity, u32 deltaV, u32 power)
{
    st_Step s;
    s.nType = type;
    s.nCurrent = current;
    s.nTime = time;
    s.nVoltage = voltage;
    s.nCapacity = capacity;
    s.nDeltaV = deltaV;
    s.nPower = power;
    s.bCurrentOn = current != 0;
    s.bTimeOn = time != 0;
    s.bVoltageOn = voltage != 0;
    s.bCapacityOn = capacity != 0;
    s.bDeltaVOn = deltaV != 0;
    s.bPowerOn = power != 0;
    return s;
}

struct ReadBackCase {
    const char* name;
    st_Step step;
    // Only the fields a step writes are listed; the rest must keep their Prefilled() values. The
    // end, CP charge, CR charge, internal resistance and pause rows therefore demand that nothing
    // but the type changes, even where the step carries limits.
    std::function<void(st_StepItem&)> expect; // applied to Prefilled()
};

// The running steps of a unit with a 1000 mA range (multiplier 10).
const ReadBackCase kCases[] = {
    {"CC charge", Step(stChargeCurrent, 5000, 30, 42000, 1200, 50, 0),
     [](st_StepItem& i) {
         // Raw current 5000 / 10 gives 500 mA, 42000 / 10000 gives 4.2 V and delta-V 50 / 10 gives
         // 5, while time and capacity pass unscaled. The current lands in dValue, so dCurrent
         // stays at -2.
         i.nType = 1, i.dValue = 500, i.nTime = 30, i.dVoltage = 4.2, i.dCapacity = 1200, i.dDeltaV = 5;
         i.bCurSet = i.bTimeSet = i.bVolSet = i.bCapSet = i.bDeltaVSet = 1;
         // The bits are time 0x01, voltage 0x02, current 0x04, capacity 0x08 and delta-V 0x10;
         // power (0x20) and load (0x40) appear in the CP and CR discharge rows.
         i.nSetMask = 0x1F;
     }},
    // No time limit and no capacity: current and voltage only.
    {"CC discharge", Step(stDischargeCurrent, 5000, 0, 30000, 0, 0, 0),
     [](st_StepItem& i) {
         // Time and capacity that are off must be written as 0 with their flags cleared. Delta-V
         // that is off is left alone instead, so dDeltaV stays -5 and its flag 9.
         i.nType = 2, i.dValue = 500, i.nTime = 0, i.dVoltage = 3.0, i.dCapacity = 0;
         i.bCurSet = i.bVolSet = 1;
         i.bTimeSet = i.bCapSet = 0;
         i.nSetMask = 0x06;
     }},
    {"CV charge", Step(stChargeVoltage, 200, 60, 42000, 0, 0, 0),
     [](st_StepItem& i) {
         // Here the voltage is the main value and goes to dValue; dVoltage keeps -3 although
         // bVolSet is on. The current moves to dCurrent, 200 / 10 = 20.
         i.nType = 3, i.dValue = 4.2, i.nTime = 60, i.dCurrent = 20, i.dCapacity = 0;
         i.bCurSet = i.bTimeSet = i.bVolSet = 1;
         i.bCapSet = 0;
         i.nSetMask = 0x07;
     }},
    {"rest", Step(stRest, 0, 15, 0, 0, 0, 0),
     [](st_StepItem& i) {
         i.nType = 4;
         // The duration is stored as an integer in the value, not in nTime, which keeps 777.
         i.SetValueU32(15);
         i.bTimeSet = 1;
         i.nSetMask = 0x01;
     }},
    {"cycle", Step(stCycle, 1, 3, 0, 0, 0, 0),
     [](st_StepItem& i) {
         i.nType = 5;
         // A cycle reuses the current and time fields: 1 goes to the value and 3 to nTime,
         // unscaled. Its two flags have no mask bit, so the mask is 0, and bCurSet and bTimeSet
         // stay 9.
         i.SetValueU32(1);
         i.nTime = 3;
         i.bCycleStartSet = i.bCycleCountSet = 1;
         i.nSetMask = 0;
     }},
    {"end", Step(stEnd, 0, 0, 0, 0, 0, 0), [](st_StepItem& i) { i.nType = 6; }},
    {"CC-CV charge", Step(CC_CV_CHG, 5000, 0, 42000, 0, 500, 0),
     [](st_StepItem& i) {
         i.nType = 7, i.dValue = 500, i.nTime = 0, i.dVoltage = 4.2, i.dCapacity = 0, i.dDeltaV = 50;
         i.bCurSet = i.bVolSet = i.bDeltaVSet = 1;
         i.bTimeSet = i.bCapSet = 0;
         i.nSetMask = 0x16;
     }},
    {"CP discharge", Step(stCP_DChg, 0, 10, 30000, 0, 0, 20000),
     [](st_StepItem& i) {
         // Power scales like current, 20000 / 10 = 2000.
         i.nType = 8, i.dValue = 2000, i.nTime = 10, i.dCurrent = 0, i.dVoltage = 3.0, i.dCapacity = 0;
         i.bTimeSet = i.bVolSet = i.bPowerSet = 1;
         i.bCurSet = i.bCapSet = 0;
         i.nSetMask = 0x23;
     }},
    {"CP charge", Step(stCP_Chg, 100, 10, 30000, 5, 0, 20000), [](st_StepItem& i) { i.nType = 9; }},
    {"CR discharge", Step(stCR_DChg, 1000, 0, 28000, 300, 0, 127),
     [](st_StepItem& i) {
         // The load travels in the step's power field but isn't scaled: 127 stays 127. It sets
         // bLoadSet and leaves bPowerSet at 9.
         i.nType = 10, i.dValue = 127, i.nTime = 0, i.dCurrent = 100, i.dVoltage = 2.8, i.dCapacity = 300;
         i.bCurSet = i.bVolSet = i.bCapSet = i.bLoadSet = 1;
         i.bTimeSet = 0;
         i.nSetMask = 0x4E;
     }},
    {"CR charge", Step(stCR_Chg, 100, 10, 30000, 5, 0, 127), [](st_StepItem& i) { i.nType = 11; }},
    {"internal resistance", Step(stInnerRes, 100, 10, 0, 0, 0, 0), [](st_StepItem& i) { i.nType = 12; }},
    {"pause", Step(stPause, 0, 0, 0, 0, 0, 0), [](st_StepItem& i) { i.nType = 13; }},
};

class ProgramReadBackTest : public UnitListFixture {
protected:
    void SetUp() override
    {
        UnitListFixture::SetUp();
        // The 1000 mA range gives the multiplier of 10 that the expected values in kCases rely on.
        unit = &AddUnit(0, 104, 1000);
    }
    CUnitCtrl* unit = nullptr;
};

TEST_F(ProgramReadBackTest, EachStepTypeGivesItsEditorItem)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        st_StepItem item = Prefilled();
        unit->StepToProgramStep(c.step, item);
        st_StepItem expected = Prefilled();
        c.expect(expected);
        EXPECT_EQ(Describe(item), Describe(expected));
    }
}

TEST_F(ProgramReadBackTest, ChannelProgramComesFromItsStepFile)
{
    for (const auto& c : kCases) recorder.stepFile.Add(c.step);
    st_Protect& protect = recorder.stepProtect;
    protect.bVolUpperOn = 1;
    protect.fVolUpper = 4.25f;
    protect.fVolLower = 2.5f; // off: reads back as 0
    protect.bCurRangeOn = 1;
    protect.fCurRange = 1500;
    protect.bDelayOn = 1;
    protect.nDelay = 5;
    st_Record& record = recorder.stepRecord;
    record.bTimeOn = 1;
    record.nTime = 60;
    record.bVolOn = 1;
    record.nVol = 50;
    record.bCurOn = 1;
    record.nCur = 100;
    st_Start& start = recorder.stepStart;
    start.nStartStep = 3;
    start.SetCreator("op");
    start.SetBatchNo("1234567890123456789"); // 19 characters, the most the field holds
    start.SetRemark("电池");
    start.SetBakDir("/备份");
    start.bBakTimer = 1;
    start.nBakInterval = 15;
    start.SetJobFile("LiIon.job");

    st_StepJob job;
    job.bRecTempOn = 1;
    job.fRecTemp = 25;
    ASSERT_TRUE(unit->GetChlProgram(2, job));
    ASSERT_EQ(job.nStepCount, std::size(kCases));
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        // Starts from a fresh item rather than Prefilled(), because the items of a new job are
        // fresh too and the fields a step skips must match.
        st_StepItem expected;
        unit->StepToProgramStep(kCases[i].step, expected);
        EXPECT_EQ(Describe(job.Steps[i]), Describe(expected)) << kCases[i].name;
    }
    EXPECT_EQ(job.bVolHighOn, 1);
    EXPECT_FLOAT_EQ(job.fVolHigh, 4.25f);
    EXPECT_EQ(job.bVolLowOn, 0);
    EXPECT_EQ(job.fVolLow, 0);
    EXPECT_FLOAT_EQ(job.fCurRange, 1500);
    EXPECT_EQ(job.nProtectDelay, 5u);
    EXPECT_EQ(job.nRecTime, 60u);
    EXPECT_FLOAT_EQ(job.fRecVol, 5);  // mV
    EXPECT_FLOAT_EQ(job.fRecCur, 10); // mA at multiplier 10
    EXPECT_EQ(job.bRecTempOn, 1);     // not carried by the channel
    EXPECT_FLOAT_EQ(job.fRecTemp, 25);
    EXPECT_EQ(job.nStartStep, 3u);
    EXPECT_STREQ(job.szCreator, "op");
    EXPECT_STREQ(job.szBatchNo, "1234567890123456789");
    // Compares the whole field byte for byte, including what follows the terminator, so the remark
    // has to arrive unconverted.
    EXPECT_EQ(std::memcmp(job.szRemark, start.szRemark, sizeof(job.szRemark)), 0);
    EXPECT_EQ(std::u16string(job.wszBakDir), u"/备份");
    EXPECT_EQ(job.bBakTimer, 1);
    EXPECT_EQ(job.nBakInterval, 15u);
    EXPECT_EQ(std::u16string(job.wszJobFile), u"LiIon.job");
}

TEST_F(ProgramReadBackTest, DamagedStartStepAndLongProgramsAreHeld)
{
    for (int i = 0; i < 70; ++i) recorder.stepFile.Add(CcStep(1, 100));
    const struct {
        u32 startStep;
        // The start step is kept up to 256, even past the 64 steps a job receives here; from 257
        // on it reads back as 0.
        u32 readBack;
    } cases[] = {{0, 0}, {64, 64}, {256, 256}, {257, 0}, {300, 0}};
    for (const auto& c : cases) {
        recorder.stepStart.nStartStep = c.startStep;
        st_StepJob job;
        ASSERT_TRUE(unit->GetChlProgram(0, job));
        EXPECT_EQ(job.nStartStep, c.readBack) << c.startStep;
        EXPECT_EQ(job.nStepCount, 64);
    }
}

TEST_F(ProgramReadBackTest, ChannelOutOfRangeLeavesTheJobAndAFailedReadGivesItsResult)
{
    recorder.stepFile.Add(CcStep(1, 100));
    st_StepJob job;
    job.nStepCount = 5;
    std::strcpy(job.szRemark, "kept");
    // Channels count from 0, so 8 is the first one past the end.
    EXPECT_FALSE(unit->GetChlProgram(8, job));
    EXPECT_FALSE(unit->GetChlProgram(-1, job));
    EXPECT_EQ(job.nStepCount, 5);
    EXPECT_STREQ(job.szRemark, "kept");

    recorder.stepFileSound = false;
    EXPECT_FALSE(unit->GetChlProgram(0, job));
    // False doesn't mean the job is untouched: the 5 from above has been replaced by the single
    // step in the file.
    EXPECT_EQ(job.nStepCount, 1); // what the read left
}

} // namespace

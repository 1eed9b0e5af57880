/*
 * Tests the fixed-layout step records, the number conversions behind them and the list that holds
 * steps. Layout checks compare raw bytes through BytesOf, while the accessor checks start from
 * FilledStep, whose values differ from field to field so that a wrong pick shows. The conversion
 * tests push values past the ends of the integer types and expect the nearest limit instead of
 * wraparound. The list tests cover who owns the steps after a copy and when storage is kept or
 * released.
 */
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

#include "records/ClampCast.h"
#include "records/StepList.h"
#include "records/StepRecords.h"

using namespace ZorStep;

namespace {

// Takes in padding bytes too, so equal strings mean the same size, layout and content. It suits
// only records that can be copied as plain bytes.
template <typename T> std::string BytesOf(const T& record)
{
    return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

// A step with every value and flag filled, so each accessor shows which field it takes.
st_Step FilledStep(u32 type)
{
    st_Step step;
    step.nStepNo = 3;
    step.nType = type;
    step.nCurrent = 1000;
    step.nTime = 20;
    step.nVoltage = 42000;
    step.nCapacity = 1500;
    step.nDeltaV = 50;
    step.nPower = 7000;
    step.bCurrentOn = 1;
    step.bTimeOn = 1;
    step.bVoltageOn = 1;
    step.bCapacityOn = 1;
    step.bDeltaVOn = 2; // tells the -dV flag apart from the current flag
    step.bPowerOn = 1;
    return step;
}

} // namespace

TEST(StepRecords, DefaultStartHasItsDefaultsAndZerosElsewhere)
{
    // The string has the full record size, so a field that is added or moved makes the comparison
    // fail. Numbers are little-endian: 30 in nBakInterval sets only the first byte of the field,
    // at offset 1188.
    std::string expected(1716, '\0');
    expected[0] = 1;     // nStartStep
    expected[1184] = 1;  // bBakDefaultName
    expected[1188] = 30; // nBakInterval
    expected[1193] = 1;  // bBakAddTime
    EXPECT_EQ(BytesOf(st_Start()), expected);
}

TEST(StepRecords, NewRecordsAreAllZero)
{
    EXPECT_EQ(BytesOf(st_Step()), std::string(44, '\0'));
    EXPECT_EQ(BytesOf(st_Protect()), std::string(40, '\0'));
    EXPECT_EQ(BytesOf(st_Record()), std::string(40, '\0'));
}

// The set value is nCurrent (1000) for constant-current steps, nVoltage (42000) for
// stChargeVoltage and nPower (7000) for both stCP_DChg and stCR_DChg. A rest returns nTime
// unscaled as 20, while GetTimeLimit multiplies by 60 and gives 1200. Types without such a value,
// and unknown ones such as 14, must give 0 even though every field is filled.
TEST(StepRecords, AccessorsTakeTheFieldThatCountsForEachType)
{
    struct Case {
        u32 type;
        u32 setValue, timeLimit, cutoffVoltage;
        u8 cutoffVoltageOn;
        u32 cutoffCurrent;
        u8 cutoffCurrentOn;
    };
    const Case cases[] = {
        {stChargeCurrent, 1000, 1200, 42000, 1, 1000, 1},
        {stDischargeCurrent, 1000, 1200, 42000, 1, 1000, 1},
        {stChargeVoltage, 42000, 1200, 42000, 1, 1000, 1},
        {stRest, 20, 1200, 0, 0, 0, 0},
        {stCycle, 0, 0, 0, 0, 0, 0},
        {stEnd, 0, 0, 0, 0, 0, 0},
        {CC_CV_CHG, 1000, 1200, 0, 0, 50, 2}, // ends by its own cut-off current, never by voltage
        {stCP_DChg, 7000, 1200, 42000, 1, 1000, 1},
        {stCP_Chg, 0, 0, 0, 0, 0, 0},
        {stCR_DChg, 7000, 1200, 42000, 1, 1000, 1},
        {stCR_Chg, 0, 0, 0, 0, 0, 0},
        {stInnerRes, 0, 0, 0, 0, 0, 0},
        {stPause, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0},
        {14, 0, 0, 0, 0, 0, 0},
        {0x0100 | stChargeCurrent, 1000, 1200, 42000, 1, 1000, 1}, // only the low byte counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const st_Step step = FilledStep(c.type);
        EXPECT_EQ(step.GetSetValue(), c.setValue);
        EXPECT_EQ(step.GetTimeLimit(), c.timeLimit);
        EXPECT_EQ(step.GetCutoffVoltage(), c.cutoffVoltage);
        EXPECT_EQ(step.IsCutoffVoltageOn(), c.cutoffVoltageOn);
        EXPECT_EQ(step.GetCutoffCurrent(), c.cutoffCurrent);
        EXPECT_EQ(step.IsCutoffCurrentOn(), c.cutoffCurrentOn);
    }
}

TEST(StepRecords, TimeLimitBeyondTheSecondsRangeStaysAtTheMaximum)
{
    st_Step step = FilledStep(stRest);
    // 2147483647 * 60 does not fit in 32 bits and would wrap to a much shorter limit. The second
    // value, 4294967295 / 60 = 71582788, is the largest that still fits: times 60 it gives
    // 4294967280.
    step.nTime = 0x7FFFFFFF;
    EXPECT_EQ(step.GetTimeLimit(), std::numeric_limits<u32>::max());
    step.nTime = std::numeric_limits<u32>::max() / 60;
    EXPECT_EQ(step.GetTimeLimit(), step.nTime * 60);
}

TEST(StepRecords, OldStepEnablesExactlyItsNonZeroValues)
{
    st_StepOld old;
    old.nStepNo = 2;
    old.nType = stChargeCurrent;
    old.nCurrent = 500;
    old.nVoltage = 42000;
    old.nDeltaV = 30;
    st_Step step;
    // The flags are derived from the values: 500, 42000 and 30 switch theirs on, while the time
    // and capacity left at zero stay off.
    step.LoadOld(old);
    EXPECT_EQ(step.nStepNo, 2u);
    EXPECT_EQ(step.nCurrent, 500u);
    EXPECT_EQ(step.nDeltaV, 30u);
    EXPECT_EQ(step.bCurrentOn, 1);
    EXPECT_EQ(step.bTimeOn, 0);
    EXPECT_EQ(step.bVoltageOn, 1);
    EXPECT_EQ(step.bCapacityOn, 0);
    EXPECT_EQ(step.bDeltaVOn, 1);
    EXPECT_EQ(step.bPowerOn, 0);

    // A rest keeps its current flag clear; its only value is the time.
    st_StepOld rest;
    rest.nType = stRest;
    rest.nTime = 30;
    st_Step restStep;
    restStep.LoadOld(rest);
    EXPECT_EQ(restStep.bCurrentOn, 0);
    EXPECT_EQ(restStep.bTimeOn, 1);
}

// Scaling comes first, then rounding to the nearest whole number: 0.00004 * 10000 = 0.4 gives 0,
// and 0.00006 * 10000 = 0.6 gives 1. Negative input and NaN give 0, and a product too large for
// u32 gives its maximum.
TEST(StepRecords, DecimalInputIsRoundedNotTruncated)
{
    struct Case {
        double value, factor;
        u32 expected;
    };
    const Case cases[] = {
        {2.01, 10000, 20100}, // 2.01 * 10000 is 20099.999... in binary
        {1.15, 100, 115},
        {4.2, 10000, 42000},
        {0.3, 10, 3},
        {0.00004, 10000, 0},
        {0.00006, 10000, 1},
        {0, 1000, 0},
        {-1.5, 1000, 0},
        {std::nan(""), 10, 0},
        {1e12, 10000, std::numeric_limits<u32>::max()},
        {std::numeric_limits<double>::infinity(), 1, std::numeric_limits<u32>::max()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(st_Step::ScaleDecimal(c.value, c.factor), c.expected);
    }
}

TEST(StepRecords, ClampCastHoldsEveryValueInsideTheTargetType)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr i32 top = std::numeric_limits<i32>::max();
    constexpr i32 bottom = std::numeric_limits<i32>::min();
    EXPECT_EQ(ClampCast<i32>(2.9), 2);
    EXPECT_EQ(ClampCast<i32>(-2.9), -2);
    EXPECT_EQ(ClampCast<i32>(3e9), top);
    EXPECT_EQ(ClampCast<i32>(-3e9), bottom);
    // 2147483647.5 lies above the limit and is clamped; 2147483646.5 lies inside and only loses
    // its fraction.
    EXPECT_EQ(ClampCast<i32>(2147483647.5), top);
    EXPECT_EQ(ClampCast<i32>(2147483646.5), top - 1);
    EXPECT_EQ(ClampCast<i32>(inf), top);
    EXPECT_EQ(ClampCast<i32>(-inf), bottom);
    EXPECT_EQ(ClampCast<i32>(std::nan("")), 0);
    // A float cannot hold 2147483647; the limit converted to float becomes 2147483648. A test with
    // > against it would let this value through to a cast whose result is undefined.
    EXPECT_EQ(ClampCast<i32>(2147483648.0f), top);
    EXPECT_EQ(ClampCast<u32>(-0.5), 0u);
    EXPECT_EQ(ClampCast<u64>(1e30), std::numeric_limits<u64>::max());
    EXPECT_EQ(ClampCast<i64>(-1e30), std::numeric_limits<i64>::min());
    EXPECT_EQ(ClampCast<u8>(300u), 255);
    // Mixed signs need care: compared as unsigned, -1 would look huge and end at 65535 instead of
    // 0.
    EXPECT_EQ(ClampCast<u16>(-1), 0);
    EXPECT_EQ(ClampCast<i32>(i64(0xFFFFFFFFu) - 1), top);
    // A plain cast would turn this into the most negative i32.
    EXPECT_EQ(ClampCast<i32>(0x80000000u), top);
}

TEST(StepRecords, ProtectionCodesHoldAtTheEndsOf32Bits)
{
    st_Protect p;
    p.fVolUpper = 4.2f;
    // Voltages are scaled by 10000, so this becomes -3000000000, below the i32 minimum of
    // -2147483648.
    p.fVolLower = -300000.0f;
    p.fCurRange = 120000000.0f; // the step sheet's largest range
    EXPECT_EQ(p.VolUpperCode(), 42000);
    EXPECT_EQ(p.VolLowerCode(), std::numeric_limits<i32>::min());
    EXPECT_EQ(p.CurRangeCode(10), 1200000000);
    // The caller passes the scale for the current range. Times 10 gives 1200000000, which fits;
    // times 100 gives 12000000000, which is held at the maximum.
    EXPECT_EQ(p.CurRangeCode(100), std::numeric_limits<i32>::max());
    EXPECT_EQ(p.CurRangeCode(10000), std::numeric_limits<i32>::max());
    // NaN fails every ordered comparison, so range checks alone may not catch it, and casting it
    // to an integer is undefined.
    p.fCurRange = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(p.CurRangeCode(10), 0);
}

TEST(StepRecords, StartTextsStayInsideTheirFields)
{
    st_Start start;
    std::memset(start.szCreator, 'A', sizeof(start.szCreator)); // no NUL at all
    // The getter must stop at the end of the 15-byte field when no NUL does it.
    EXPECT_EQ(start.GetCreator(), std::string(15, 'A'));
    EXPECT_EQ(start.szBatchNo[0], 0);

    start.SetRemark("电池 batch");
    EXPECT_EQ(start.GetRemark(), "电池 batch");
    start.SetCreator("ABCDEFGHIJKLMNOPQRST");
    // The setter keeps the last of the 15 bytes for the NUL, so 14 of the 20 letters remain.
    EXPECT_EQ(start.GetCreator(), "ABCDEFGHIJKLMN");
    start.SetJobFile("程序.job");
    EXPECT_EQ(start.GetJobFile(), "程序.job");
    // Shows that the name is stored as UTF-16 units, not as the bytes passed in.
    EXPECT_EQ(start.wszJobFile[0], u'程');
}

TEST(StepList, AssignmentCopiesDeeplyAndSelfAssignmentKeepsTheSteps)
{
    CStepList source;
    for (u32 i = 1; i <= 3; ++i) {
        st_Step step = FilledStep(stChargeCurrent);
        step.nStepNo = i;
        source.Add(step);
    }
    CStepList copy;
    copy.Add(FilledStep(stRest));
    // The target already holds a rest step. Assignment must replace it, so the count is 3, not 4.
    copy = source;
    ASSERT_EQ(copy.Count(), 3u);
    EXPECT_NE(&copy[0], &source[0]);
    EXPECT_EQ(BytesOf(copy[2]), BytesOf(source[2]));
    // If both lists shared storage, this write would show up in copy as well.
    source[0].nCurrent = 1;
    EXPECT_EQ(copy[0].nCurrent, 1000u);

    const auto& self = copy;
    // An assignment that emptied its target before copying would lose all three steps here.
    copy = self;
    ASSERT_EQ(copy.Count(), 3u);
    EXPECT_EQ(copy[1].nStepNo, 2u);

    copy = CStepList();
    EXPECT_TRUE(copy.IsEmpty());
    // An index past the end gives a null pointer, which callers must test before use.
    EXPECT_EQ(copy.At(0), nullptr);
}

TEST(StepList, ClearKeepsTheStorageAndFreeReleasesIt)
{
    CStepList list;
    for (int i = 0; i < 5; ++i) list.Add(st_Step());
    const size_t capacity = list.Capacity();
    const st_Step* first = &list[0];
    list.Add(st_Step()); // growing keeps every step where it was
    // Code may hold a pointer to a step across Add. Storage that moved its elements, as a
    // std::vector does when it reallocates, would leave that pointer dangling.
    EXPECT_EQ(&list[0], first);

    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    // At least, not equal, because the sixth Add may have enlarged the storage after the capacity
    // was read.
    EXPECT_GE(list.Capacity(), capacity);
    // Shows that a cleared list takes steps again, and gives Free one to remove along with the
    // storage.
    list.Add(st_Step());
    list.Free();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Capacity(), 0u);
}

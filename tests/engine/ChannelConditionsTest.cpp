#include <functional>
#include <limits>

#include "ChannelFixture.h"
#include "records/ChlStatus.h"

namespace {

// Codes of a 5 V / 1000 mA unit (full scale 16128).
constexpr i32 kVol42001 = 13548; // Vi 42001
constexpr i32 kVol41998 = 13547; // Vi 41998
constexpr i32 kVol30000 = 9677;  // V x 10000 = 30000.6, Vi 30000
constexpr i32 kVol29997 = 9676;  // V x 10000 = 29997.5, Vi 29997
constexpr i32 kCur500 = 8064;    // 500 mA, Ii 5000
constexpr i32 kCur499 = 8063;    // Ii 4999
constexpr i32 kCur1000 = 16128;  // Ii 10000

using ConditionsTest = ChannelFixture;

TEST_F(ConditionsTest, IntegerValuesOfTheBoundaryCodes)
{
    Make();
    const struct {
        i32 cur, vol, vi, ii;
    } cases[] = {{0, kVol42001, 42001, 0},     {0, kVol41998, 41998, 0},   {0, kVol30000, 30000, 0},
                 {0, kVol29997, 29997, 0},     {kCur500, 0, 0, 5000},      {kCur499, 0, 0, 4999},
                 {-kCur500, 0, 0, -5000},      {kCur1000, 0, 0, 10000}};
    for (const auto& c : cases) {
        chl.reset();
        StartProgram(MakeProgram({RestStep(1), TypeStep(ZorStep::stEnd)}));
        Sample(c.cur, c.vol);
        EXPECT_EQ(c.vi, chl->GetIntVoltage()) << c.vol;
        EXPECT_EQ(c.ii, chl->GetIntCurrent()) << c.cur;
    }
}

struct SampleAt {
    u64 after; // seconds after the previous sample
    i32 cur;
    i32 vol;
};

struct ConditionCase {
    const char* name;
    st_Step step;
    std::function<void(st_Protect&)> limits;
    std::vector<SampleAt> samples;
    bool safetyStop;
    bool stepEnded;
};

void NoLimits(st_Protect&) {}

TEST_F(ConditionsTest, SafetyAndEndConditionsAtTheirBoundaries)
{
    const st_Step charge = CcStep(ZorStep::stChargeCurrent, 1000);
    const st_Step discharge = CcStep(ZorStep::stDischargeCurrent, 500);
    const auto upper = [](st_Protect& p) { p.bVolUpperOn = 1, p.fVolUpper = 4.2f; };
    const auto lower = [](st_Protect& p) { p.bVolLowerOn = 1, p.fVolLower = 3.0f; };
    const auto current = [](st_Protect& p) { p.bCurRangeOn = 1, p.fCurRange = 500.0f; };
    const ConditionCase cases[] = {
        // Voltage cut-off of a charge: Vi at or above it.
        {"charge one below cut-off", CcStep(1, 1000, 42001), NoLimits, {{0, 0, kVol41998}}, false, false},
        {"charge at cut-off", CcStep(1, 1000, 42001), NoLimits, {{0, 0, kVol42001}}, false, true},
        // Discharge cut-off compares V x 10000 untruncated.
        {"discharge above cut-off", CcStep(2, 500, 30000), NoLimits, {{0, 0, kVol30000}}, false, false},
        {"discharge at cut-off", CcStep(2, 500, 30000), NoLimits, {{0, 0, kVol29997}}, false, true},
        {"discharge half a unit above", CcStep(2, 500, 29997), NoLimits, {{0, 0, kVol29997}}, false, false},
        // Current cut-off of a CV step, no absolute value.
        {"cv above cut-off current", CvStep(100), NoLimits, {{0, 1613, kVol42001}}, false, false},
        {"cv below cut-off current", CvStep(100), NoLimits, {{0, 1612, kVol42001}}, false, true},
        {"cv negative current", CvStep(100), NoLimits, {{0, -kCur500, kVol42001}}, false, true},
        // -dV of a charge from the step's peak.
        {"dV one short", WithDeltaV(charge, 10), NoLimits, {{0, kCur1000, 13550}, {1, kCur1000, kVol41998}}, false, false},
        {"dV reached", WithDeltaV(charge, 10), NoLimits, {{0, kCur1000, 13550}, {1, kCur1000, 13546}}, false, true},
        // Capacity: 1000 mA for 18 s is 5 mAh (50 scaled).
        {"capacity one second short", WithCapacity(charge, 5), NoLimits, {{0, kCur1000, 0}, {17, kCur1000, 0}}, false, false},
        {"capacity at its limit", WithCapacity(charge, 5), NoLimits, {{0, kCur1000, 0}, {18, kCur1000, 0}}, false, true},
        {"discharge capacity counts magnitude", WithCapacity(discharge, 5), NoLimits,
         {{0, -kCur1000, 0}, {18, -kCur1000, 0}}, false, true},
        {"capacity limit 0", WithCapacity(charge, 0), NoLimits, {{0, kCur1000, 0}}, false, true},
        // 429496730 mAh x 10 wraps to 4 in 32 bits.
        {"capacity limit beyond 32 bits", WithCapacity(charge, 429496730), NoLimits,
         {{0, kCur1000, 0}, {18, kCur1000, 0}}, false, false},
        // Time.
        {"rest one second short", RestStep(1), NoLimits, {{0, 0, 0}, {59, 0, 0}}, false, false},
        {"rest at its time", RestStep(1), NoLimits, {{0, 0, 0}, {60, 0, 0}}, false, true},
        {"rest without time", RestStep(0), NoLimits, {{0, 0, 0}, {100000, 0, 0}}, false, false},
        // Protection limits.
        {"voltage upper one below", charge, upper, {{0, 0, kVol41998}}, false, false},
        {"voltage upper reached", charge, upper, {{0, 0, kVol42001}}, true, false},
        {"voltage lower at limit", charge, lower, {{0, 0, kVol30000}}, true, false},
        {"voltage lower above", charge, lower, {{0, 0, 9678}}, false, false},
        {"current upper one below", charge, current, {{0, kCur499, 0}}, false, false},
        {"current upper at limit", charge, current, {{0, kCur500, 0}}, true, false},
        {"current lower one below", discharge, current, {{0, -kCur499, 0}}, false, false},
        {"current lower at limit", discharge, current, {{0, -kCur500, 0}}, true, false},
        // Limits whose scaled values do not fit 32 bits hold at the end of the range.
        {"current range beyond 32 bits", charge, [](st_Protect& p) { p.bCurRangeOn = 1, p.fCurRange = 3e8f; },
         {{0, kCur1000, 0}}, false, false},
        {"current range beyond 32 bits, discharge", discharge,
         [](st_Protect& p) { p.bCurRangeOn = 1, p.fCurRange = 3e8f; }, {{0, -kCur1000, 0}}, false, false},
        {"negative current range beyond 32 bits", discharge,
         [](st_Protect& p) { p.bCurRangeOn = 1, p.fCurRange = -3e8f; }, {{0, -kCur1000, 0}}, true, false},
        {"voltage lower beyond 32 bits", charge, [](st_Protect& p) { p.bVolLowerOn = 1, p.fVolLower = 300000.0f; },
         {{0, 0, kVol42001}}, true, false},
        {"voltage lower below 32 bits", charge, [](st_Protect& p) { p.bVolLowerOn = 1, p.fVolLower = -300000.0f; },
         {{0, 0, 0}}, false, false},
        {"charge cut-off beyond 31 bits", CcStep(1, 1000, 3000000000u), NoLimits, {{0, 0, kVol42001}}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        protect = st_Protect{};
        c.limits(protect);
        chl.reset();
        StartProgram(MakeProgram({c.step, TypeStep(ZorStep::stEnd)}));
        for (const auto& s : c.samples) {
            now += s.after;
            Sample(s.cur, s.vol);
        }
        HALVIK::CLockGuard guard(chl->Lock());
        EXPECT_EQ(c.safetyStop, chl->TestSafeCondition());
        u8 finalRecord = 1;
        EXPECT_EQ(c.stepEnded, chl->TestStepCondition(&finalRecord));
    }
}

// Samples at the ends of the 32-bit code range, far from the references the
// end and record tests measure them against: the distance does not fit 32
// bits, nor does a 6000 mA unit's scaled current.
TEST_F(ConditionsTest, SamplesAtTheEndsOfTheCodeRangeEndStepsAndTakeRecords)
{
    constexpr i32 kLowest = std::numeric_limits<i32>::min();
    const struct {
        const char* name;
        u32 curRange;
        st_Step step;
        st_Record record;
        std::vector<SampleAt> samples;
        bool stepEnded;
        bool recordDue;
    } cases[] = {
        {"dV from the peak to the lowest voltage", 1000, WithDeltaV(CcStep(1, 1000), 10), {},
         {{0, kCur1000, 13550}, {1, kCur1000, kLowest}}, true, false},
        {"cv cut-off at the lowest current of a 6000 mA unit", 6000, CvStep(100), {},
         {{0, kLowest, kVol42001}}, true, false},
        {"voltage change to the lowest voltage", 1000, RestStep(10), [] {
             st_Record r;
             r.bVolOn = 1, r.nVol = 10;
             return r;
         }(), {{0, 0, 13550}, {1, 0, kLowest}}, false, true},
        {"current change to the lowest current of a 6000 mA unit", 6000, RestStep(10), [] {
             st_Record r;
             r.bCurOn = 1, r.nCur = 10;
             return r;
         }(), {{0, kCur1000, 0}, {1, kLowest, 0}}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        record = c.record;
        Make(c.curRange);
        StartProgram(MakeProgram({c.step, TypeStep(ZorStep::stEnd)}));
        for (const auto& s : c.samples) {
            now += s.after;
            Sample(s.cur, s.vol);
            HALVIK::CLockGuard guard(chl->Lock());
            // The first sample sets the reference; the last one is tested.
            if (&s != &c.samples.back()) chl->TestRecordCondition();
        }
        HALVIK::CLockGuard guard(chl->Lock());
        u8 finalRecord = 1;
        EXPECT_EQ(c.stepEnded, chl->TestStepCondition(&finalRecord));
        EXPECT_EQ(c.recordDue, chl->TestRecordCondition());
    }
    record = st_Record{};
}

TEST_F(ConditionsTest, CapacityAndEnergyHoldAtTheirLargestAfterAHugeLeapOfTheClock)
{
    StartProgram(MakeProgram({CcStep(ZorStep::stChargeCurrent, 1000), TypeStep(ZorStep::stEnd)}));
    Sample(kCur1000, kVol42001);
    now += u64(1) << 50; // 1000 mA for that long is beyond 64 bits of mA x multiplier x s
    Sample(kCur1000, kVol42001);
    EXPECT_EQ(std::numeric_limits<i64>::max(), chl->GetCapacityRaw());
    EXPECT_EQ(std::numeric_limits<i64>::max(), chl->GetEnergy());
}

TEST_F(ConditionsTest, ProtectionDelayHoldsOffTheLimitsOnce)
{
    protect.bVolUpperOn = 1;
    protect.fVolUpper = 4.2f;
    protect.bDelayOn = 1;
    protect.nDelay = 10;
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), CcStep(1, 500), TypeStep(ZorStep::stEnd)}));
    Sample(kCur500, kVol42001);
    now += 10;
    Sample(kCur500, kVol42001);
    EXPECT_FALSE(NextStep()); // T = 10: still within the delay
    EXPECT_EQ(0, recorder.stepFileWrites - 1); // only the start wrote it
    now += 1;
    Sample(kCur500, kVol42001);
    EXPECT_TRUE(NextStep()); // T = 11: the limit is tested
    EXPECT_TRUE(chl->IsProtectStop());
    EXPECT_EQ(2, recorder.stepFileWrites);
    EXPECT_EQ(0, chl->GetProtect()->bDelayOn);
}

// Samples every second hit the grid points of a resumed step; samples every
// other second pass them, and the first sample past a point takes its record.
struct GridCase {
    int samplePeriod;
    std::vector<u32> expected;
};
class RecordGridTest : public ChannelFixture, public testing::WithParamInterface<GridCase> {};

TEST_P(RecordGridTest, TimeRecordsKeepTheirGridAfterAResume)
{
    record.bTimeOn = 1;
    record.nTime = 10;
    StartProgram(MakeProgram({RestStep(10), TypeStep(ZorStep::stEnd)}));
    Sample(0, 12000);
    // The unit reports the channel closed at step time 25 s.
    now += 25;
    Sample(0, 12000);
    Sample(0, 12000, 0x00);
    ASSERT_TRUE(chl->IsNeedResume());
    ASSERT_TRUE(chl->CanStartup(link, 0, 0));
    AckLast();
    const size_t before = recorder.DataTimes().size();
    const int period = GetParam().samplePeriod;
    for (int s = period; s <= 26; s += period) {
        now += period;
        Sample(0, 12000);
        EXPECT_FALSE(NextStep());
        chl->OnTimer();
    }
    const auto times = recorder.DataTimes();
    EXPECT_EQ(GetParam().expected, std::vector<u32>(times.begin() + before, times.end()));
}

INSTANTIATE_TEST_SUITE_P(SamplePeriods, RecordGridTest,
                         testing::Values(GridCase{1, {30, 40, 50}}, GridCase{2, {31, 41, 51}}));

// A gap (a failed sample, a resume) holds back the records of the line's
// ticks only until the first record after it; then the interval records fall
// on their grid again at the tick they are due, with or without the interval
// condition, whether the gap fell on a grid point or not.
TEST_F(ConditionsTest, AGapEndsAtTheFirstRecordAfterIt)
{
    const std::function<void()> failedSample = [this] { chl->SampleCommError(); };
    const std::function<void()> resume = [this] {
        StopAndResume();
        AckLast();
    };
    const struct {
        const char* name;
        u32 interval; // 0: no interval condition
        bool voltageChange;
        u32 gapAt;
        std::function<void()> gap;
        int samplePeriod;
        std::vector<u32> after; // step times of the records after the gap, up to 30 s on
    } cases[] = {
        {"10 s, failed sample on the grid", 10, false, 30, failedSample, 3, {42, 50, 60}},
        {"10 s, resume on the grid", 10, false, 30, resume, 3, {42, 50, 60}},
        {"10 s, failed sample on the grid, samples every second", 10, false, 30, failedSample, 1, {40, 50, 60}},
        {"10 s, failed sample off the grid", 10, false, 25, failedSample, 3, {31, 40, 50}},
        {"10 s, resume off the grid, a late sample", 10, false, 25, resume, 22, {47, 50}},
        {"1 s, failed sample", 1, false, 30, failedSample, 3, {}},
        {"no interval, voltage change", 0, true, 30, failedSample, 3, {33, 36, 39, 42, 45, 48, 51, 54, 57, 60}},
        {"no interval, voltage change, resume", 0, true, 25, resume, 2, {27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47,
                                                                            49, 51, 53, 55}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        record = st_Record();
        record.bTimeOn = c.interval != 0;
        record.nTime = c.interval;
        record.bVolOn = c.voltageChange;
        record.nVol = 100; // 10 mV: 33 codes of a 5 V unit
        StartProgram(MakeProgram({RestStep(10), TypeStep(ZorStep::stEnd)}));
        i32 vol = 12000;
        for (u32 s = 0; s <= c.gapAt; ++s) {
            if (s > 0) now += 1;
            Sample(0, vol += 40);
            EXPECT_FALSE(NextStep());
            chl->OnTimer();
        }
        c.gap();
        const size_t before = recorder.DataTimes().size();
        for (int s = 1; s <= 30; ++s) {
            now += 1;
            if (s % c.samplePeriod == 0) {
                Sample(0, vol += 40);
                EXPECT_FALSE(NextStep());
            }
            chl->OnTimer();
        }
        std::vector<u32> expected = c.after;
        if (c.interval == 1)
            for (u32 t = c.gapAt + 3; t <= c.gapAt + 30; ++t) expected.push_back(t);
        const auto times = recorder.DataTimes();
        EXPECT_EQ(expected, std::vector<u32>(times.begin() + static_cast<std::ptrdiff_t>(before), times.end()));
        st_ChlStatus saved;
        ASSERT_TRUE(chl->TryFillStatus(saved));
        EXPECT_EQ(0, saved.bTimeGap);
    }
}

TEST_F(ConditionsTest, VoltageChangeIsNotTestedWhenTheIntervalElapsed)
{
    record.bTimeOn = 1;
    record.nTime = 10;
    record.bVolOn = 1;
    record.nVol = 10;
    StartProgram(MakeProgram({RestStep(10), TypeStep(ZorStep::stEnd)}));
    Sample(0, 12000);
    now += 10;
    Sample(0, 12500);
    HALVIK::CLockGuard guard(chl->Lock());
    EXPECT_TRUE(chl->TestRecordCondition());  // interval; takes the new voltage as reference
    EXPECT_FALSE(chl->TestRecordCondition()); // same voltage: no change record
}

} // namespace

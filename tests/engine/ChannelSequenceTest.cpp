/*
 * Drives a channel through small step programs on a simulated clock and checks the frames it
 * sends, the events and data records it writes, and its run flags. Tests set `protect` and
 * `record` before StartProgram, then advance `now`, feed samples and call NextStep, which decides
 * whether the step has ended or a limit is broken. A step or stop command takes effect only once
 * AckLast delivers the acknowledgement, so many tests look at the state both before and after that
 * call. The fixture's `link` collects the sent frames and `recorder` the events and records.
 */
#include <functional>

#include "ChannelFixture.h"
#include "records/EventCode.h"
#include "records/LogFile.h"

namespace {

using SequenceTest = ChannelFixture;
using Bytes = std::vector<u8>;

// Sent for the End step, a Pause step and a protection stop alike, so the frame alone does not
// tell why a channel stopped. The tests therefore also check the flags or the last event.
const Bytes kStopFrame{0xFF, 0x00, 0x02, 0x05, 0x01, 0x06, 0x5A};

// Walks one program from start to finish: each acknowledged step runs its minute, and the End step
// then sends the stop frame. IsFinished holds as soon as the stop is sent, while the running flag
// and the start request are cleared only by its acknowledgement.
TEST_F(SequenceTest, FramesOfTheFirstSteps)
{
    StartProgram(MakeProgram({CcStep(ZorStep::stChargeCurrent, 500, 0, 1), RestStep(1), TypeStep(ZorStep::stEnd)}));
    // The current code goes out low byte first: 500 mA on a 1000 mA unit gives 8064 = 0x1F80,
    // hence 0x80, 0x1F. The byte before 0x5A is the XOR of those after 0xFF: 00^04^02^01^80^1F =
    // 98.
    EXPECT_EQ((Bytes{0xFF, 0x00, 0x04, 0x02, 0x01, 0x80, 0x1F, 0x98, 0x5A}), link.frames.back());
    ASSERT_TRUE(StepForAMinute(8064));
    EXPECT_EQ((Bytes{0xFF, 0x00, 0x04, 0x01, 0x01, 0x00, 0x00, 0x04, 0x5A}), link.frames.back());
    AckLast();
    ASSERT_TRUE(StepForAMinute());
    EXPECT_EQ(kStopFrame, link.frames.back());
    EXPECT_TRUE(chl->IsFinished());
    EXPECT_EQ(std::vector<u32>({evStartOk, evFinish}), recorder.Events());
    AckLast();
    EXPECT_FALSE(chl->IsRunning());
    EXPECT_FALSE(chl->IsStartRequested());
}

// The setting decides whether the cycle count includes the first pass. With a count of 2, setting
// 1 repeats twice after the first pass (three runs of steps 1 and 2), while setting 0 runs them
// twice in total. The cycle step itself, number 3, does not show up in the order.
TEST_F(SequenceTest, CycleRepeatsByTheCycleSetting)
{
    const auto program = [] {
        return MakeProgram({CcStep(1, 100, 0, 1), CcStep(2, 100, 0, 1), CycleStep(1, 2), TypeStep(ZorStep::stEnd)});
    };
    WriteSettings("CYCLE_SETTING=1\r\n");
    EXPECT_EQ((std::vector<int>{1, 2, 1, 2, 1, 2, 4}), RunTimedProgram(program()));
    EXPECT_TRUE(chl->IsFinished());
    EXPECT_EQ(evFinish, recorder.Events().back());

    chl.reset();
    link.frames.clear();
    WriteSettings("CYCLE_SETTING=0\r\n");
    EXPECT_EQ((std::vector<int>{1, 2, 1, 2, 4}), RunTimedProgram(program()));
}

// The inner cycle at step 3 must start counting afresh when the outer one at step 5 returns to
// step 1. If its count stayed used up, step 2 would run only once in the second outer pass.
TEST_F(SequenceTest, NestedCyclesKeepTheOuterCount)
{
    WriteSettings("CYCLE_SETTING=0\r\n");
    const auto order = RunTimedProgram(MakeProgram({CcStep(1, 100, 0, 1), CcStep(2, 100, 0, 1), CycleStep(2, 2),
                                                    RestStep(1), CycleStep(1, 2), TypeStep(ZorStep::stEnd)}));
    EXPECT_EQ((std::vector<int>{1, 2, 2, 4, 1, 2, 2, 4, 6}), order);
}

// Boundary counts: a count of 0 still runs the body once under both settings, because the body
// precedes its cycle step. It must neither wrap to a huge number nor loop for ever. A count of 1
// repeats only under setting 1.
TEST_F(SequenceTest, CycleCountsOfOneAndZero)
{
    const struct {
        const char* setting;
        u32 passes;
        std::vector<int> order;
    } cases[] = {
        {"CYCLE_SETTING=0\r\n", 1, {1, 3}},
        {"CYCLE_SETTING=1\r\n", 1, {1, 1, 3}},
        {"CYCLE_SETTING=0\r\n", 0, {1, 3}},
        {"CYCLE_SETTING=1\r\n", 0, {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.setting) + std::to_string(c.passes));
        chl.reset();
        WriteSettings(c.setting);
        EXPECT_EQ(c.order, RunTimedProgram(MakeProgram({CcStep(1, 100, 0, 1), CycleStep(1, c.passes),
                                                        TypeStep(ZorStep::stEnd)})));
    }
}

// Four ways to end up at a step number that does not exist. Cycle targets count from 1, so 0 is as
// invalid as 9 in a three-step program. In the last case the count of 0 is already used up, and
// control falls off the end behind the cycle step.
TEST_F(SequenceTest, LeavingTheProgramIsAProtectionStop)
{
    const struct {
        const char* name;
        CStepList program;
    } cases[] = {
        {"past the last step", MakeProgram({CcStep(1, 100, 0, 1)})},
        {"cycle back to step 0", MakeProgram({CcStep(1, 100, 0, 1), CycleStep(0, 2), TypeStep(ZorStep::stEnd)})},
        {"cycle beyond the program", MakeProgram({CcStep(1, 100, 0, 1), CycleStep(9, 2), TypeStep(ZorStep::stEnd)})},
        {"cycle as last step, done", MakeProgram({CcStep(1, 100, 0, 1), CycleStep(1, 0)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chl.reset();
        recorder.entries.clear();
        StartProgram(c.program);
        ASSERT_TRUE(StepForAMinute());
        EXPECT_EQ(kStopFrame, link.frames.back());
        EXPECT_TRUE(chl->IsProtectStop());
        EXPECT_FALSE(chl->IsStartRequested());
        // The last event separates this stop from a normal finish, which sends the same frame.
        EXPECT_EQ(evSafetyStop, recorder.Events().back());
        // The working step stays one the program holds.
        EXPECT_EQ(0, chl->GetWorkingStepID());
        EXPECT_EQ(ZorStep::stChargeCurrent, chl->GetWorkingStepType());
        // The stop is repeated until the unit takes it.
        EXPECT_TRUE(chl->CheckStopRequest(link, 0, 0));
        AckLast();
        EXPECT_FALSE(chl->IsRunning());
        EXPECT_FALSE(chl->CheckStopRequest(link, 0, 0));
    }
}

// Step 2 leads to step 3 and step 3 back to step 2, so the search for the next step finds none
// that takes time. It has to give up within a single call; no sample arrives in between that could
// break the loop.
TEST_F(SequenceTest, CyclesReturningIntoEachOtherAreStopped)
{
    StartProgram(MakeProgram({CcStep(1, 100, 0, 1), CycleStep(3, 5), CycleStep(2, 5), TypeStep(ZorStep::stEnd)}));
    ASSERT_TRUE(StepForAMinute());
    EXPECT_EQ(kStopFrame, link.frames.back());
    EXPECT_TRUE(chl->IsProtectStop());
}

// A Pause step sends the stop frame but is recorded as a user stop, which leaves the program
// resumable. Resume sends nothing by itself: the following CanStartup call sends the command of
// the step behind the pause.
TEST_F(SequenceTest, PauseStepStopsAsTheOperatorAndResumeGoesOn)
{
    StartProgram(MakeProgram({CcStep(1, 100, 0, 1), TypeStep(ZorStep::stPause), RestStep(1), TypeStep(ZorStep::stEnd)}));
    ASSERT_TRUE(StepForAMinute());
    EXPECT_EQ(kStopFrame, link.frames.back());
    EXPECT_TRUE(chl->IsUserStop());
    EXPECT_EQ(evUserStop, recorder.Events().back());
    AckLast();
    EXPECT_FALSE(chl->IsRunning());
    EXPECT_TRUE(chl->IsPauseStep());

    chl->Resume();
    ASSERT_TRUE(chl->CanStartup(link, 0, 0));
    // The rest step after the pause: discharge at 0.
    EXPECT_EQ((Bytes{0xFF, 0x00, 0x04, 0x01, 0x01, 0x00, 0x00, 0x04, 0x5A}), link.frames.back());
    AckLast();
    // Working step IDs count from 0, so 2 is the third step, the rest.
    EXPECT_EQ(2, chl->GetWorkingStepID());
}

TEST_F(SequenceTest, ShortStepGetsItsClosingRecordOneSecondLater)
{
    record.bTimeOn = 1;
    record.nTime = 1;
    // No time limit is given, so only the cut-off can end this step: a reading of 12000 leaves it
    // running and 13548 ends it.
    StartProgram(MakeProgram({CcStep(1, 100, 42001), TypeStep(ZorStep::stEnd)}));
    Sample(0, 12000);
    now += 3;
    Sample(0, 12000);
    chl->OnTimer(); // the interval record at 3 s
    ASSERT_EQ(3u, recorder.DataTimes().back());
    Sample(0, 13548); // cut-off reached in the same second
    ASSERT_TRUE(NextStep());
    // The interval record already holds second 3, so the closing record is moved to 4 and no two
    // records of the step share a time.
    EXPECT_EQ((std::vector<u32>{0, 3, 4}), recorder.DataTimes());
}

// Interval and step length are both 60 s, so the interval record falls on the step's end. Unlike
// in the test above, no new sample arrives between OnTimer and NextStep, and one record at 60 is
// enough.
TEST_F(SequenceTest, StepEndingWithItsIntervalRecordGetsNoSecondRecord)
{
    record.bTimeOn = 1;
    record.nTime = 60;
    StartProgram(MakeProgram({CcStep(1, 100, 0, 1), TypeStep(ZorStep::stEnd)}));
    Sample(0, 12000);
    now += 60;
    Sample(0, 12000);
    chl->OnTimer();
    ASSERT_TRUE(NextStep());
    EXPECT_EQ((std::vector<u32>{0, 60}), recorder.DataTimes());
}

// A gap in the samples of one step (a failed sample, a resume) is no gap of
// the next: that step's step-time-0 record is written at its first sample,
// with that sample's values.
TEST_F(SequenceTest, NextStepsFirstRecordCarriesItsOwnFirstSampleAfterAGap)
{
    const struct {
        const char* name;
        // What happens in the first step, half a minute in.
        std::function<void()> gapInFirstStep;
        // What happens while the second step's command waits for its acknowledgement.
        std::function<void()> gapWhilePending;
    } cases[] = {
        {"failed sample", [this] { chl->SampleCommError(); }, [] {}},
        {"resume",
         [this] {
             StopAndResume();
             AckLast();
         },
         [] {}},
        {"failed sample before the acknowledgement", [] {}, [this] { chl->SampleCommError(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        record.bTimeOn = 1;
        record.nTime = 10;
        StartProgram(MakeProgram({CcStep(1, 500, 0, 1), CcStep(2, 500, 0, 1), TypeStep(ZorStep::stEnd)}));
        Sample(5000, 12000);
        now += 30;
        Sample(5000, 12000);
        NextStep();
        c.gapInFirstStep();
        // 30 s + 35 s = 65 s passes the one-minute limit only if the time before the gap still
        // counts; 35 s alone would not end the step.
        now += 35;
        Sample(5000, 12000);
        ASSERT_TRUE(NextStep());
        ASSERT_EQ(CUnitProtocol::kCmdCCDischarge, link.frames.back()[3]);
        now += 1;
        c.gapWhilePending();
        AckLast();

        Sample(-5000, 11000);
        const i32 first = chl->GetIntVoltage();
        EXPECT_FALSE(NextStep());
        now += 10;
        Sample(-5000, 10000);
        const i32 later = chl->GetIntVoltage();
        // The two voltages must differ, or the comparison below could not show which sample the
        // time-0 record took.
        ASSERT_NE(first, later);
        EXPECT_FALSE(NextStep());
        chl->OnTimer();
        std::vector<std::pair<u32, i32>> second;
        for (const auto& e : recorder.entries)
            if (e.kind == 'D' && e.stepNo == 2) second.emplace_back(e.value, e.voltage);
        EXPECT_EQ((std::vector<std::pair<u32, i32>>{{0, first}, {10, later}}), second);
    }
}

// The unit has not acknowledged a step command and runs on with what it
// had: its samples are no step's values, but the protection limits hold.
TEST_F(SequenceTest, ProtectionLimitsHoldWhileAStepCommandIsPending)
{
    const struct {
        const char* name;
        // An ASSERT inside a lambda leaves only the lambda, not the test, so the pending state is
        // asserted again after the call.
        std::function<void()> sendUnacknowledged;
    } cases[] = {
        {"next step", [this] { ASSERT_TRUE(StepForAMinute()); }},
        {"jump",
         [this] {
             chl->JumpStep(2);
             ASSERT_TRUE(chl->CanStartup(link, 0, 0));
         }},
        {"resume", [this] { StopAndResume(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Remake();
        protect.bVolUpperOn = 1;
        protect.fVolUpper = 4.2f;
        StartProgram(MakeProgram({CcStep(1, 100, 0, 1), RestStep(1), CcStep(2, 100, 0, 1), TypeStep(ZorStep::stEnd)}));
        Sample(0, 12000);
        c.sendUnacknowledged();
        ASSERT_TRUE(chl->IsStepCommandPending());
        const size_t frames = link.frames.size();
        const size_t records = recorder.DataTimes().size();
        now += 1;
        Sample(0, 12000);
        EXPECT_FALSE(NextStep());
        now += 1;
        Sample(0, 13548); // past 4.2 V
        ASSERT_TRUE(NextStep());
        // Exactly one frame may follow: the stop replaces the pending command, which is not sent
        // again, not even by CanStartup after the acknowledgement.
        EXPECT_EQ(frames + 1, link.frames.size());
        EXPECT_EQ(kStopFrame, link.frames.back());
        EXPECT_TRUE(chl->IsProtectStop());
        EXPECT_FALSE(chl->IsStepCommandPending());
        EXPECT_EQ(evSafetyStop, recorder.Events().back());
        // The samples taken while the command was pending belong to no step, so even the stop adds
        // no data record.
        EXPECT_EQ(records, recorder.DataTimes().size());
        AckLast();
        EXPECT_FALSE(chl->IsRunning());
        EXPECT_FALSE(chl->CanStartup(link, 0, 0));
    }
}

// With no command pending, the stop does write a closing record, exactly one. The running flag
// waits for the acknowledgement, whereas the protection flag outlives it and keeps the reason
// visible.
TEST_F(SequenceTest, SafetyStopWritesOneRecordAndWaitsForTheAcknowledgement)
{
    protect.bVolUpperOn = 1;
    protect.fVolUpper = 4.2f;
    StartProgram(MakeProgram({CcStep(1, 100, 0, 1), TypeStep(ZorStep::stEnd)}));
    Sample(0, 12000);
    now += 5;
    Sample(0, 13548);
    const size_t before = recorder.DataTimes().size();
    ASSERT_TRUE(NextStep());
    EXPECT_EQ(kStopFrame, link.frames.back());
    EXPECT_EQ(before + 1, recorder.DataTimes().size());
    EXPECT_EQ(evSafetyStop, recorder.Events().back());
    EXPECT_TRUE(chl->IsRunning());
    EXPECT_TRUE(chl->IsProtectStop());
    AckLast();
    EXPECT_FALSE(chl->IsRunning());
    EXPECT_TRUE(chl->IsProtectStop());
}

// The sample itself is within all limits; the missing data file alone has to stop the channel,
// since its values could not be recorded.
TEST_F(SequenceTest, MissingDataFileStopsTheChannel)
{
    StartProgram(MakeProgram({CcStep(1, 100, 0, 1), TypeStep(ZorStep::stEnd)}));
    recorder.dataFile = false;
    Sample(0, 12000);
    ASSERT_TRUE(NextStep());
    EXPECT_EQ(kStopFrame, link.frames.back());
    EXPECT_EQ(evSafetyStop, recorder.Events().back());
    EXPECT_FALSE(chl->IsStartRequested());
}

TEST_F(SequenceTest, LostStepAcknowledgementKeepsTheCommandPending)
{
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), CcStep(2, 500, 30000, 1), TypeStep(ZorStep::stEnd)}));
    ASSERT_TRUE(StepForAMinute(8064));
    const Bytes discharge = link.frames.back();
    EXPECT_EQ(CUnitProtocol::kCmdCCDischarge, discharge[3]);
    // No acknowledgement. The unit still charges and reports a voltage below
    // the discharge cut-off: not the new step's sample.
    EXPECT_TRUE(chl->IsStepCommandPending());
    now += 30;
    Sample(8064, 9000);
    EXPECT_FALSE(NextStep());
    EXPECT_EQ(0u, chl->GetStepTime());
    // The control pass sends the command again.
    ASSERT_TRUE(chl->CanStartup(link, 0, 0));
    EXPECT_EQ(discharge, link.frames.back());
    AckLast();
    EXPECT_FALSE(chl->IsStepCommandPending());
    EXPECT_FALSE(chl->CanStartup(link, 0, 0));
    // 1 s + 10 s after the acknowledgement make the 11 s expected below; counting the 30 s of
    // waiting as well would give 41.
    now += 1;
    Sample(-8064, 12000);
    now += 10;
    Sample(-8064, 12000);
    EXPECT_FALSE(NextStep());
    EXPECT_EQ(11u, chl->GetStepTime()); // from the acknowledgement, not from the charge

}

TEST_F(SequenceTest, CodeBeyondSixteenBitsIsNeverSent)
{
    TempDir logs;
    CLogFile::Instance().Init(logs / "log_");
    // 10 A on a 1000 mA unit: 161280 would wrap to 30208.
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), CcStep(1, 10000, 0, 1), TypeStep(ZorStep::stEnd)}));
    ASSERT_TRUE(StepForAMinute(8064));
    EXPECT_EQ(kStopFrame, link.frames.back());
    // Only the first step's command and the stop were sent; a truncated code would have shown up
    // as a frame between them.
    EXPECT_EQ(2u, link.frames.size());
    EXPECT_TRUE(chl->IsProtectStop());
    EXPECT_EQ(evSafetyStop, recorder.Events().back());
    const std::string log = ReadWholeFile(CLogFile::Instance().CurrentFileName());
    EXPECT_NE(std::string::npos, log.find("LEVEL=ERROR] CChannel::SendStepCommand(Unit=1,ChlID=1) Step 2"));
    // The log is one instance for the whole process, so it is initialised again here; otherwise it
    // would keep pointing into this test's temporary directory.
    CLogFile::Instance().Init("");
}

TEST_F(SequenceTest, EndStepStopIsRepeatedWhileSamplesArrive)
{
    StartProgram(MakeProgram({CcStep(1, 100, 0, 1), TypeStep(ZorStep::stEnd)}));
    ASSERT_TRUE(StepForAMinute());
    EXPECT_EQ(kStopFrame, link.frames.back());
    // Stop not acknowledged: the next sample cycle ends the End step again.
    now += 1;
    Sample(0, 12000);
    ASSERT_TRUE(NextStep());
    EXPECT_EQ(kStopFrame, link.frames.back());
    // Each time the End step is ended it writes its event again, hence evFinish twice for one
    // unacknowledged stop.
    EXPECT_EQ((std::vector<u32>{evStartOk, evFinish, evFinish}), recorder.Events());
    // The End step keeps the start request: the control pass sends nothing more.
    EXPECT_FALSE(chl->CheckStopRequest(link, 0, 0));
}

// The accessors must cope with a working step that the program does not hold, both before any
// program is loaded and after a shorter one replaces it during a run. They then return 0 or false,
// and the run goes on unchanged.
TEST_F(SequenceTest, DisplayAccessorsLeaveTheRunStateAlone)
{
    Make();
    EXPECT_FALSE(chl->IsPauseStep());
    EXPECT_EQ(0, chl->GetWorkingStepType());
    StartProgram(MakeProgram({CcStep(1, 100, 0, 1), CcStep(1, 100, 0, 1), TypeStep(ZorStep::stEnd)}));
    ASSERT_TRUE(StepForAMinute());
    AckLast();
    // A shorter program leaves the working step outside it.
    ASSERT_TRUE(chl->Clone(MakeProgram({CcStep(1, 100, 0, 1)}), protect, record, start));
    EXPECT_FALSE(chl->IsPauseStep());
    EXPECT_EQ(0, chl->GetWorkingStepType());
    EXPECT_TRUE(chl->IsRunning());
    EXPECT_TRUE(chl->IsStartRequested());
}

} // namespace

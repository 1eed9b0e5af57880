// Start, restart, jump, dynamic change, stop and sample errors of one
// channel driven by hand, with a recorder that keeps what it was asked.
#include <filesystem>

#include "ChannelFixture.h"
#include "records/ChlStatus.h"
#include "records/EventCode.h"
#include "records/LogFile.h"
#include "tests/records/VqaTestFiles.h"

namespace {

using Bytes = std::vector<u8>;

const Bytes kStopFrame{0xFF, 0x00, 0x02, 0x05, 0x01, 0x06, 0x5A};
// 100 mA charge and discharge, rest, on a 1000 mA unit.
const Bytes kCharge100{0xFF, 0x00, 0x04, 0x02, 0x01, 0x4D, 0x06, 0x4C, 0x5A};
const Bytes kRest{0xFF, 0x00, 0x04, 0x01, 0x01, 0x00, 0x00, 0x04, 0x5A};
const Bytes kDischarge100{0xFF, 0x00, 0x04, 0x01, 0x01, 0x4D, 0x06, 0x4F, 0x5A};

// Also keeps the step file's program and answers the operations of a
// restart and of a dynamic change.
class CLifecycleRecorder : public CFakeRecorder {
public:
    bool ReadStepFile(CChannel&, CStepList& steps, st_Protect& protect, st_Record& record, st_Start& start) override
    {
        ++stepFileReads;
        if (!stepFileSound) return false;
        steps = savedSteps;
        protect = savedProtect;
        record = savedRecord;
        start = savedStart;
        return true;
    }
    bool WriteStepFile(CChannel& chl, bool flush) override
    {
        CFakeRecorder::WriteStepFile(chl, flush);
        if (chl.GetSteps()) {
            savedSteps = *chl.GetSteps();
            savedProtect = *chl.GetProtect();
            savedRecord = *chl.GetRecord();
            savedStart = *chl.GetStartRecord();
        }
        return true;
    }
    bool ReopenDataFiles(CChannel&, u32*) override
    {
        ++reopens;
        return reopenSucceeds;
    }
    bool ModifyVqaSteps(CChannel&) override
    {
        ++modifies;
        return modifySucceeds;
    }

    CStepList savedSteps;
    st_Protect savedProtect;
    st_Record savedRecord;
    st_Start savedStart;
    bool stepFileSound = true;
    bool reopenSucceeds = true;
    bool modifySucceeds = true;
    int stepFileReads = 0;
    int reopens = 0;
    int modifies = 0;
};

class LifecycleTest : public ChannelFixture {
protected:
    void SetUp() override
    {
        CLogFile::Instance().Init(m_logs / "log_");
        Make();
        chl->SetRecorder(&rec);
        dataPath = chl->GetRoot() + "/test.vqa";
        backupPath = chl->GetRoot() + "/sys/bak/" + chl->GetBakName();
        std::filesystem::create_directories(chl->GetRoot() + "/sys/bak");
    }
    void TearDown() override
    {
        CLogFile::Instance().Init("");
        ChannelFixture::TearDown();
    }

    std::string DebugLog() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // A program of charge, rest, discharge (ten minutes each) and End, run
    // to `seconds` into its first step.
    void RunIntoFirstStep(u64 seconds)
    {
        StartProgram(MakeProgram({CcStep(1, 100, 0, 10), RestStep(10), CcStep(2, 100, 0, 10), TypeStep(ZorStep::stEnd)}));
        Sample(0, 12000);
        now += seconds;
        Sample(0, 12000);
        EXPECT_FALSE(NextStep());
    }

    // The program goes down and comes back with the state its unit saved.
    void Crash()
    {
        st_ChlStatus saved;
        ASSERT_TRUE(chl->TryFillStatus(saved));
        chl->RestoreStatus(saved);
    }

    // One control pass as the line runs it: the stop request, then the
    // pending requests. True when a frame went out.
    bool ControlPass()
    {
        if (chl->CheckStopRequest(link, 0, 0)) return true;
        return chl->CanStartup(link, 0, 0);
    }

    CLifecycleRecorder rec;
    std::string dataPath;
    std::string backupPath;

private:
    TempDir m_logs;
};

// ---------------------------------------------------------------- start

TEST_F(LifecycleTest, StartNeverWritesANewTestIntoAFileThatHoldsOne)
{
    WriteWholeFile(dataPath, "an earlier test");
    ASSERT_TRUE(chl->Clone(MakeProgram({CcStep(1, 100, 0, 10)}), protect, record, start));
    chl->Start(chl->GetRoot(), dataPath, "2024.01.01 00:00:00", L"", "0");
    EXPECT_FALSE(chl->IsStartRequested());
    EXPECT_FALSE(chl->CanStartup(link, 0, 0));
    EXPECT_TRUE(link.frames.empty());
    EXPECT_TRUE(rec.entries.empty());
    EXPECT_EQ(0, rec.stepFileWrites);
    EXPECT_EQ("an earlier test", ReadWholeFile(dataPath));
    EXPECT_NE(std::string::npos, DebugLog().find("is not empty, no new test is written into it!"));

    // An empty file left by a start that failed is taken.
    WriteWholeFile(dataPath, "");
    chl->Start(chl->GetRoot(), dataPath, "2024.01.01 00:00:00", L"", "0");
    EXPECT_TRUE(chl->IsStartRequested());
    EXPECT_EQ(std::vector<u32>{evStartOk}, rec.Events());
}

TEST_F(LifecycleTest, AStartStepOutsideThe32BitRangeFindsNoStepAndSendsNothing)
{
    for (const u32 startStep : {0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(startStep);
        start.nStartStep = startStep;
        ASSERT_TRUE(chl->Clone(MakeProgram({CcStep(1, 100, 0, 10)}), protect, record, start));
        // The start path refuses the program; the step lookup never wraps.
        EXPECT_FALSE(chl->Start(chl->GetRoot(), dataPath, "2024.01.01 00:00:00", L"", "0"));
        EXPECT_FALSE(chl->CanStartup(link, 0, 0));
        EXPECT_FALSE(chl->IsStartRequested());
        EXPECT_TRUE(link.frames.empty());
    }
}

TEST_F(LifecycleTest, StartDropsTheRequestsOfTheTestBefore)
{
    RunIntoFirstStep(30);
    chl->SetDynSteps(MakeProgram({RestStep(1)}), protect, record, start, "0");
    chl->Stop(true);
    ASSERT_TRUE(ControlPass());
    AckLast();
    // The operator starts a new test instead of letting the change happen.
    chl->Clone(MakeProgram({CcStep(2, 100, 0, 10), TypeStep(ZorStep::stEnd)}), protect, record, start);
    std::filesystem::remove(dataPath);
    chl->Start(chl->GetRoot(), dataPath, "2024.01.01 00:00:00", L"", "0");
    ASSERT_TRUE(ControlPass());
    EXPECT_EQ(kDischarge100, link.frames.back());
    EXPECT_EQ(0, rec.modifies);
}

// ---------------------------------------------------------------- stop

TEST_F(LifecycleTest, UserStopIsSentAtEveryPassUntilAcknowledged)
{
    RunIntoFirstStep(30);
    chl->Stop(true);
    EXPECT_EQ(evUserStop, rec.Events().back());
    EXPECT_FALSE(chl->IsStartRequested());
    ASSERT_TRUE(ControlPass());
    ASSERT_TRUE(ControlPass()); // its reply was lost
    EXPECT_EQ((std::vector<Bytes>{kCharge100, kStopFrame, kStopFrame}), link.frames);
    AckLast();
    EXPECT_FALSE(chl->IsRunning());
    EXPECT_TRUE(chl->IsUserStop());
    EXPECT_FALSE(ControlPass());
    EXPECT_EQ(3u, link.frames.size());
}

// ---------------------------------------------------------------- jump

struct SBadJump {
    const char* name;
    i32 index;
    const char* logLine;
};

class BadJumpTest : public LifecycleTest, public testing::WithParamInterface<SBadJump> {};

TEST_P(BadJumpTest, ChangesNothing)
{
    RunIntoFirstStep(30);
    const auto entries = rec.entries.size();
    const u32 stepTime = chl->GetStepTime();
    chl->JumpStep(GetParam().index);
    EXPECT_EQ(0, chl->GetWorkingStepID());
    EXPECT_FALSE(chl->IsJumpPending());
    EXPECT_EQ(entries, rec.entries.size());
    EXPECT_EQ(stepTime, chl->GetStepTime());
    EXPECT_FALSE(ControlPass());
    EXPECT_EQ(1u, link.frames.size());
    EXPECT_NE(std::string::npos, DebugLog().find(GetParam().logLine));
}

const SBadJump kBadJumps[] = {
    {"Negative", -1, "CChannel::JumpStep(Unit=1,ChlID=1)  Error!"},
    {"PastTheProgram", 4, "CChannel::JumpStep(Unit=1,ChlID=1)  Error!"},
    {"ToTheWorkingStep", 0, "CChannel::JumpStep(Unit=1,ChlID=1):  nStepIndex == m_nWorkingStepID Error!"},
};

INSTANTIATE_TEST_SUITE_P(Jumps, BadJumpTest, testing::ValuesIn(kBadJumps),
                         [](const testing::TestParamInfo<SBadJump>& info) { return info.param.name; });

TEST_F(LifecycleTest, JumpSendsTheTargetAndRecordsFromStepTimeZero)
{
    record.bTimeOn = 1;
    record.nTime = 10;
    RunIntoFirstStep(25);
    chl->JumpStep(2);
    EXPECT_EQ(evJump, rec.Events().back());
    EXPECT_TRUE(chl->IsJumpPending());
    const auto dataRecords = rec.DataTimes().size();
    // Samples of the step left behind count for nothing.
    now += 5;
    Sample(0, 12000);
    chl->OnTimer();
    EXPECT_FALSE(NextStep());
    EXPECT_EQ(dataRecords, rec.DataTimes().size());

    ASSERT_TRUE(ControlPass());
    EXPECT_EQ(kDischarge100, link.frames.back());
    AckLast();
    EXPECT_FALSE(chl->IsJumpPending());
    EXPECT_EQ(2u, chl->GetStepCount());
    Sample(0, 12000);
    ASSERT_EQ(dataRecords + 1, rec.DataTimes().size());
    EXPECT_EQ(0u, rec.entries.back().value);
    EXPECT_EQ(3, rec.entries.back().stepNo);
}

TEST_F(LifecycleTest, JumpOntoACycleTakesItsReturnStep)
{
    StartProgram(MakeProgram({CcStep(1, 100, 0, 10), RestStep(10), CcStep(2, 100, 0, 10), CycleStep(2, 3),
                              TypeStep(ZorStep::stEnd)}));
    Sample(0, 12000);
    chl->JumpStep(3);
    ASSERT_TRUE(ControlPass());
    EXPECT_EQ(kRest, link.frames.back());
    EXPECT_EQ(1, chl->GetWorkingStepID());
    EXPECT_EQ(1u, chl->GetCycleCount());
}

// ---------------------------------------------------------------- dynamic change

TEST_F(LifecycleTest, DynamicChangeStopsTakesOverAndResumesKeepingTheStepTime)
{
    RunIntoFirstStep(40);
    const CStepList changed =
        MakeProgram({CcStep(2, 100, 0, 30), RestStep(10), TypeStep(ZorStep::stEnd)});
    chl->SetDynSteps(changed, protect, record, start, "1200");
    EXPECT_EQ(evStepReset, rec.Events().back());
    EXPECT_TRUE(chl->IsRunning());
    EXPECT_FALSE(chl->IsStartRequested());

    ASSERT_TRUE(ControlPass());
    EXPECT_EQ(kStopFrame, link.frames.back());
    now += 3;
    AckLast();
    const int writes = rec.stepFileWrites;
    ASSERT_TRUE(ControlPass()); // the take-over
    EXPECT_EQ(2u, link.frames.size());
    EXPECT_EQ(1, rec.modifies);
    EXPECT_EQ(writes + 1, rec.stepFileWrites);
    EXPECT_EQ(3u, chl->GetSteps()->Count());
    EXPECT_EQ((std::vector<u32>{evStartOk, evStepReset, evResume}), rec.Events());

    ASSERT_TRUE(ControlPass()); // the working step of the new program
    EXPECT_EQ(kDischarge100, link.frames.back());
    AckLast();
    EXPECT_FALSE(chl->IsDynStepPending());
    now += 5;
    Sample(0, 12000);
    EXPECT_EQ(45u, chl->GetStepTime());
}

TEST_F(LifecycleTest, FailedRewriteAfterADynamicChangeIsTriedOnce)
{
    rec.modifySucceeds = false;
    RunIntoFirstStep(40);
    chl->SetDynSteps(MakeProgram({CcStep(2, 100, 0, 30), TypeStep(ZorStep::stEnd)}), protect, record, start, "0");
    ASSERT_TRUE(ControlPass());
    AckLast();
    for (int pass = 0; pass < 5; ++pass) ControlPass();
    EXPECT_EQ(1, rec.modifies);
    EXPECT_EQ(1u, Count(DebugLog(), "ModifyVqaSteps Error!"));
    EXPECT_EQ(kDischarge100, link.frames.back());
}

TEST_F(LifecycleTest, DynamicChangeOfAStoppedChannelResumesItAtItsStep)
{
    RunIntoFirstStep(40);
    chl->Stop(true);
    ASSERT_TRUE(ControlPass());
    AckLast();
    chl->SetDynSteps(MakeProgram({CcStep(2, 100, 0, 30), TypeStep(ZorStep::stEnd)}), protect, record, start, "0");
    ASSERT_TRUE(ControlPass());
    ASSERT_TRUE(ControlPass());
    EXPECT_EQ(kDischarge100, link.frames.back());
    EXPECT_EQ((std::vector<u32>{evStartOk, evUserStop, evStepReset, evResume}), rec.Events());
}

// ---------------------------------------------------------------- log once

TEST_F(LifecycleTest, RepeatingControlFaultIsLoggedOnce)
{
    // A dynamic change of a channel without a data file cannot be taken over.
    rec.dataFile = false;
    ASSERT_TRUE(chl->Clone(MakeProgram({CcStep(1, 100, 0, 10)}), protect, record, start));
    chl->SetDynSteps(MakeProgram({CcStep(2, 100, 0, 30)}), protect, record, start, "0");
    for (int pass = 0; pass < 100; ++pass) EXPECT_FALSE(ControlPass());
    EXPECT_EQ(1u, Count(DebugLog(), "CChannel::CanStartup m_pFileVqa = NULL Error! UnitID=1,ChlID=1!"));
    EXPECT_TRUE(link.frames.empty());
    // A new request of the operator logs it again.
    chl->SetDynSteps(MakeProgram({CcStep(2, 100, 0, 30)}), protect, record, start, "0");
    EXPECT_FALSE(ControlPass());
    EXPECT_EQ(2u, Count(DebugLog(), "CChannel::CanStartup m_pFileVqa = NULL Error! UnitID=1,ChlID=1!"));
}

// ---------------------------------------------------------------- restart

TEST_F(LifecycleTest, RestartResumesTheWorkingStepWithoutAStop)
{
    record.bTimeOn = 1;
    record.nTime = 10;
    RunIntoFirstStep(25);
    VqaTest::MakeFile(dataPath, 8, 2); // records of steps 2 and 3: none of the working step
    const auto length = ReadWholeFile(dataPath).size();
    // The program goes down; the unit keeps running its step.
    Crash();
    chl->ReStart(chl->GetRoot(), dataPath);
    EXPECT_EQ(1, rec.stepFileReads);
    EXPECT_EQ(1, rec.reopens);
    EXPECT_TRUE(chl->IsNeedResume());
    EXPECT_EQ(evResume, rec.Events().back());
    EXPECT_EQ(length, ReadWholeFile(dataPath).size());

    ASSERT_TRUE(ControlPass());
    EXPECT_EQ((std::vector<Bytes>{kCharge100, kCharge100}), link.frames);
    now += 2;
    AckLast();
    Sample(0, 12000);
    EXPECT_EQ(25u, chl->GetStepTime());
}

TEST_F(LifecycleTest, RestartTakesIndexAndStepTimeFromAFileNewerThanTheStatus)
{
    record.bTimeOn = 1;
    record.nTime = 10;
    RunIntoFirstStep(25);
    Crash(); // the status copy of step time 25
    // The file got two more records of the working step (step 1, cycle 1)
    // after the save the status holds.
    VqaTest::MakeFile(dataPath, 8, 0);
    st_VqaData later = VqaTest::Sample(3); // step 1, step time 30
    later.nRecordIndex = 41;
    later.nCapacity = 777;
    {
        CFileVqa8 file;
        ASSERT_TRUE(file.Open(dataPath.c_str(), OPEN_EXISTING));
        ASSERT_GT(file.ReadHead(), 0);
        ASSERT_TRUE(file.Seek64(0, FILE_END));
        ASSERT_GT(file.WriteVqaData(later), 0);
        st_VqaData event = later;
        event.byKind = Vqa::kLogRecord;
        event.nRecordIndex = 42;
        ASSERT_GT(file.WriteVqaData(event), 0);
    }
    chl->ReStart(chl->GetRoot(), dataPath);
    ASSERT_TRUE(chl->IsNeedResume());
    EXPECT_EQ(42u, chl->GetRecordIndex());
    EXPECT_EQ(30u, chl->GetStepTime());
    EXPECT_EQ(777, chl->GetCapacityRaw());
}

struct SRestartState {
    const char* name;
    void (*leave)(LifecycleTest& t); // how the test stood when the program went down
    bool resumed;
    bool stopSent; // the unit still runs a step the channel no longer wants
};

class RestartStateTest : public LifecycleTest, public testing::WithParamInterface<SRestartState> {
public:
    void RunFirstStep(u64 seconds) { RunIntoFirstStep(seconds); }
    CChannel& Channel() { return *chl; }
    void Pass() { ControlPass(); }
    void Ack() { AckLast(); }
};

const SRestartState kRestartStates[] = {
    {"Running", [](LifecycleTest&) {}, true, false},
    {"StoppedByTheOperator",
     [](LifecycleTest& t) {
         auto& r = static_cast<RestartStateTest&>(t);
         r.Channel().Stop(true);
         r.Pass();
         r.Ack();
     },
     false, false},
    // The stop went out, its acknowledgement never came.
    {"StopNotAcknowledged",
     [](LifecycleTest& t) {
         auto& r = static_cast<RestartStateTest&>(t);
         r.Channel().Stop(true);
         r.Pass();
     },
     false, true},
};

TEST_P(RestartStateTest, ResumesOnlyARunningTest)
{
    RunFirstStep(25);
    GetParam().leave(*this);
    VqaTest::MakeFile(dataPath, 8, 3);
    const size_t frames = link.frames.size();
    Crash();
    chl->ReStart(chl->GetRoot(), dataPath);
    EXPECT_EQ(GetParam().resumed, chl->IsNeedResume());
    EXPECT_EQ(GetParam().resumed, rec.Events().back() == evResume);
    ControlPass();
    ASSERT_EQ(frames + (GetParam().resumed || GetParam().stopSent ? 1 : 0), link.frames.size());
    if (link.frames.size() > frames) {
        EXPECT_EQ(GetParam().resumed ? kCharge100 : kStopFrame, link.frames.back());
    }
}

INSTANTIATE_TEST_SUITE_P(States, RestartStateTest, testing::ValuesIn(kRestartStates),
                         [](const testing::TestParamInfo<SRestartState>& info) { return info.param.name; });

TEST_F(LifecycleTest, RestartOfAFinishedOrProtectedTestResumesNothing)
{
    StartProgram(MakeProgram({CcStep(1, 100, 0, 1), TypeStep(ZorStep::stEnd)}));
    Sample(0, 12000);
    now += 61;
    Sample(0, 12000);
    ASSERT_TRUE(NextStep());
    AckLast();
    ASSERT_TRUE(chl->IsFinished());
    VqaTest::MakeFile(dataPath, 8, 3);
    Crash();
    chl->ReStart(chl->GetRoot(), dataPath);
    EXPECT_FALSE(chl->IsNeedResume());
    EXPECT_FALSE(ControlPass());

    protect.bVolUpperOn = 1;
    protect.fVolUpper = 4.0f;
    std::filesystem::remove(dataPath);
    StartProgram(MakeProgram({CcStep(1, 100, 0, 10), TypeStep(ZorStep::stEnd)}));
    Sample(0, 13000);
    now += 1;
    Sample(0, 13000);
    ASSERT_TRUE(NextStep());
    ASSERT_TRUE(chl->IsProtectStop());
    AckLast();
    VqaTest::MakeFile(dataPath, 8, 3);
    const auto events = rec.Events().size();
    Crash();
    chl->ReStart(chl->GetRoot(), dataPath);
    EXPECT_FALSE(chl->IsNeedResume());
    EXPECT_EQ(events, rec.Events().size());
    EXPECT_FALSE(ControlPass());
}

TEST_F(LifecycleTest, RestartThatCannotReadTheProgramStopsTheUnit)
{
    RunIntoFirstStep(25);
    VqaTest::MakeFile(dataPath, 8, 3);
    rec.stepFileSound = false;
    Crash();
    chl->ReStart(chl->GetRoot(), dataPath);
    EXPECT_FALSE(chl->IsNeedResume());
    EXPECT_NE(std::string::npos, DebugLog().find("CChannel::ReStart() UnitID=1,ChlID=1 ReadStepFile Error!"));
    ASSERT_TRUE(ControlPass());
    EXPECT_EQ(kStopFrame, link.frames.back());
    AckLast();
    EXPECT_FALSE(chl->IsRunning());
    EXPECT_FALSE(ControlPass());
}

TEST_F(LifecycleTest, ResumeWithoutTheWorkingStepStopsTheUnitAndLogsOnce)
{
    RunIntoFirstStep(25);
    VqaTest::MakeFile(dataPath, 8, 3);
    chl->JumpStep(2);
    ASSERT_TRUE(ControlPass());
    AckLast();
    // The step file now holds a shorter program.
    rec.savedSteps = MakeProgram({CcStep(1, 100, 0, 10)});
    Crash();
    const std::string before = ReadWholeFile(dataPath);
    chl->ReStart(chl->GetRoot(), dataPath);
    // The saved step is not in the program: nothing is resumed or written,
    // the unit is told to stop.
    EXPECT_FALSE(chl->IsNeedResume());
    EXPECT_EQ(1u, Count(DebugLog(), "saved step 2 is not in the program, stopped!"));
    EXPECT_EQ(before, ReadWholeFile(dataPath));
    ASSERT_TRUE(ControlPass());
    EXPECT_EQ(kStopFrame, link.frames.back());
    // Resumed all the same, the control pass finds no working step.
    chl->Resume();
    ASSERT_TRUE(chl->IsNeedResume());
    EXPECT_FALSE(chl->CanStartup(link, 0, 0));
    EXPECT_FALSE(chl->CanStartup(link, 0, 0));
    EXPECT_EQ(1u, Count(DebugLog(), "CChannel::CanStartup pStep = NULL! m_nWorkingStepID = 2,UnitID=1,ChlID=1!"));
    ASSERT_TRUE(ControlPass());
    EXPECT_EQ(kStopFrame, link.frames.back());
}

// What the data file of the test looks like when the program comes back,
// and whether the test goes on.
struct SDataFileCase {
    const char* name;
    const char* dataFile; // "sound", "torn", "missing", "headless", "destroyed"
    bool backup;          // a sound backup of the same test
    bool resumed;
    u64 records; // whole records in the data file afterwards
    // The backup names this channel and the start time the name file gives
    // (ReStart is told that start time).
    const char* backupOwner = nullptr; // "own", "other start", "other channel"
};

class RestartDataFileTest : public LifecycleTest, public testing::WithParamInterface<SDataFileCase> {};

TEST_P(RestartDataFileTest, ResumesOnlyIntoAFileWithItsHeader)
{
    const SDataFileCase& c = GetParam();
    RunIntoFirstStep(25);
    const std::string kind = c.dataFile;
    if (kind != "missing") VqaTest::MakeFile(dataPath, 8, 5);
    if (kind == "torn") WriteWholeFile(dataPath, ReadWholeFile(dataPath) + std::string(20, '\x01'));
    if (kind == "headless") WriteWholeFile(dataPath, std::string(100, '\0'));
    // Header, blocks, step table and records overwritten, the length kept.
    if (kind == "destroyed") WriteWholeFile(dataPath, std::string(ReadWholeFile(dataPath).size(), '\x5A'));
    if (c.backup) VqaTest::MakeFile(backupPath, 8, 5);
    const std::string owner = c.backupOwner ? c.backupOwner : "";
    if (!owner.empty()) {
        // Line 3, unit address 0 and channel 0 of the fixture; the start time
        // the backup was made with.
        const char line = 3, unit = owner == "other channel" ? 2 : 1, channel = 1;
        VqaTest::Patch(backupPath, Vqa::kTestInfoOffset + offsetof(st_TestInfo, byComNo), {line, unit, channel});
    }
    const std::string startTime = owner == "other start" ? "2024.03.05 12:00:01" : "2024.03.05 12:00:00";

    Crash();
    if (owner.empty())
        chl->ReStart(chl->GetRoot(), dataPath);
    else
        chl->ReStart(chl->GetRoot(), dataPath, startTime);
    EXPECT_EQ(c.resumed, chl->IsNeedResume());
    EXPECT_EQ(c.resumed ? 1 : 0, rec.reopens);
    EXPECT_EQ(c.records, VqaTest::ReadAll(dataPath).size());
    if (c.resumed) {
        EXPECT_EQ(VqaTest::RecordAt(8, 5), ReadWholeFile(dataPath).size());
    } else {
        EXPECT_EQ(kind != "missing", FileExists(dataPath));
        EXPECT_NE(std::string::npos, DebugLog().find("has no header and no sound backup, the test is not resumed!"));
        ASSERT_TRUE(ControlPass());
        EXPECT_EQ(kStopFrame, link.frames.back());
    }
}

const SDataFileCase kDataFileCases[] = {
    {"Sound", "sound", false, true, 5},
    {"TornLastRecord", "torn", false, true, 5},
    {"MissingWithBackup", "missing", true, true, 5},
    {"MissingWithoutBackup", "missing", false, false, 0},
    {"HeaderLostWithBackup", "headless", true, true, 5},
    {"HeaderLostWithoutBackup", "headless", false, false, 0},
    {"DestroyedWithTheChannelsOwnBackup", "destroyed", true, true, 5, "own"},
    {"DestroyedWithABackupOfAnotherStart", "destroyed", true, false, 0, "other start"},
    {"DestroyedWithABackupOfAnotherChannel", "destroyed", true, false, 0, "other channel"},
    {"DestroyedWithABackupOfUnknownOwner", "destroyed", true, false, 0},
};

INSTANTIATE_TEST_SUITE_P(DataFiles, RestartDataFileTest, testing::ValuesIn(kDataFileCases),
                         [](const testing::TestParamInfo<SDataFileCase>& info) { return info.param.name; });

// ---------------------------------------------------------------- sample errors

TEST_F(LifecycleTest, SampleErrorsStopTheChannelAtTheFortyThousandAndFirst)
{
    RunIntoFirstStep(25);
    const auto events = rec.Events().size();
    for (int i = 0; i < 40000; ++i) chl->SampleCommError();
    EXPECT_TRUE(chl->IsRunning());
    // The clock did not move: one event and one log line for all of them.
    EXPECT_EQ(events + 1, rec.Events().size());
    chl->SampleCommError();
    EXPECT_FALSE(chl->IsRunning());
    EXPECT_FALSE(chl->IsStartRequested());
    EXPECT_EQ(events + 4, rec.Events().size());
    EXPECT_EQ(evCommError, rec.Events().back());
    EXPECT_EQ(0u, chl->GetCommErrors());
    EXPECT_FALSE(ControlPass()); // the unit does not answer: no stop is sent
}

TEST_F(LifecycleTest, SampleErrorsWriteOneEventPerPeriodOfMoreThanFourSeconds)
{
    RunIntoFirstStep(25);
    const auto events = rec.Events().size();
    for (int s = 0; s < 15; ++s) {
        chl->SampleCommError();
        now += 1;
    }
    // At 0, 5 and 10 s.
    EXPECT_EQ(events + 3, rec.Events().size());
    EXPECT_EQ(3u, Count(DebugLog(), "CChannel::SampleCommError(Unit=1,ChlID=1): Com Sample Error("));
    // Time without samples still counts as step time: up to the last failure.
    EXPECT_EQ(39u, chl->GetStepTime());
}

} // namespace

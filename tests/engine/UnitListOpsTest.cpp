/*
 * Checks the operations a user applies to selected channels of a whole line: stop, resume, jump,
 * program change, start, batch start and backup. A selection holds one byte per unit, and the list
 * passes the work on to its own units, whose channels write into the fixture's journals. Most
 * tests run an operation and compare journal, channel state, log or files; refusals must also
 * leave nothing to send and no data file. The last tests cover walks over the list, which keep its
 * units from being cleared while they last.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "LineTestSupport.h"
#include "UnitListFixture.h"
#include "engine/IUnitWalkEvents.h"
#include "engine/JobStartParams.h"
#include "engine/UnitChlMask.h"
#include "engine/UnitListWalk.h"
#include "records/BatchUnit.h"
#include "records/LogFile.h"
#include "records/OperatorAlert.h"
#include "records/StepJob.h"

using namespace unitlist;

namespace {

// Keys are unit indexes from 0, and bit k of the byte is channel k: {0, 0x05} selects channels 0
// and 2 of unit 0, journalled as u1.1 and u1.3. Units not named keep an empty byte.
st_UnitChlMask Selection(const std::map<int, u8>& bytes)
{
    st_UnitChlMask selection;
    for (const auto& [unit, mask] : bytes) selection.Set(unit, mask);
    return selection;
}

// CC charge 500 mA to 4.2 V, rest 10 minutes, end; records every 60 s and
// every 2 mA.
st_StepJob ThreeStepJob()
{
    // The tests below trace these numbers: 500 mA becomes 5000 at multiplier 10 and 50000 at
    // multiplier 100. Cases that need a bad program spoil a copy of this job, so it must stay
    // valid by itself.
    st_StepJob job;
    job.nStartStep = 1;
    job.nStepCount = 3;
    job.Steps[0].nType = ZorStep::stChargeCurrent;
    job.Steps[0].dValue = 500;
    job.Steps[0].bCurSet = 1;
    job.Steps[0].dVoltage = 4.2;
    job.Steps[0].bVolSet = 1;
    job.Steps[1].nType = ZorStep::stRest;
    job.Steps[1].SetValueU32(10);
    job.Steps[1].bTimeSet = 1;
    job.Steps[2].nType = ZorStep::stEnd;
    job.bRecTimeOn = 1;
    job.nRecTime = 60;
    job.bRecCurOn = 1;
    job.fRecCur = 2;
    std::strcpy(job.szBatchNo, "JOB");
    return job;
}

enum class Op { Stop, Resume, Jump, Dynamic, Start, Batch, BakSetting, Export, Copy };

// Units 0, 1 and 2 of the line, every channel with a program loaded.
class UnitListOpsTest : public UnitListFixture {
protected:
    // Unit 2 has the firmware just below 104, the lowest version here that takes a CC-CV step, and
    // unit 1 has another range and a detail version. The tests rely on these differences.
    void SetUp() override
    {
        UnitListFixture::SetUp();
        AddUnit(0, 104, 1000);
        AddUnit(1, 4097, 100);
        AddUnit(2, 103, 5000);
        const CStepList program = MakeProgram({CcStep(1, 500), RestStep(10), TypeStep(ZorStep::stEnd)});
        for (int u = 0; u < list.GetUnitCount(); ++u)
            for (int k = 0; k < 8; ++k) ASSERT_TRUE(Unit(u).GetChannel(k)->Clone(program, {}, {}, {}));
    }

    CUnitCtrl& Unit(int u) { return *dynamic_cast<CUnitCtrl*>(list.GetUnit(u)); }

    void Run(Op op, const st_UnitChlMask& selection)
    {
        const st_StepJob job = ThreeStepJob();
        // One entry per unit of the line, since a batch start skips units without one. The entries
        // hold no channels, so the batch texts come from the job.
        std::vector<st_BatchUnit> batch(3);
        switch (op) {
        case Op::Stop: list.StopSelected(selection); break;
        case Op::Resume: list.ResumeSelected(selection); break;
        case Op::Jump: list.JumpSelected(1, selection); break;
        case Op::Dynamic: list.SetDynStepsSelected(job, selection, "0"); break;
        case Op::Start: list.StartSelected(job, selection, L"", "0"); break;
        case Op::Batch: list.StartSelectedBatch(job, selection, batch, L""); break;
        case Op::BakSetting: list.SetBakSettingSelected(job, selection); break;
        case Op::Export: list.ExportExcelSelected(selection, 1, u"/xls", u""); break;
        case Op::Copy: list.BakFilesSelected(selection, "/bak", true, "cell"); break;
        }
    }

    std::vector<std::string> Journal() const
    {
        // Recorder events come first and backup calls after them, so the order between the two
        // journals is lost. Each operation here writes to just one of them.
        std::vector<std::string> all = recorder.journal;
        all.insert(all.end(), backup.journal.begin(), backup.journal.end());
        return all;
    }
};

TEST_F(UnitListOpsTest, EachSelectedChannelGetsTheOperationOnce)
{
    // The number after the colon is the event code: 2 stop, 4 jump, 6 resume, 7 program change, 8
    // start. The 1 in the copy entry is the default-name flag. A unit listed with mask 0x00, and
    // an empty selection, cause no entry.
    const struct {
        Op op;
        std::map<int, u8> selection;
        std::vector<std::string> expected;
    } cases[] = {
        // Units beyond the line's three never count.
        {Op::Stop, {{0, 0x05}, {2, 0x80}, {3, 0xFF}, {254, 0xFF}}, {"u1.1:2", "u1.3:2", "u3.8:2"}},
        {Op::Resume, {{1, 0x01}}, {"u2.1:6"}},
        {Op::Jump, {{0, 0x02}, {1, 0x00}, {2, 0x01}}, {"u1.2:4", "u3.1:4"}},
        {Op::Dynamic, {{1, 0x81}}, {"u2.1:7", "u2.8:7"}},
        {Op::Start, {{0, 0x04}, {9, 0x01}}, {"u1.3:8"}},
        {Op::Batch, {{2, 0x01}}, {"u3.1:8"}},
        {Op::BakSetting, {{0, 0x01}, {1, 0x02}}, {"bak u1.1", "bak u2.2"}},
        {Op::Export, {{2, 0xC0}}, {"xls u3.7", "xls u3.8"}},
        {Op::Copy, {{1, 0x10}}, {"copy u2.5 /bak 1 cell"}},
        {Op::Start, {}, {}},
        {Op::Copy, {{100, 0xFF}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "operation " << int(c.op));
        // Only the journals start afresh for each case; the units and whatever the earlier
        // operations requested stay as they are.
        recorder.journal.clear();
        backup.journal.clear();
        Run(c.op, Selection(c.selection));
        EXPECT_EQ(Journal(), c.expected);
    }
}

TEST_F(UnitListOpsTest, UnitOperationsIgnoreMaskBitsBeyondTheEightChannels)
{
    st_Start start;
    // All 24 bits above the channel byte are set. Only bit 1 may count, so exactly one channel,
    // the second, is reached on each unit.
    start.nChlMask = 0xFFFFFF00 | 0x02;
    Unit(0).SetDynSteps(MakeProgram({CcStep(1, 100)}), {}, {}, start, "0");
    Unit(1).SetBakSetting(start);
    EXPECT_EQ(recorder.journal, std::vector<std::string>{"u1.2:7"});
    EXPECT_EQ(backup.journal, std::vector<std::string>{"bak u2.2"});
}

TEST_F(UnitListOpsTest, VersionCheckCountsOnlySelectedUnitsOfTheLine)
{
    // Firmware: unit 0 at 104, unit 1 at 4097, unit 2 at 103.
    const struct {
        // The check goes by unit: any selected channel of unit 2, at 103, makes it fail even
        // beside good units. An empty selection passes, and so do indexes 3 and 200, which the
        // line does not have.
        std::map<int, u8> selection;
        bool ok;
    } cases[] = {
        {{}, true},
        {{{0, 0x01}}, true},
        {{{0, 0x01}, {1, 0xFF}}, true},
        {{{2, 0x01}}, false},
        {{{0, 0x01}, {2, 0x80}}, false},
        {{{1, 0x01}, {3, 0xFF}, {200, 0x01}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "units " << c.selection.size());
        EXPECT_EQ(list.CheckSelectedVersion(Selection(c.selection)), c.ok);
    }
}

TEST_F(UnitListOpsTest, StartBuildsTheRecordsWithTheUnitsOwnMultiplier)
{
    // Channels 0 and 2 of unit 1 (100 mA range, multiplier 100).
    list.StartSelected(ThreeStepJob(), Selection({{1, 0x05}}), L"/db/a.vqb", "12");
    for (int k : {0, 2}) {
        const CChannel& chl = *Unit(1).GetChannel(k);
        ASSERT_TRUE(chl.IsStartRequested());
        // 500 mA * 100 = 50000, while the voltage is scaled by 10000 whatever the current range:
        // 4.2 V gives 42000.
        EXPECT_EQ((*chl.GetSteps())[0].nCurrent, 50000u);
        EXPECT_EQ((*chl.GetSteps())[0].nVoltage, 42000u);
        EXPECT_EQ(chl.GetSteps()->Count(), 3u);
        // The recording current is scaled like the step current, 2 mA * 100 = 200; the recording
        // time stays in seconds.
        EXPECT_EQ(chl.GetRecord()->nCur, 200u);
        EXPECT_EQ(chl.GetRecord()->nTime, 60u);
        // Each channel's start record carries the mask of the whole unit, not just its own bit.
        EXPECT_EQ(chl.GetStartRecord()->nChlMask, 0x05u);
        EXPECT_EQ(chl.GetStartRecord()->GetBatchNo(), "JOB");
        EXPECT_EQ(chl.GetSpecCap(), "12");
        EXPECT_EQ(chl.GetDbPath(), L"/db/a.vqb");
        // The channel must write to the very file the unit has noted for it, or the name file
        // would lead to another test's data.
        EXPECT_EQ(chl.GetVqaFileName(), Unit(1).GetDataFileName(k).GetFileName());
    }
    EXPECT_FALSE(Unit(1).GetChannel(1)->IsStartRequested());
    // The same job on unit 0 (1000 mA range, multiplier 10).
    list.StartSelected(ThreeStepJob(), Selection({{0, 0x01}}), L"", "0");
    // 500 mA * 10 = 5000: one job is built anew for each unit, so a multiplier is not carried over
    // from the unit before.
    EXPECT_EQ((*Unit(0).GetChannel(0)->GetSteps())[0].nCurrent, 5000u);
    // The unit's name file and XML configuration name the new tests.
    EXPECT_TRUE(FileExists(lineFolder + "/sys/name/02.nam"));
    EXPECT_NE(ReadWholeFile(lineFolder + "/sys/name/02.xml").find("/db/a.vqb"), std::string::npos);
}

// Programs the step sheet and the start command refuse, as a file or a tool
// may still hand them in.
struct UnusableJob {
    // name becomes the test name, spoil breaks one thing in a good job, and fault is the text the
    // log must then contain.
    const char* name;
    void (*spoil)(st_StepJob& job);
    const char* fault;
};

// GoogleTest finds this by argument lookup and prints the case name in place of the raw bytes of
// the struct.
void PrintTo(const UnusableJob& job, std::ostream* os)
{
    *os << job.name;
}

// Swapping steps 1 and 3 puts End first with all three steps still valid. Start step 2^31 turns
// negative if it is ever held in a signed 32-bit number, so it would slip past a check for the
// upper limit alone.
const UnusableJob kUnusableJobs[] = {
    {"no step", [](st_StepJob& j) { j.nStepCount = 0; }, "No Step"},
    {"first step End", [](st_StepJob& j) { std::swap(j.Steps[0], j.Steps[2]); }, "First Step End"},
    {"start step 0", [](st_StepJob& j) { j.nStartStep = 0; }, "Start Step Out Of The Program"},
    {"start step beyond the last", [](st_StepJob& j) { j.nStartStep = 4; }, "Start Step Out Of The Program"},
    {"start step of 2^31", [](st_StepJob& j) { j.nStartStep = 0x80000000u; }, "Start Step Out Of The Program"},
    {"more than 64 steps",
     [](st_StepJob& j) {
         // Every slot gets a usable step, so the count of 200 is the only thing left to object to.
         j.nStepCount = 200;
         for (auto& item : j.Steps) {
             item.nType = ZorStep::stChargeCurrent;
             item.dValue = 100;
         }
     },
     "More Than 64 Steps"},
    {"type 0", [](st_StepJob& j) { j.Steps[1].nType = 0; }, "Unknown Step Type"},
    {"type 14", [](st_StepJob& j) { j.Steps[1].nType = 14; }, "Unknown Step Type"},
    {"no type", [](st_StepJob& j) { j.Steps[1].nType = ZorStep::kNoType; }, "Unknown Step Type"},
    {"damaged body",
     [](st_StepJob& j) {
         // Only the steps are overwritten. Start step and count stay valid, so the refusal must
         // come from the step types themselves.
         std::memset(reinterpret_cast<u8*>(&j) + offsetof(st_StepJob, Steps), 0xA5, sizeof(j.Steps));
     },
     "Unknown Step Type"},
};

class UnusableProgramTest : public UnitListOpsTest, public testing::WithParamInterface<UnusableJob> {
protected:
    void SetUp() override
    {
        UnitListOpsTest::SetUp();
        // The log is opened after the units are set up, in a folder of its own, so the searches
        // below see only what the test caused.
        CLogFile::Instance().Init(logs / "log_");
    }
    void TearDown() override
    {
        // Closes the log before the logs folder is removed with the fixture.
        CLogFile::Instance().Init("");
        UnitListOpsTest::TearDown();
    }
    std::string DebugLog() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }
    st_StepJob Job() const
    {
        st_StepJob job = ThreeStepJob();
        GetParam().spoil(job);
        return job;
    }
    // Nothing of a start or a change reached unit 0 or 1: no event, no data
    // file name, nothing for the control pass to send.
    void ExpectNothingStarted()
    {
        // SetUp only loads programs and that records no event, so a single entry here means an
        // operation got through.
        EXPECT_EQ(recorder.journal, std::vector<std::string>{});
        EXPECT_TRUE(std::filesystem::is_empty(lineFolder + "/data"));
        CRecordingLink link;
        for (int u = 0; u < 2; ++u)
            for (int k = 0; k < 8; ++k) {
                EXPECT_EQ(Unit(u).GetDataFileName(k).bNameMade, 0);
                CChannel& chl = *Unit(u).GetChannel(k);
                EXPECT_FALSE(chl.IsStartRequested());
                EXPECT_FALSE(chl.IsDynStepPending());
                // CanStartup would send a frame if anything were pending, so false together with
                // an empty link shows that the control pass has nothing to do. Channels that were
                // not selected are checked as well.
                EXPECT_FALSE(chl.CanStartup(link, u, k));
            }
        EXPECT_TRUE(link.frames.empty());
    }

    TempDir logs;
};

// Each method must log the fault once for each of the three selected channels. In the log both
// unit and channel count from 1, so mask 0x05 on unit 0 reads ChlID 1 and 3.
TEST_P(UnusableProgramTest, UnitListOperationsRefuseItForEverySelectedChannel)
{
    const st_StepJob job = Job();
    std::vector<st_BatchUnit> batch(3);
    const struct {
        const char* method;
        std::function<void()> run;
    } ops[] = {
        {"StartSelected", [&] { list.StartSelected(job, Selection({{0, 0x05}, {1, 0x01}}), L"", "0"); }},
        {"StartSelectedBatch", [&] { list.StartSelectedBatch(job, Selection({{0, 0x05}, {1, 0x01}}), batch, L""); }},
        {"SetDynStepsSelected", [&] { list.SetDynStepsSelected(job, Selection({{0, 0x05}, {1, 0x01}}), "0"); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.method);
        op.run();
        ExpectNothingStarted();
        // The log grows from one method to the next; the method name in the searched text is what
        // tells their lines apart.
        const std::string log = DebugLog();
        for (const char* who : {"(Unit=1,ChlID=1): ", "(Unit=1,ChlID=3): ", "(Unit=2,ChlID=1): "})
            EXPECT_NE(log.find(std::string("CUnitsCtrl::") + op.method + who + GetParam().fault), std::string::npos)
                << log;
    }
}

// Goes past the list and hands the built program straight to the unit and then to a channel, which
// must each refuse by themselves.
TEST_P(UnusableProgramTest, UnitAndChannelRefuseItTooWithNothingSent)
{
    const st_StepJob job = Job();
    CStepList steps;
    st_Protect protect;
    st_Record record;
    st_Start start;
    start.nChlMask = 0x01;
    CJobStartParams::Build(job, steps, protect, record, start, Unit(0).GetCurMultiplier());
    if (job.nStepCount > st_StepJob::kMaxSteps) {
        // What the job's room holds is a usable program; the count is not.
        SUCCEED();
        return;
    }
    Unit(0).StartChannels(steps, protect, record, start, L"", "0");
    Unit(0).SetDynSteps(steps, protect, record, start, "0");
    // Channel 1 is used for the direct calls so that its log lines, ChlID=2, cannot be mistaken
    // for those that came through the unit on channel 0.
    CChannel& chl = *Unit(0).GetChannel(1);
    // The result of Clone is left unchecked on purpose of the next call: whatever Clone did with
    // the program, Start has to refuse.
    chl.Clone(steps, protect, record, start);
    chl.Start(lineFolder, lineFolder + "/data/direct.vqa", "", L"", "0");
    chl.SetDynSteps(steps, protect, record, start, "0");
    ExpectNothingStarted();
    // A refusal must come before the step file is written, or a later read-back would find a
    // program that never ran.
    EXPECT_EQ(recorder.stepFileWrites, 0);
    const std::string log = DebugLog();
    const std::string fault = GetParam().fault;
    // The unit refuses a start under its own name, but a program change is refused by the channel,
    // so the second text names CChannel although the unit was called.
    EXPECT_NE(log.find("CUnitCtrl::StartChannels UnitID=1,ChlID=1 " + fault), std::string::npos) << log;
    EXPECT_NE(log.find("CChannel::SetDynSteps(Unit=1,ChlID=1) " + fault), std::string::npos) << log;
    EXPECT_NE(log.find("CChannel::Start UnitID=1,ChlID=2 " + fault), std::string::npos) << log;
    EXPECT_NE(log.find("CChannel::SetDynSteps(Unit=1,ChlID=2) " + fault), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Programs, UnusableProgramTest, testing::ValuesIn(kUnusableJobs),
                         [](const testing::TestParamInfo<UnusableJob>& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the results must differ: "start step of 2^31" becomes
                             // start_step_of_2_31.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Units 0 and 1 of a line whose application folder is "björn" or "café":
// "ö" has no GBK form, "é" has one.
class AppFolderNameTest : public UnitListFixture, private IAlertSink {
protected:
    // The base SetUp has already made COM3 under dir itself. Folders and lineFolder must be made
    // anew under the changed application folder before units are added, because a unit takes the
    // line folder when it is built.
    void StartIn(const std::string& appFolder)
    {
        AppPaths::SetAppFolder(dir / appFolder);
        ASSERT_TRUE(CLineDataDirs::CreateDataDirs("COM3"));
        lineFolder = CLineDataDirs::LineFolder("COM3");
        AddUnit(0);
        AddUnit(1);
        CLogFile::Instance().Init(logs / "log_");
        COperatorAlert::Instance().SetSink(this);
    }
    void TearDown() override
    {
        // The alert singleton points at this fixture, so it is released before the fixture goes
        // away.
        COperatorAlert::Instance().SetSink(nullptr);
        CLogFile::Instance().Init("");
        UnitListFixture::TearDown();
    }
    void ShowAlert(const std::string& text, const std::string&) override { alerts.push_back(text); }
    std::string DebugLog() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }
    CChannel& Chl(int u, int k) { return *dynamic_cast<CUnitCtrl*>(list.GetUnit(u))->GetChannel(k); }

    TempDir logs;
    std::vector<std::string> alerts;
};

TEST_F(AppFolderNameTest, StartOnALineWhoseDataFilePathsTheNameFileCannotKeepIsRefusedWithNothingSent)
{
    StartIn("björn");
    // One entry for each of the two units, so the batch start has no other ground for passing a
    // unit over.
    const std::vector<st_BatchUnit> batch(2);
    const struct {
        const char* method;
        std::function<void()> run;
    } ops[] = {
        {"StartSelected", [&] { list.StartSelected(ThreeStepJob(), Selection({{0, 0x05}, {1, 0x01}}), L"", "0"); }},
        {"StartSelectedBatch",
         [&] { list.StartSelectedBatch(ThreeStepJob(), Selection({{0, 0x05}, {1, 0x01}}), batch, L""); }},
        {"SetDynStepsSelected",
         [&] { list.SetDynStepsSelected(ThreeStepJob(), Selection({{0, 0x05}, {1, 0x01}}), "0"); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.method);
        // The count below is per operation: three channels on two units are selected, and still
        // the operator sees one alert, not three.
        alerts.clear();
        op.run();
        CRecordingLink link;
        for (int u = 0; u < 2; ++u)
            for (int k = 0; k < 8; ++k) {
                EXPECT_FALSE(Chl(u, k).IsStartRequested());
                EXPECT_FALSE(Chl(u, k).CanStartup(link, u, k));
            }
        EXPECT_TRUE(link.frames.empty());
        EXPECT_EQ(recorder.journal, std::vector<std::string>{});
        EXPECT_TRUE(std::filesystem::is_empty(lineFolder + "/data"));
        // Neither a data file nor a name file may appear, since the refusal comes before any name
        // is made.
        EXPECT_TRUE(std::filesystem::is_empty(lineFolder + "/sys/name"));
        EXPECT_NE(DebugLog().find(std::string("CUnitsCtrl::") + op.method + " folder " + lineFolder +
                                  " cannot hold tests"),
                  std::string::npos)
            << DebugLog();
        ASSERT_EQ(1u, alerts.size());
        EXPECT_NE(alerts[0].find(lineFolder), std::string::npos) << alerts[0];
    }
    // Nor beside the application folder, under the name the field would give it.
    EXPECT_FALSE(std::filesystem::exists(dir / "bj?rn"));
}

TEST_F(AppFolderNameTest, StartOnALineUnderAFolderWithGbkCharactersGoesOn)
{
    StartIn("café");
    list.StartSelected(ThreeStepJob(), Selection({{0, 0x01}}), L"", "0");
    EXPECT_TRUE(Chl(0, 0).IsStartRequested());
    EXPECT_TRUE(alerts.empty());
    // The name is date and time from the manual clock, then unit address + 1 in two digits and
    // channel + 1.
    EXPECT_EQ(dynamic_cast<CUnitCtrl*>(list.GetUnit(0))->GetDataFileName(0).GetFileName(),
              lineFolder + "/data/20240305_140709_01_1.vqa");
}

TEST_F(UnitListOpsTest, CcCvStepIsRefusedWhenASelectedUnitCannotTakeIt)
{
    TempDir logs;
    CLogFile::Instance().Init(logs / "log_");
    st_StepJob job = ThreeStepJob();
    // The rest in the middle becomes a CC-CV charge with current and voltage set, so the program
    // is sound and only the firmware can stand in its way.
    job.Steps[1].nType = ZorStep::CC_CV_CHG;
    job.Steps[1].dValue = 500;
    job.Steps[1].bCurSet = 1;
    job.Steps[1].dVoltage = 4.2;
    job.Steps[1].bVolSet = 1;
    std::vector<st_BatchUnit> batch(3);
    const struct {
        const char* method;
        // The selection is a parameter because each operation runs twice, first with a unit that
        // cannot take the step and then without it.
        std::function<void(const st_UnitChlMask&)> run;
    } ops[] = {
        {"StartSelected", [&](const st_UnitChlMask& s) { list.StartSelected(job, s, L"", "0"); }},
        {"StartSelectedBatch", [&](const st_UnitChlMask& s) { list.StartSelectedBatch(job, s, batch, L""); }},
        {"SetDynStepsSelected", [&](const st_UnitChlMask& s) { list.SetDynStepsSelected(job, s, "0"); }},
    };
    for (const auto& op : ops) {
        SCOPED_TRACE(op.method);
        // The accepted run of the previous operation left two events, which would break the check
        // for none.
        recorder.journal.clear();
        // Unit 2 runs firmware 103: nothing at all is started or changed.
        op.run(Selection({{0, 0x01}, {2, 0x02}}));
        EXPECT_EQ(recorder.journal, std::vector<std::string>{});
        // Mask 0x02 on unit 2 is logged as Unit=3,ChlID=2. Version 6.8 is 104 written as hex
        // digits, 0x68. Unit 0 could take the step, yet it is held back with the others.
        const std::string line =
            std::string("CUnitsCtrl::") + op.method + "(Unit=3,ChlID=2): Unit Version < 6.8,NO CCCV STEP Error!";
        EXPECT_NE(ReadWholeFile(CLogFile::Instance().CurrentFileName()).find(line), std::string::npos);
        // Units of 104 and above take it.
        op.run(Selection({{0, 0x01}, {1, 0x01}}));
        EXPECT_EQ(recorder.journal.size(), 2u);
    }
    // Closes the log while its temporary folder still exists.
    CLogFile::Instance().Init("");
}

TEST_F(UnitListOpsTest, RunningChannelIsNotStartedAgainAndTheStartSaysSo)
{
    CChannel& running = *Unit(0).GetChannel(1);
    CRecordingLink link;
    // The program loaded in SetUp is used. Start, CanStartup and the acknowledgement bring the
    // channel to running; a start that is only requested would not be enough for this test.
    running.Start(lineFolder, lineFolder + "/data/running.vqa", "", L"", "0");
    ASSERT_TRUE(running.CanStartup(link, 0, 1));
    running.OnStepAck();
    ASSERT_TRUE(running.IsRunning());
    // Drops the events of the preparation, so that only the list's own starts are compared.
    recorder.journal.clear();

    const st_UnitChlMask passed = list.StartSelected(ThreeStepJob(), Selection({{0, 0x03}, {1, 0x01}}), L"", "0");
    EXPECT_EQ(recorder.journal, (std::vector<std::string>{"u1.1:8", "u2.1:8"}));
    // The running test must keep its file; a new name here would split its data.
    EXPECT_EQ(running.GetVqaFileName(), lineFolder + "/data/running.vqa");
    // Only the running channel is reported; the channels that started are not.
    EXPECT_EQ(passed.Get(0), 0x02);
    EXPECT_EQ(passed.Get(1), 0x00);

    // The batch start reports the same way; a start with nothing running
    // reports nothing.
    std::vector<st_BatchUnit> batch(2);
    // Mask 0x06 is channels 1 and 2. Channel 1 runs and is reported as 0x02, while channel 2 is
    // idle and starts.
    EXPECT_EQ(list.StartSelectedBatch(ThreeStepJob(), Selection({{0, 0x06}}), batch, L"").Get(0), 0x02);
    EXPECT_EQ(list.StartSelected(ThreeStepJob(), Selection({{1, 0x10}}), L"", "0").Get(1), 0x00);
}

TEST_F(UnitListOpsTest, BatchStartGivesEachChannelItsEntryAndSkipsUnitsWithoutOne)
{
    std::vector<st_BatchUnit> batch(1); // unit 0 only
    for (const char* no : {"B-2", "B-4"}) {
        st_BatchChannel entry;
        std::strcpy(entry.szBatchNo, no);
        std::strcpy(entry.szRemark, (std::string("remark ") + no).c_str());
        // Entries are used in the order of the selected channels, not by channel number. Mask 0x2A
        // is bits 1, 3 and 5: channel 1 takes B-2 and channel 3 takes B-4.
        batch[0].Channels.push_back(entry);
    }
    // Channels 1, 3 and 5 of unit 0: the third has no entry of its own.
    list.StartSelectedBatch(ThreeStepJob(), Selection({{0, 0x2A}, {1, 0x01}}), batch, L"");
    const auto texts = [this](int k) {
        const st_Start& start = *Unit(0).GetChannel(k)->GetStartRecord();
        return start.GetBatchNo() + "/" + start.GetRemark();
    };
    EXPECT_EQ(texts(1), "B-2/remark B-2");
    EXPECT_EQ(texts(3), "B-4/remark B-4");
    // With the entries used up, the channel falls back to the job's batch number, and its remark
    // is empty.
    EXPECT_EQ(texts(5), "JOB/");
    EXPECT_EQ(Unit(0).GetChannel(1)->GetSpecCap(), "0");
    // Unit 1 was selected, but the batch has no entry at its index, so it is left out altogether.
    EXPECT_FALSE(Unit(1).GetChannel(0)->IsStartRequested());
}

TEST_F(UnitListOpsTest, ExportBlockCarriesModeFolderAndNameAndRefusesWhatDoesNotFit)
{
    // Mode 0 must arrive as default name off. Folder and name go in as UTF-16 and are compared as
    // UTF-8.
    list.ExportExcelSelected(Selection({{0, 0x01}}), 0, u"/导出", u"cell");
    ASSERT_EQ(backup.journal.size(), 1u);
    EXPECT_EQ(backup.last.bBakDefaultName, 0);
    EXPECT_EQ(backup.last.GetBakDir(), "/导出");
    EXPECT_EQ(backup.last.GetBakFileName(), "cell");
    EXPECT_EQ(backup.last.nChlMask, 0x01u);

    // A folder of 260 characters does not fit the block. The export is dropped as a whole rather
    // than sent with a shortened path, so the count stays at one.
    list.ExportExcelSelected(Selection({{0, 0x01}}), 1, std::u16string(260, u'a'), u"");
    EXPECT_EQ(backup.journal.size(), 1u);
}

TEST_F(UnitListOpsTest, BackupSettingsComeFromTheJob)
{
    st_StepJob job = ThreeStepJob();
    std::u16string dir = u"/备份";
    // No terminator is copied; the end of the text is the zero that the rest of the field already
    // holds.
    std::copy(dir.begin(), dir.end(), job.wszBakDir);
    job.bBakDefaultName = 0;
    job.bBakTimer = 1;
    job.nBakInterval = 15;
    job.bBakAtFinish = 1;
    job.bBakAddTime = 0;
    list.SetBakSettingSelected(job, Selection({{2, 0x04}}));
    EXPECT_EQ(backup.last.GetBakDir(), "/备份");
    EXPECT_EQ(backup.last.bBakDefaultName, 0);
    EXPECT_EQ(backup.last.bBakTimer, 1);
    EXPECT_EQ(backup.last.nBakInterval, 15u);
    EXPECT_EQ(backup.last.bBakAtFinish, 1);
    EXPECT_EQ(backup.last.bBakAddTime, 0);
    // The job has no channel mask, so this one can only come from the selection.
    EXPECT_EQ(backup.last.nChlMask, 0x04u);
}

// The operations are optional: with none installed, a copy for all eight channels passes without a
// call.
TEST_F(UnitListOpsTest, WithoutBackupOperationsNothingIsCalled)
{
    CUnitCtrl::SetBackupOps(nullptr);
    list.BakFilesSelected(Selection({{0, 0xFF}}), "/bak", true, "");
    EXPECT_TRUE(backup.journal.empty());
}

// The window's events during a start: each tries to requery the line.
class CRequeryingEvents : public IUnitWalkEvents {
public:
    explicit CRequeryingEvents(linetest::CFakeLine& line) : m_Line(line) {}
    // Notes whether the clear was allowed and how many units were left, so the test can tell a
    // refused requery from one that emptied the list in mid-walk.
    void DispatchPendingEvent() override
    {
        m_Line.StartQuery();
        cleared.push_back(m_Line.Clear());
        unitCounts.push_back(m_Line.GetUnitCount());
    }
    std::vector<bool> cleared;
    std::vector<int> unitCounts;

private:
    linetest::CFakeLine& m_Line;
};

TEST_F(UnitListOpsTest, RequeryDuringAWalkKeepsTheWalkedUnits)
{
    linetest::CFakeLine line;
    // Moving the owning pointers leaves the units themselves in place, so they go on recording
    // into the fixture's journal.
    line.m_Units = std::move(list.m_Units);
    CRequeryingEvents events(line);
    line.SetWalkEvents(&events);

    line.StartSelected(ThreeStepJob(), Selection({{0, 0x01}, {2, 0x01}, {7, 0x01}}), L"", "0");
    // One event per selected unit of the line, each refused its requery.
    EXPECT_EQ(events.cleared, (std::vector<bool>{false, false}));
    EXPECT_EQ(events.unitCounts, (std::vector<int>{3, 3}));
    // StartQuery was called during the walk, yet no query may have gone out on the line.
    EXPECT_TRUE(line.m_Sent.empty());
    EXPECT_EQ(recorder.journal, (std::vector<std::string>{"u1.1:8", "u3.1:8"}));

    // A program change lets no event through.
    line.SetDynStepsSelected(ThreeStepJob(), Selection({{1, 0x01}}), "0");
    // Still two, the number left by the start before it.
    EXPECT_EQ(events.cleared.size(), 2u);

    // Outside a walk the requery goes ahead.
    line.StartQuery();
    // The query empties the list itself before it sends, so units come back only through new
    // replies.
    EXPECT_EQ(line.GetUnitCount(), 0);
    EXPECT_FALSE(line.m_Sent.empty());
}

TEST_F(UnitListOpsTest, ListIsKeptWhileAnyWalkHoldsIt)
{
    {
        // Walks are counted: the end of the inner one must not release the list while the outer
        // one still holds it. A plain flag would fail here.
        CUnitListWalk outer(list);
        {
            CUnitListWalk inner(list);
            EXPECT_FALSE(list.Clear());
        }
        EXPECT_TRUE(list.IsListWalked());
        EXPECT_FALSE(list.Clear());
        EXPECT_EQ(list.GetUnitCount(), 3);
    }
    EXPECT_FALSE(list.IsListWalked());
    // Once the last walk is gone, the same call succeeds and empties the list.
    EXPECT_TRUE(list.Clear());
    EXPECT_EQ(list.GetUnitCount(), 0);
}

} // namespace

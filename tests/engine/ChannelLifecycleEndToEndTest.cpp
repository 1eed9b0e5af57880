// Start, stop, jump, dynamic change, resume and restart of channels through
// the COM transport (a pseudo-terminal of the unit simulator), with the real
// data files, step files, name files and status files: hand-fed ticks, a
// manual clock one second a tick.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "ChannelTestSupport.h"
#include "SimPtyLine.h"
#include "engine/Channel.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/LineDataDirs.h"
#include "engine/ProtocolPolicy.h"
#include "engine/SerialsPolicy.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitCtrlFactory.h"
#include "engine/UnitRecovery.h"
#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/Crc32Dll.h"
#include "records/EventCode.h"
#include "records/LogFile.h"
#include "records/StepFile.h"
#include "records/UnitStatusFile.h"
#include "tests/records/VqaTestFiles.h"
#include "tests/support/TempDir.h"
#include "tools/unitsim/UnitSimulator.h"

namespace {

using Bytes = std::vector<u8>;

// Channel 0 of unit 0: charge 500 mA, rest, discharge 500 mA, stop.
const Bytes kCharge{0xFF, 0x00, 0x04, 0x02, 0x01, 0x80, 0x1F, 0x98, 0x5A};
const Bytes kRest{0xFF, 0x00, 0x04, 0x01, 0x01, 0x00, 0x00, 0x04, 0x5A};
const Bytes kDischarge{0xFF, 0x00, 0x04, 0x01, 0x01, 0x80, 0x1F, 0x9B, 0x5A};
const Bytes kStop{0xFF, 0x00, 0x02, 0x05, 0x01, 0x06, 0x5A};

class LifecycleEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        AppPaths::SetAppFolder(m_app.Path());
        WriteWholeFile(m_app / "ZorControl.ini", "[SYSTEM]\r\nENABLEBAKFILE_SETTING=1\r\n");
        ASSERT_TRUE(CLineDataDirs::CreateDataDirs("COM9"));
        unitsim::SStationTiming timing;
        timing.tick = unitsim::SimTime{0}; // ticks are hand-fed, faster than real time
        sim.SetStationTiming(timing);
        Clock::Install(&clock);
        CLogFile::Instance().Init(m_logs / "log_");
        record.bTimeOn = 1;
        record.nTime = 10;
    }
    void TearDown() override
    {
        line.reset();
        sim.Stop();
        Clock::Install(nullptr);
        CLogFile::Instance().Init("");
        AppPaths::SetAppFolder(m_saved);
    }

    std::string DebugLog() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }

    // Opens the line on the simulator and searches its unit.
    void Connect()
    {
        if (!sim.Running()) {
            std::string error;
            ASSERT_TRUE(sim.Start(&error)) << error;
            CSerialsPolicy::MapPort("COM9", sim.SlavePath());
        }
        line = std::make_unique<CPtyLine>("COM9", sim);
        line->m_nMaxAddress = 0;
        line->SetUnitFactory(&factory);
        ASSERT_TRUE(line->Open("COM9", 9600));
        line->StartQuery();
        for (int i = 0; i < 2000 && !line->m_bSampling; ++i) Tick(false);
        ASSERT_TRUE(line->m_bSampling);
    }

    CUnitCtrl& Unit() { return *dynamic_cast<CUnitCtrl*>(line->GetUnit(0)); }
    CChannel& Chl(int k = 0) { return *Unit().GetChannel(k); }

    // What the grid's start does: a new data file name, the name file, the
    // program, then the start.
    void StartChannel(int k, const CStepList& steps)
    {
        CUnitCtrl& unit = Unit();
        ASSERT_TRUE(unit.MakeDataFileName(k));
        ASSERT_TRUE(unit.SaveUnitDataFileName());
        ASSERT_TRUE(Chl(k).Clone(steps, protect, record, start));
        const st_ChlDataFileName& name = unit.GetDataFileName(k);
        Chl(k).Start(unit.GetUnitPath(), name.GetFileName(), name.GetStartTime(), L"", "0");
    }

    void Tick(bool advance = true)
    {
        if (advance) clock.Advance(std::chrono::seconds(1));
        line->TickAndRead();
    }

    template <class Pred>
    bool TickUntil(Pred pred, int maxTicks = 3000)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (pred()) return true;
            Tick();
        }
        return pred();
    }
    void Ticks(int n)
    {
        for (int i = 0; i < n; ++i) Tick();
    }

    void Script(int k, double volts, double milliamps)
    {
        sim.SetScript(0, k, {unitsim::SScriptSample::FromValues(volts, milliamps, config)});
    }

    // The channel commands the unit received since `from` (queries, detail
    // and sample requests left out).
    std::vector<Bytes> ChannelFrames(size_t from = 0) const
    {
        std::vector<Bytes> out;
        const auto frames = sim.ReceivedFrames();
        for (size_t i = from; i < frames.size(); ++i)
            if (frames[i].command != 0x00 && frames[i].command != 0x06 && frames[i].command != 0x2F)
                out.push_back(frames[i].bytes);
        return out;
    }

    // The records of a data file: event codes of its log records, and its
    // data records.
    static std::vector<u32> Events(const std::string& path)
    {
        std::vector<u32> out;
        for (const auto& r : VqaTest::ReadAll(path))
            if (r.byKind == Vqa::kLogRecord) out.push_back(u32{r.nStepTime});
        return out;
    }
    static std::vector<st_VqaData> DataRecords(const std::string& path)
    {
        std::vector<st_VqaData> out;
        for (const auto& r : VqaTest::ReadAll(path))
            if (r.byKind == Vqa::kDataRecord) out.push_back(r);
        return out;
    }

    std::string StatusFile(bool copyA) const
    {
        return CUnitStatusFile::FileName(m_app / "_COM9", "/sys/", 0, copyA);
    }

    unitsim::CUnitSimulator sim;
    unitsim::SUnitConfig config = unitsim::SUnitConfig::ForFirmware(0, 0x68);
    CManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))};
    std::unique_ptr<CChannelDataRecorder> recorder = std::make_unique<CChannelDataRecorder>();
    CUnitCtrlFactory factory{recorder.get()};
    std::unique_ptr<CPtyLine> line;
    st_Protect protect;
    st_Record record;
    st_Start start;
    TempDir m_app;

private:
    TempDir m_logs;
    std::string m_saved = AppPaths::AppFolder();
};

const CStepList kProgram()
{
    return MakeProgram({CcStep(1, 500, 0, 10), RestStep(10), CcStep(2, 500, 0, 10), TypeStep(ZorStep::stEnd)});
}

TEST_F(LifecycleEndToEndTest, StartWritesItsFilesAndSendsTheFirstStep)
{
    sim.AddUnit(config);
    Script(0, 4.0, 0);
    Connect();
    StartChannel(0, kProgram());
    const std::string data = Chl().GetVqaFileName();
    const std::string backup = CChannelDataRecorder::BakPath(Chl());

    // Before the unit has its command: the header and the start event in the
    // data file and, byte for byte, in the backup; the step and name files.
    EXPECT_EQ(std::vector<u32>{evStartOk}, Events(data));
    EXPECT_EQ(ReadWholeFile(data), ReadWholeFile(backup));
    CFileVqa8 head;
    ASSERT_TRUE(head.Open(data.c_str(), OPEN_EXISTING));
    ASSERT_GT(head.ReadHead(), 0);
    EXPECT_EQ(4u, head.GetStepCount());
    EXPECT_TRUE(FileExists(CStepFile::StepFilePath(Unit().GetUnitPath(), 0, 0)));
    CUnitFile names;
    names.SetUnitPath(Unit().GetUnitPath());
    names.SetUnitAddress(0);
    ASSERT_TRUE(names.LoadUnitDataFileName());
    EXPECT_EQ(data, names.GetDataFileName(0).GetFileName());

    ASSERT_TRUE(TickUntil([&] { return Chl().IsRunning(); }));
    EXPECT_EQ(std::vector<Bytes>{kCharge}, ChannelFrames());
    // The status saved after the acknowledgement holds the running channel.
    CUnitStatusFile status;
    st_ChlStatus saved[8];
    ASSERT_TRUE(status.Load(0, Unit().GetUnitPath(), "/sys/", saved, 8));
    EXPECT_EQ(1, saved[0].bRunning);
    EXPECT_EQ(1, saved[0].bStartRequest);
    EXPECT_EQ(0, saved[0].nWorkingStepID);

    Script(0, 4.0, 500);
    Ticks(25);
    const auto records = DataRecords(data);
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(0u, u32{records[0].nStepTime});
    EXPECT_EQ(10u, u32{records[1].nStepTime});
    EXPECT_EQ("", sim.ViolationReport());
}

TEST_F(LifecycleEndToEndTest, UserStopIsRepeatedUntilAcknowledgedAndResumeGoesOn)
{
    sim.AddUnit(config);
    Script(0, 4.0, 500);
    Connect();
    StartChannel(0, kProgram());
    ASSERT_TRUE(TickUntil([&] { return Chl().IsRunning(); }));
    Ticks(15);
    unitsim::SFault drop;
    drop.kind = unitsim::EFaultKind::DropReply;
    drop.command = unitsim::kCmdStop;
    drop.count = 1;
    sim.InjectFault(drop);
    Unit().StopChannels(0x01);
    ASSERT_TRUE(TickUntil([&] { return !Chl().IsRunning(); }));
    EXPECT_TRUE(Chl().IsUserStop());
    EXPECT_EQ((std::vector<Bytes>{kCharge, kStop, kStop}), ChannelFrames());
    EXPECT_EQ(unitsim::kCmdStop, sim.ChannelState(0, 0).command);
    const std::string data = Chl().GetVqaFileName();
    EXPECT_EQ((std::vector<u32>{evStartOk, evUserStop}), Events(data));
    const u32 stepTime = Chl().GetStepTime();
    Ticks(20);
    EXPECT_EQ(3u, ChannelFrames().size());

    // The operator resumes: the same step goes on with its time.
    Unit().ResumeChannels(0x01);
    ASSERT_TRUE(TickUntil([&] { return Chl().IsRunning() && !Chl().IsNeedResume(); }));
    EXPECT_EQ((std::vector<Bytes>{kCharge, kStop, kStop, kCharge}), ChannelFrames());
    EXPECT_EQ((std::vector<u32>{evStartOk, evUserStop, evResume}), Events(data));
    Ticks(3);
    EXPECT_GE(Chl().GetStepTime(), stepTime);
    EXPECT_LE(Chl().GetStepTime(), stepTime + 4);
    EXPECT_EQ(ReadWholeFile(data), ReadWholeFile(CChannelDataRecorder::BakPath(Chl())));
    EXPECT_EQ("", sim.ViolationReport());
}

TEST_F(LifecycleEndToEndTest, JumpSendsTheTargetAndRecordsItFromStepTimeZero)
{
    sim.AddUnit(config);
    Script(0, 4.0, 500);
    Connect();
    StartChannel(0, kProgram());
    ASSERT_TRUE(TickUntil([&] { return Chl().IsRunning(); }));
    Ticks(25);
    const std::string data = Chl().GetVqaFileName();
    const std::string before = ReadWholeFile(data);

    // Refused jumps leave the test as it is.
    for (i32 index : {-1, 0, 4}) Chl().JumpStep(index);
    EXPECT_FALSE(Chl().IsJumpPending());
    EXPECT_EQ(0, Chl().GetWorkingStepID());
    EXPECT_EQ(before, ReadWholeFile(data));
    EXPECT_NE(std::string::npos, DebugLog().find("CChannel::JumpStep(Unit=1,ChlID=1)  Error!"));
    EXPECT_NE(std::string::npos,
              DebugLog().find("CChannel::JumpStep(Unit=1,ChlID=1):  nStepIndex == m_nWorkingStepID Error!"));

    const size_t dataBefore = DataRecords(data).size();
    Chl().JumpStep(2);
    Script(0, 3.8, -500);
    ASSERT_TRUE(TickUntil([&] { return !Chl().IsJumpPending(); }));
    EXPECT_EQ((std::vector<Bytes>{kCharge, kDischarge}), ChannelFrames());
    EXPECT_EQ((std::vector<u32>{evStartOk, evJump}), Events(data));
    Ticks(5);
    const auto records = DataRecords(data);
    ASSERT_GT(records.size(), dataBefore);
    EXPECT_EQ(3, records[dataBefore].byStep);
    EXPECT_EQ(0u, u32{records[dataBefore].nStepTime});
    EXPECT_EQ(0, i64{records[dataBefore].nCapacity});
    EXPECT_EQ("", sim.ViolationReport());
}

TEST_F(LifecycleEndToEndTest, DynamicChangeMovesTheTestIntoANewFile)
{
    sim.AddUnit(config);
    Script(0, 4.0, 500);
    Connect();
    StartChannel(0, kProgram());
    ASSERT_TRUE(TickUntil([&] { return Chl().IsRunning(); }));
    Ticks(35);
    const std::string oldFile = Chl().GetVqaFileName();
    const u32 stepTime = Chl().GetStepTime();

    // 300 mA charge in place of the 500 mA one.
    const CStepList changed = MakeProgram({CcStep(1, 300, 0, 20), RestStep(10), TypeStep(ZorStep::stEnd)});
    Chl().SetDynSteps(changed, protect, record, start, "1200");
    ASSERT_TRUE(TickUntil([&] { return !Chl().IsDynStepPending() && Chl().IsRunning() && !Chl().IsNeedResume(); }));
    const Bytes charge300{0xFF, 0x00, 0x04, 0x02, 0x01, 0xE6, 0x12, 0xF3, 0x5A};
    EXPECT_EQ((std::vector<Bytes>{kCharge, kStop, charge300}), ChannelFrames());

    const std::string newFile = Chl().GetVqaFileName();
    ASSERT_NE(oldFile, newFile);
    EXPECT_TRUE(FileExists(oldFile));
    // The new file begins with every record of the old one, the change's
    // event among them; the resume follows in the new file only.
    const auto oldRecords = VqaTest::ReadAll(oldFile);
    const auto newRecords = VqaTest::ReadAll(newFile);
    ASSERT_GT(newRecords.size(), oldRecords.size());
    for (size_t i = 0; i < oldRecords.size(); ++i)
        EXPECT_EQ(0, std::memcmp(&oldRecords[i], &newRecords[i], sizeof(st_VqaData))) << i;
    EXPECT_EQ((std::vector<u32>{evStartOk, evStepReset}), Events(oldFile));
    EXPECT_EQ((std::vector<u32>{evStartOk, evStepReset, evResume}), Events(newFile));
    CFileVqa8 head;
    ASSERT_TRUE(head.Open(newFile.c_str(), OPEN_EXISTING));
    ASSERT_GT(head.ReadHead(), 0);
    EXPECT_EQ(3u, head.GetStepCount());
    // The name file names the new file; the step file holds the new program.
    CUnitFile names;
    names.SetUnitPath(Unit().GetUnitPath());
    names.SetUnitAddress(0);
    ASSERT_TRUE(names.LoadUnitDataFileName());
    EXPECT_EQ(newFile, names.GetDataFileName(0).GetFileName());
    CStepList steps;
    st_Protect p;
    st_Record r;
    st_Start s;
    ASSERT_TRUE(recorder->ReadStepFile(Chl(), steps, p, r, s));
    EXPECT_EQ(3u, steps.Count());
    // The working step keeps its time across the stop and the resume.
    Ticks(2);
    EXPECT_GE(Chl().GetStepTime(), stepTime);
    EXPECT_EQ(ReadWholeFile(newFile), ReadWholeFile(CChannelDataRecorder::BakPath(Chl())));
    EXPECT_EQ("", sim.ViolationReport());
}

// ---------------------------------------------------------------- unacknowledged commands

// A unit of firmware 102 charges channel 0 for a minute; the next step is a
// CC-CV charge, which that firmware does not take: the unit stays silent and
// goes on charging as before, while the channel waits for the step's
// acknowledgement. The voltage limit is 4.25 V.
class UnacknowledgedStepTest : public LifecycleEndToEndTest {
protected:
    void RunIntoTheUnacknowledgedStep()
    {
        config = unitsim::SUnitConfig::ForFirmware(0, 0x66);
        sim.AddUnit(config);
        Script(0, 4.1, 500);
        Connect();
        protect.bVolUpperOn = 1;
        protect.fVolUpper = 4.25f;
        StartChannel(0, MakeProgram({CcStep(1, 500, 0, 1), CcCvStep(500, 42000, 50), TypeStep(ZorStep::stEnd)}));
        ASSERT_TRUE(TickUntil([&] { return Chl().IsRunning(); }));
        ASSERT_TRUE(TickUntil([&] { return CcCvFrames() == 1; }, 200));
        ASSERT_TRUE(Chl().IsStepCommandPending());
    }

    size_t CcCvFrames() const
    {
        size_t n = 0;
        for (const auto& f : sim.ReceivedFrames()) n += f.command == unitsim::kCmdCCCVCharge;
        return n;
    }
    size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // The channel was stopped by protection, once: the stop reached the unit,
    // the data file holds the safety event once.
    void ExpectOneProtectionStop()
    {
        EXPECT_TRUE(Chl().IsProtectStop());
        EXPECT_FALSE(Chl().IsRunning());
        EXPECT_EQ(unitsim::kCmdStop, sim.ChannelState(0, 0).command);
        EXPECT_EQ((std::vector<u32>{evStartOk, evSafetyStop}), Events(Chl().GetVqaFileName()));
        // The only frames the unit refused are the CC-CV commands.
        for (const auto& v : sim.Violations()) EXPECT_EQ(unitsim::EViolationKind::UnsupportedCommand, v.kind) << v.text;
    }
};

TEST_F(UnacknowledgedStepTest, VoltageLimitHoldsWhileTheStepIsUnacknowledged)
{
    RunIntoTheUnacknowledgedStep();
    // The unit charges on past the limit.
    Script(0, 4.3, 500);
    ASSERT_TRUE(TickUntil([&] { return !Chl().IsRunning(); }, 1500));
    ExpectOneProtectionStop();
    EXPECT_EQ(1u, CcCvFrames());
    Ticks(700);
    EXPECT_EQ(1u, CcCvFrames());
    EXPECT_EQ(1u, Count(DebugLog(), "VoltageUpper Proected"));
}

TEST_F(UnacknowledgedStepTest, CommandThatKeepsTimingOutEndsInAProtectionStop)
{
    RunIntoTheUnacknowledgedStep();
    const int resends = CChannel::kStepCommandResends;
    ASSERT_TRUE(TickUntil([&] { return !Chl().IsRunning(); }, 400 * (resends + 2)));
    ExpectOneProtectionStop();
    EXPECT_EQ(size_t(resends + 1), CcCvFrames());
    EXPECT_EQ(1u, Count(DebugLog(), "CChannel::SendStepCommand(Unit=1,ChlID=1) Step 2 No Ack"));
    Ticks(700);
    EXPECT_EQ(size_t(resends + 1), CcCvFrames());
}

// ---------------------------------------------------------------- crash

// The station goes down while channel 0 charges, channel 1 has finished
// and channel 2 was stopped by protection; it comes back with the files the
// running test left: the newer status copy damaged, a torn last record.
TEST_F(LifecycleEndToEndTest, RestartAfterACrashResumesOnlyTheRunningTest)
{
    sim.AddUnit(config);
    Script(0, 4.0, 500);
    Script(1, 4.0, 500);
    Script(2, 4.0, 500);
    Connect();
    StartChannel(0, kProgram());
    StartChannel(1, MakeProgram({CcStep(1, 500, 0, 1), TypeStep(ZorStep::stEnd)}));
    protect.bVolUpperOn = 1;
    protect.fVolUpper = 4.3f;
    StartChannel(2, kProgram());
    protect = st_Protect{};
    ASSERT_TRUE(TickUntil([&] { return Chl(0).IsRunning() && Chl(1).IsRunning() && Chl(2).IsRunning(); }));
    Script(2, 4.4, 500);
    ASSERT_TRUE(TickUntil([&] { return !Chl(1).IsRunning() && !Chl(2).IsRunning(); }, 200));
    ASSERT_TRUE(Chl(1).IsFinished());
    ASSERT_TRUE(Chl(2).IsProtectStop());
    // Goes down just after a record: the older status copy is one record
    // behind the data file.
    const size_t records = DataRecords(Chl(0).GetVqaFileName()).size();
    ASSERT_TRUE(TickUntil([&] { return DataRecords(Chl(0).GetVqaFileName()).size() == records + 3; }));
    const std::string data = Chl(0).GetVqaFileName();
    const auto recordsBefore = DataRecords(data);
    ASSERT_GE(recordsBefore.size(), 4u);
    const u32 lastIndex = recordsBefore.back().nRecordIndex;
    const u32 lastTime = recordsBefore.back().nStepTime;
    const std::vector<u32> events1 = Events(Chl(1).GetVqaFileName());
    const std::vector<u32> events2 = Events(Chl(2).GetVqaFileName());

    // The crash: nothing more is written, the unit keeps charging.
    line.reset();
    recorder.reset();
    ASSERT_EQ(unitsim::kCmdCCCharge, sim.ChannelState(0, 0).command);
    std::string a = ReadWholeFile(StatusFile(true));
    std::string b = ReadWholeFile(StatusFile(false));
    ASSERT_EQ(2112u, a.size());
    ASSERT_EQ(2112u, b.size());
    u64 stampA = 0;
    u64 stampB = 0;
    std::memcpy(&stampA, a.data() + 8, 8);
    std::memcpy(&stampB, b.data() + 8, 8);
    std::string& newer = stampA > stampB ? a : b;
    newer[40] ^= 0x55; // the step time of channel 0 in the newer copy
    WriteWholeFile(StatusFile(stampA > stampB), newer);
    WriteWholeFile(data, ReadWholeFile(data) + std::string(30, '\x07'));

    // The station comes back: the unit is found, its channels are rebuilt
    // from the name, status and step files, and the control pass goes on.
    recorder = std::make_unique<CChannelDataRecorder>();
    factory = CUnitCtrlFactory{recorder.get()};
    const size_t framesBefore = sim.ReceivedFrames().size();
    Connect();
    CUnitCtrl& unit = Unit();
    ASSERT_TRUE(unit.LoadUnitDataFileName());
    const u8 restored = unit.RestoreStatus();
    EXPECT_EQ(0x07, restored & 0x07);
    for (int k = 0; k < 3; ++k) Chl(k).ReStart(unit.GetUnitPath(), unit.GetDataFileName(k).GetFileName());
    EXPECT_TRUE(Chl(0).IsNeedResume());
    EXPECT_FALSE(Chl(1).IsNeedResume());
    EXPECT_FALSE(Chl(2).IsNeedResume());

    ASSERT_TRUE(TickUntil([&] { return Chl(0).IsRunning() && !Chl(0).IsNeedResume(); }, 50));
    // The working step's command again, no stop before it, nothing for the
    // other two channels.
    EXPECT_EQ(std::vector<Bytes>{kCharge}, ChannelFrames(framesBefore));
    Ticks(30);
    EXPECT_EQ(std::vector<Bytes>{kCharge}, ChannelFrames(framesBefore));
    EXPECT_EQ(events1, Events(Chl(1).GetVqaFileName()));
    EXPECT_EQ(events2, Events(Chl(2).GetVqaFileName()));

    const auto all = VqaTest::ReadAll(data);
    ASSERT_GT(all.size(), recordsBefore.size() + 1);
    // The torn record is gone: the event of the resume follows the last
    // whole record, then records go on with the next index on the grid.
    const st_VqaData& resumed = all[recordsBefore.size() + Events(data).size() - 1];
    EXPECT_EQ(Vqa::kLogRecord, resumed.byKind);
    EXPECT_EQ(u32{evResume}, u32{resumed.nStepTime});
    EXPECT_EQ((std::vector<u32>{evStartOk, evResume}), Events(data));
    const auto recordsAfter = DataRecords(data);
    ASSERT_GT(recordsAfter.size(), recordsBefore.size());
    const st_VqaData& next = recordsAfter[recordsBefore.size()];
    EXPECT_EQ(lastIndex + 1, u32{next.nRecordIndex});
    // The status copy taken lags one record behind the file; the file's
    // last record wins. The first interval record after the resume falls on
    // the first sample at or after its grid point (samples come every other
    // second here).
    EXPECT_GE(u32{next.nStepTime}, lastTime + 10);
    EXPECT_LE(u32{next.nStepTime}, lastTime + 11);
    EXPECT_EQ("", sim.ViolationReport());
}

// A station gone down while channel 0 charges and has written records, its
// status copies then changed by `change`, brought back by the start-up
// recovery of the unit (name file, status files, the channels reopened).
class RestartAfterStatusDamageTest : public LifecycleEndToEndTest {
protected:
    void CrashWhileCharging()
    {
        sim.AddUnit(config);
        Script(0, 4.0, 500);
        Connect();
        StartChannel(0, kProgram());
        ASSERT_TRUE(TickUntil([&] { return DataRecords(Chl(0).GetVqaFileName()).size() >= 3; }));
        m_data = Chl(0).GetVqaFileName();
        line.reset();
        recorder.reset();
        ASSERT_EQ(unitsim::kCmdCCCharge, sim.ChannelState(0, 0).command);
        m_dataBefore = ReadWholeFile(m_data);
    }

    // Channel 0's record in both copies, stamped and CRC'd again.
    void ChangeRecordInBothCopies(const std::function<void(st_ChlStatus&)>& change)
    {
        for (const bool copyA : {true, false}) {
            std::string bytes = ReadWholeFile(StatusFile(copyA));
            ASSERT_EQ(CUnitStatusFile::kFileSize, bytes.size());
            st_ChlStatus record;
            std::memcpy(static_cast<void*>(&record), bytes.data(), sizeof(record));
            change(record);
            StampRecordCrc(&record, sizeof(record), offsetof(st_ChlStatus, nCrc32));
            std::memcpy(bytes.data(), &record, sizeof(record));
            WriteWholeFile(StatusFile(copyA), bytes);
        }
    }

    // The restart; the frames from its first on.
    size_t Restart()
    {
        recorder = std::make_unique<CChannelDataRecorder>();
        factory = CUnitCtrlFactory{recorder.get()};
        const size_t from = sim.ReceivedFrames().size();
        Connect();
        EXPECT_TRUE(Unit().LoadUnitDataFileName());
        CUnitRecovery::LoadStatus(Unit());
        return from;
    }

    // The unit gets channel 0's stop, nothing else, and stops charging.
    void ExpectStopOnly(size_t from)
    {
        ASSERT_TRUE(TickUntil([&] { return !Chl(0).IsRunning(); }, 50));
        Ticks(5);
        EXPECT_EQ(std::vector<Bytes>{kStop}, ChannelFrames(from));
        EXPECT_EQ(unitsim::kCmdStop, sim.ChannelState(0, 0).command);
        EXPECT_EQ("", sim.ViolationReport());
    }

    std::string m_data;
    std::string m_dataBefore;
};

// Both copies unreadable: nothing tells how far the test came, so the unit,
// still charging, is told to stop; the operator and the event log learn
// which unit of which line.
TEST_F(RestartAfterStatusDamageTest, BothCopiesUnreadableStopTheUnitsTest)
{
    CrashWhileCharging();
    for (const bool copyA : {true, false}) {
        std::string noise(CUnitStatusFile::kFileSize, '\0');
        for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 37 + (copyA ? 11 : 5));
        WriteWholeFile(StatusFile(copyA), noise);
    }
    const size_t from = Restart();
    EXPECT_FALSE(Chl(0).IsNeedResume());
    ExpectStopOnly(from);
    EXPECT_FALSE(Chl(1).IsRunning());
    EXPECT_EQ(m_dataBefore, ReadWholeFile(m_data));
    EXPECT_NE(std::string::npos, DebugLog().find("CUnitRecovery Unit=1 no sound status file, channels 0x01 with a test"))
        << DebugLog();
}

// A record whose CRC holds but whose values no run makes: nothing is
// written into the test's files, and the unit is told to stop.
struct SImpossibleStatus {
    const char* name;
    std::function<void(st_ChlStatus&)> change;
    const char* logged;
};
void PrintTo(const SImpossibleStatus& c, std::ostream* os) { *os << c.name; }

class ImpossibleStatusTest : public RestartAfterStatusDamageTest,
                             public testing::WithParamInterface<SImpossibleStatus> {};

TEST_P(ImpossibleStatusTest, NothingIsWrittenAndTheUnitIsStopped)
{
    CrashWhileCharging();
    ChangeRecordInBothCopies(GetParam().change);
    const size_t from = Restart();
    EXPECT_FALSE(Chl(0).IsNeedResume());
    EXPECT_EQ(m_dataBefore, ReadWholeFile(m_data));
    EXPECT_NE(std::string::npos, DebugLog().find(GetParam().logged)) << DebugLog();
    ExpectStopOnly(from);
    EXPECT_EQ(m_dataBefore, ReadWholeFile(m_data));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImpossibleStatusTest,
    testing::Values(
        SImpossibleStatus{"RecordIndexNearTheTop", [](st_ChlStatus& r) { r.nRecordIndex = 0xFFFFFFF0u; },
                          "saved record index 4294967280"},
        SImpossibleStatus{"RecordIndexZero", [](st_ChlStatus& r) { r.nRecordIndex = 0; }, "saved record index 0,"},
        SImpossibleStatus{"RecordIndexFarAheadOfTheFile",
                          [](st_ChlStatus& r) { r.nRecordIndex += CChannel::kMaxRecordsAheadOfFile + 10; },
                          "saved record index"},
        SImpossibleStatus{"StepBeyondTheProgram", [](st_ChlStatus& r) { r.nWorkingStepID = 1000; },
                          "saved step 1000 is not in the program"},
        SImpossibleStatus{"StepJustPastTheProgram", [](st_ChlStatus& r) { r.nWorkingStepID = 4; },
                          "saved step 4 is not in the program"},
        SImpossibleStatus{"NegativeStep", [](st_ChlStatus& r) { r.nWorkingStepID = -5; },
                          "saved step -5 is not in the program"}),
    [](const testing::TestParamInfo<SImpossibleStatus>& info) { return std::string(info.param.name); });

} // namespace

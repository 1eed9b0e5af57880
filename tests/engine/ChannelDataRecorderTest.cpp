// A unit's channel recording into real data files through the file side:
// the test moves the clock, feeds samples and ticks by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <dirent.h>
#include <memory>
#include <optional>
#include <set>
#include <unistd.h>
#include <csignal>
#include <sys/resource.h>

#include "RecordedUnitFixture.h"
#include "engine/Channel.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/UnitCtrl.h"
#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/Crc32Dll.h"
#include "records/EventCode.h"
#include "records/EventLog.h"
#include "records/FileVqa8.h"
#include "records/LogFile.h"
#include "records/OpenFileBudget.h"
#include "records/StepFile.h"
#include "records/VqaResumeCheck.h"
#include "tests/support/HoldingThread.h"
#include "tests/support/ScopedNotices.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

// Little-endian bytes as the file formats lay them down.
class CBytes {
public:
    CBytes& U8(u8 v) { return Le(v, 1); }
    CBytes& U16(u16 v) { return Le(v, 2); }
    CBytes& U32(u32 v) { return Le(v, 4); }
    CBytes& I32(i32 v) { return Le(static_cast<u32>(v), 4); }
    CBytes& I64(i64 v) { return Le(static_cast<u64>(v), 8); }
    CBytes& F32(float v)
    {
        u32 bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    CBytes& Text(const std::string& text, size_t field)
    {
        std::string f = text;
        f.resize(field, '\0');
        m_s += f;
        return *this;
    }
    CBytes& Zero(size_t n)
    {
        m_s.append(n, '\0');
        return *this;
    }
    // The CRC-32 of the record so far with its own (last) field zero.
    CBytes& Crc()
    {
        const std::string zeroed = m_s + std::string(4, '\0');
        return U32(CCrc32Dll::Instance().CalcCrc32(zeroed.data(), static_cast<u32>(zeroed.size())));
    }
    const std::string& Str() const { return m_s; }

private:
    CBytes& Le(u64 v, int n)
    {
        for (int i = 0; i < n; ++i) m_s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    std::string m_s;
};

std::string DataRecord(u32 index, u32 cycle, u8 step, u8 type, u32 stepTime, i32 v, i32 i, i64 cap, i64 energy,
                       i64 time)
{
    return CBytes()
        .U8(0).U32(index).U32(cycle).U8(step).U8(type).U32(stepTime).I32(v).I32(i).Zero(8)
        .I64(cap).I64(energy).I64(time).Crc().Str();
}

std::string LogRecord(u32 index, u32 code, i32 v, i32 i, i64 energy, i64 time)
{
    return CBytes()
        .U8(0xFF).U32(index).U32(0).U8(0).U8(0).U32(code).I32(v).I32(i).Zero(8)
        .I64(time).I64(energy).I64(time).Crc().Str();
}

u32 U32At(const std::string& bytes, size_t offset)
{
    u32 v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// The records of a data file, as the file holds them.
std::vector<st_VqaData> Records(const std::string& bytes)
{
    std::vector<st_VqaData> out;
    for (size_t at = U32At(bytes, 64); at + sizeof(st_VqaData) <= bytes.size(); at += sizeof(st_VqaData)) {
        st_VqaData r;
        std::memcpy(&r, bytes.data() + at, sizeof(r));
        out.push_back(r);
    }
    return out;
}

std::vector<u32> EventCodes(const std::string& bytes)
{
    std::vector<u32> out;
    for (const st_VqaData& r : Records(bytes)) {
        const u32 code = r.nStepTime; // a packed field: copied, never bound
        if (r.byKind == 0xFF) out.push_back(code);
    }
    return out;
}

std::set<std::string> FolderEntries(const std::string& folder)
{
    std::set<std::string> out;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.') out.insert(e->d_name);
        ::closedir(dir);
    }
    return out;
}

// CC charge 500 mA to 4.2 V for 60 min, CP discharge 2000 mW to 3.0 V for
// 30 min, rest 10 min (a 1000 mA / 5 V unit: current multiplier 10).
CStepList ThreeSteps()
{
    st_Step cp;
    cp.nType = ZorStep::stCP_DChg;
    cp.nPower = 20000;
    cp.bPowerOn = 1;
    cp.nVoltage = 30000;
    cp.bVoltageOn = 1;
    cp.nTime = 30;
    cp.bTimeOn = 1;
    return MakeProgram({CcStep(1, 500, 42000, 60), cp, RestStep(10)});
}

class ChannelDataRecorderTest : public RecordedUnitFixture {
protected:
    void SetUp() override
    {
        RecordedUnitFixture::SetUp();
        st_UnitDetailVersion version;
        std::strcpy(version.szText, "ZR8-V6.8");
        unit->SetXwjDetailVersion(version);

        protect.bVolUpperOn = 1;
        protect.fVolUpper = 4.25f;
        protect.fVolLower = 2.5f; // written although not enabled
        protect.fCurRange = 1200.0f;
        record.bTimeOn = 1;
        record.nTime = 30;
        record.bVolOn = 1;
        record.nVol = 100;
        record.nCur = 50; // off: written as 0
        start.SetCreator("lab");
        start.SetBatchNo("B7");
        start.SetRemark("cell 7");
    }

    // One 5 ms tick of the line every second of the clock.
    void TickFor(int seconds)
    {
        for (int i = 0; i < seconds; ++i) {
            Advance(1);
            unit->OnTick(true);
        }
    }

    // Starts the program as the unit does it: a new data file name, the
    // program, the start; then lets the unit take the first step.
    void StartProgram(const CStepList& steps, const std::string& specCap = "2.5")
    {
        ASSERT_TRUE(unit->MakeDataFileName(0));
        dataPath = unit->GetDataFileName(0).GetFileName();
        ASSERT_TRUE(chl->Clone(steps, protect, record, start));
        chl->Start(m_app.Path(), dataPath, unit->GetDataFileName(0).GetStartTime(), L"", specCap);
        ASSERT_TRUE(chl->IsStartRequested());
        ASSERT_TRUE(unit->ChannelCanStartup(link, 0, 0));
        unit->OnStepAck(0);
    }

    // 2.5 V and 500 mA (codes on the full scale of 16128).
    void Sample(i16 curCode = 8064, i16 volCode = 8064)
    {
        st_UnitSample s;
        s.byLayout = 38;
        s.byWorkMask = 0x80;
        s.nCurCode[0] = curCode;
        s.nVoltCode[0] = volCode;
        unit->UpdateSample(s);
    }

    std::string Data() { return ReadWholeFile(chl->GetVqaFileName()); }
    std::string Bak() { return ReadWholeFile(CChannelDataRecorder::BakPath(*chl)); }
    std::string DebugLog() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }
    std::string BakFolder() const { return m_bakDir.Path(); }

    std::string dataPath;

private:
    TempDir m_bakDir;
};

TEST_F(ChannelDataRecorderTest, StartWritesHeaderBlocksAndStepTableOfTheProgram)
{
    StartProgram(ThreeSteps());
    const std::string file = Data();
    ASSERT_EQ(2389u + 59u, file.size());

    const std::string head = CBytes()
                                 .Text("HALVIK", 6).Text("20240305", 8).U16(8)
                                 .U32(2048).U32(42).U32(2090).U32(211).Zero(16).U32(2301).U32(4 * 22).Zero(8)
                                 .U32(2389).U32(0).Zero(8)
                                 .Zero(32).Text("ZR8-V6.8", 32).F32(2.5f).Zero(2048 - 148)
                                 .Str();
    EXPECT_EQ(head, file.substr(0, 2048));

    const std::string chlBlock =
        CBytes().U16(1).U16(301).U16(0x6501).Zero(16).U32(10).U32(1000).U32(1000).U32(5).U32(5).Str();
    EXPECT_EQ(chlBlock, file.substr(2048, 42));

    const std::string testBlock = CBytes()
                                      .U8(3).U8(1).U8(1).U32(1).U32(0)
                                      .I32(42500).I32(25000).I32(12000).I32(-12000).U16(0)
                                      .U16(100).U16(0).U16(30).U8(1)
                                      .Text("2024.03.05 10:00:00", 40).Text("lab", 15).Text("B7", 20)
                                      .Text("cell 7", 100)
                                      .Str();
    EXPECT_EQ(testBlock, file.substr(2090, 211));

    // The CP step brings an extra entry with its power: the rest is entry 4.
    const std::string table = CBytes()
                                  .U8(1).U8(1).U32(5000).U32(3600).U32(42000).U32(0).U32(0)
                                  .U8(2).U8(8).U32(0).U32(1800).U32(30000).U32(0).U32(0)
                                  .U8(3).U8(0xFE).U32(20000).U32(0).U32(0).U32(0).U32(0)
                                  .U8(4).U8(4).U32(600).U32(0).U32(0).U32(0).U32(0)
                                  .Str();
    EXPECT_EQ(table, file.substr(2301, 88));

    EXPECT_EQ(LogRecord(1, evStartOk, 0, 0, 0, kT0), file.substr(2389));
    EXPECT_EQ(file, Bak());
}

// A running channel keeps the settings its test began with; a change of the
// settings file or of the unit's settings reaches the next test.
TEST_F(ChannelDataRecorderTest, SettingsAreTakenWhenATestStarts)
{
    WriteWholeFile(std::filesystem::path(AppPaths::AppFolder()) / "ZorControl.ini",
                   "[SYSTEM]\r\nENABLEBAKFILE_SETTING=0\r\n");
    StartProgram(ThreeSteps());
    EXPECT_FALSE(chl->IsBakFileEnabled());
    EXPECT_EQ(nullptr, recorder.GetBakFile(*chl));

    st_ChlSettings settings;
    settings.bEnableBakFile = true;
    unit->SetChlSettingsSource([&settings] { return settings; });
    Sample();
    TickFor(31);
    EXPECT_FALSE(chl->IsBakFileEnabled());
    EXPECT_EQ(nullptr, recorder.GetBakFile(*chl));

    CChannel* next = unit->GetChannel(1);
    ASSERT_TRUE(unit->MakeDataFileName(1));
    ASSERT_TRUE(next->Clone(ThreeSteps(), protect, record, start));
    ASSERT_TRUE(next->Start(AppPaths::AppFolder(), unit->GetDataFileName(1).GetFileName(),
                            unit->GetDataFileName(1).GetStartTime(), L"", "2.5"));
    EXPECT_TRUE(next->IsBakFileEnabled());
    EXPECT_NE(nullptr, recorder.GetBakFile(*next));
    next->Stop(true);
}

TEST_F(ChannelDataRecorderTest, HeaderLimitsBeyondTheirFieldsHoldAtTheFieldsEnds)
{
    protect.fVolUpper = 300000.0f;
    protect.fVolLower = -300000.0f;
    protect.fCurRange = 3e8f; // 3e9 at the multiplier 10
    record.bVolOn = record.bCurOn = record.bTimeOn = 1;
    record.nVol = 70000;
    record.nCur = 0xFFFFFFFFu;
    record.nTime = 65536;
    StartProgram(ThreeSteps());
    constexpr i32 top = std::numeric_limits<i32>::max();
    const std::string limits =
        CBytes().I32(top).I32(std::numeric_limits<i32>::min()).I32(top).I32(-top).U16(0)
            .U16(0xFFFF).U16(0xFFFF).U16(0xFFFF)
            .Str();
    EXPECT_EQ(limits, Data().substr(2090 + 11, limits.size()));
}

TEST_F(ChannelDataRecorderTest, DataAndLogRecordsInBothFiles)
{
    StartProgram(ThreeSteps());
    Advance(1);
    Sample(); // the step's first record, at step time 0
    TickFor(29); // the 30 s interval falls due on the tick
    chl->Stop(true);

    const std::string file = Data();
    ASSERT_EQ(2389u + 4 * 59u, file.size());
    EXPECT_EQ(DataRecord(1, 1, 1, 1, 0, 25000, 5000, 0, 0, kT0 + 1), file.substr(2389 + 59, 59));
    EXPECT_EQ(DataRecord(2, 1, 1, 1, 30, 25000, 5000, 150000, 375000, kT0 + 30), file.substr(2389 + 2 * 59, 59));
    // A log record carries the index the next data record will get.
    EXPECT_EQ(LogRecord(3, evUserStop, 25000, 5000, 375000, kT0 + 30), file.substr(2389 + 3 * 59));
    EXPECT_EQ(file, Bak());
}

// A station of more channels than it may hold files for: each channel's
// files are parked after their use and reopen at the next record, which
// lands where it would have with the files held open.
TEST_F(ChannelDataRecorderTest, FilesParkedBeyondTheBudgetOfOpenFilesLoseNoRecord)
{
    COpenFileBudget::SetBudget(1);
    StartProgram(ThreeSteps());
    EXPECT_TRUE(recorder.GetDataFile(*chl)->IsParked());
    EXPECT_TRUE(recorder.GetBakFile(*chl)->IsParked());
    Advance(1);
    Sample();
    EXPECT_TRUE(recorder.GetDataFile(*chl)->IsParked());
    TickFor(29);
    {
        // A restarted program finds the files of the test and parks them.
        CChannelDataRecorder restarted;
        unit->SetRecorder(&restarted);
        ASSERT_TRUE(restarted.ReopenDataFiles(*chl));
        EXPECT_TRUE(restarted.GetDataFile(*chl)->IsParked());
        chl->Stop(true);
        unit->SetRecorder(&recorder);
    }
    COpenFileBudget::SetBudget(0);

    const std::string file = Data();
    ASSERT_EQ(2389u + 4 * 59u, file.size());
    EXPECT_EQ(DataRecord(2, 1, 1, 1, 30, 25000, 5000, 150000, 375000, kT0 + 30), file.substr(2389 + 2 * 59, 59));
    EXPECT_EQ(LogRecord(3, evUserStop, 25000, 5000, 375000, kT0 + 30), file.substr(2389 + 3 * 59));
    EXPECT_EQ(file, Bak());
}

// The recorder writes the record the channel hands over as it stands: it
// neither reads the channel's values nor moves its bookkeeping.
TEST_F(ChannelDataRecorderTest, TheRecordHandedOverIsWrittenAsItStands)
{
    StartProgram(ThreeSteps());
    Advance(1);
    Sample();
    TickFor(10);
    const i64 capacity = chl->GetCapacityRaw();
    const u32 index = chl->GetRecordIndex();
    st_VqaData r{};
    r.byKind = Vqa::kDataRecord;
    r.nRecordIndex = 77;
    r.nCycle = 3;
    r.byStep = 2;
    r.byStepType = ZorStep::stCP_DChg;
    r.nStepTime = 12;
    r.nVoltage = 31000;
    r.nCurrent = -400;
    r.nCapacity = 5;
    r.nEnergy = 6;
    r.nTime = kT0 + 99;
    recorder.AppendData(*chl, r);
    const std::string expected = DataRecord(77, 3, 2, ZorStep::stCP_DChg, 12, 31000, -400, 5, 6, kT0 + 99);
    const std::string data = Data();
    const std::string bak = Bak();
    ASSERT_GE(data.size(), 59u);
    ASSERT_GE(bak.size(), 59u);
    EXPECT_EQ(expected, data.substr(data.size() - 59));
    EXPECT_EQ(expected, bak.substr(bak.size() - 59));
    EXPECT_EQ(capacity, chl->GetCapacityRaw());
    EXPECT_EQ(index, chl->GetRecordIndex());
}

TEST_F(ChannelDataRecorderTest, EveryEventLandsInDataFileAndBackup)
{
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), TypeStep(ZorStep::stEnd)}));
    Advance(1);
    Sample();
    chl->Stop(true);
    unit->OnStopAck(0);
    chl->Resume();
    ASSERT_TRUE(unit->ChannelCanStartup(link, 0, 0));
    unit->OnStepAck(0);
    Advance(10);
    unit->OnSampleFail();
    Sample();
    Advance(60);
    Sample();
    ASSERT_TRUE(unit->ChannelNextStep(link, 0, 0)); // to the End step: finished

    const std::string file = Data();
    EXPECT_EQ((std::vector<u32>{evStartOk, evUserStop, evResume, evCommError, evFinish}), EventCodes(file));
    for (const st_VqaData& r : Records(file)) {
        EXPECT_TRUE(CheckRecordCrc(&r, sizeof(r), offsetof(st_VqaData, nCrc)));
        if (r.byKind == 0) {
            EXPECT_NE(ZorStep::stEnd, r.byStepType);
        }
    }
    EXPECT_EQ(file, Bak());
}

TEST_F(ChannelDataRecorderTest, LinesWhoseNumbersShareALowByteKeepTheirOwnFiles)
{
    // COM3 and the FTDI line at location 259: both carry the line number 3
    // in their one byte, with a unit at address 0 each.
    TempDir ftdiLine;
    AppPaths::MakeFolders(ftdiLine / "sys/name");
    CUnitCtrl ftdiUnit(259, UnitReply(), ftdiLine.Path(), &now);
    ftdiUnit.SetRecorder(&recorder);
    ASSERT_EQ(chl->GetDevice(), ftdiUnit.GetChannel(0)->GetDevice());

    StartProgram(ThreeSteps());
    const std::string comData = Data();

    CChannel& ftdiChl = *ftdiUnit.GetChannel(0);
    ASSERT_TRUE(ftdiUnit.MakeDataFileName(0));
    const std::string ftdiPath = ftdiUnit.GetDataFileName(0).GetFileName();
    ASSERT_TRUE(ftdiChl.Clone(ThreeSteps(), protect, record, start));
    ftdiChl.Start(ftdiLine.Path(), ftdiPath, ftdiUnit.GetDataFileName(0).GetStartTime(), L"", "0");
    ASSERT_TRUE(ftdiChl.IsStartRequested());
    const std::string ftdiData = ReadWholeFile(ftdiPath);

    // Each channel's records go on in its own test's files.
    EXPECT_NE(recorder.GetDataFile(*chl), recorder.GetDataFile(ftdiChl));
    chl->Stop(true);
    EXPECT_EQ((std::vector<u32>{evStartOk, evUserStop}), EventCodes(Data()));
    EXPECT_EQ(Data(), Bak());
    EXPECT_EQ(ftdiData, ReadWholeFile(ftdiPath));
    ftdiChl.Stop(true);
    EXPECT_EQ((std::vector<u32>{evStartOk, evUserStop}), EventCodes(ReadWholeFile(ftdiPath)));
    EXPECT_EQ(ReadWholeFile(ftdiPath), ReadWholeFile(CChannelDataRecorder::BakPath(ftdiChl)));
    EXPECT_EQ(comData.size() + 59, Data().size());
    // Nor do they share the private copies of their step files.
    const std::string comCopy = CChannelDataRecorder::StepFile(*chl).GetTempCopyPath();
    const std::string ftdiCopy = CChannelDataRecorder::StepFile(ftdiChl).GetTempCopyPath();
    EXPECT_NE(comCopy, ftdiCopy);
    EXPECT_TRUE(FileExists(comCopy));
    EXPECT_TRUE(FileExists(ftdiCopy));
}

// A start of all eight channels of a unit, with and without the status
// writer: the unit's name file is saved once, and when the start returns the
// unit's status on disk holds every start, before any command went out; the
// commands follow at the control passes.
TEST_F(ChannelDataRecorderTest, AUnitsStartSavesItsNameFileOnceAndItsStatusOnDiskHoldsTheStartsBeforeAnyCommand)
{
    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "status writer" : "saved by the caller");
        if (writer) {
            ASSERT_TRUE(recorder.EnableStatusWriter());
        }
        for (int k = 0; k < CUnitCtrl::kChannels; ++k) unit->GetChannel(k)->Stop(true);
        Advance(10);
        const std::string saveLine = "CUnitFile::SaveUnitDataFileName Save unit data file name";
        auto saves = [&] {
            const std::string log = DebugLog();
            int n = 0;
            for (size_t at = log.find(saveLine); at != std::string::npos; at = log.find(saveLine, at + 1)) ++n;
            return n;
        };
        const int savesBefore = saves();
        st_Start all = start;
        all.nChlMask = 0xFF;
        unit->StartChannels(ThreeSteps(), protect, record, all, L"", "0");
        EXPECT_EQ(1, saves() - savesBefore);

        st_ChlStatus records[CUnitStatusFile::kRecords];
        CUnitStatusFile file;
        ASSERT_TRUE(file.Load(0, unit->GetUnitPath(), "/sys/", records, CUnitStatusFile::kRecords));
        for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
            EXPECT_TRUE(records[k].bStartRequest) << "channel " << k;
            EXPECT_FALSE(records[k].bRunning) << "channel " << k;
            EXPECT_TRUE(unit->GetChannel(k)->IsStartRequested()) << "channel " << k;
            CRecordingLink link;
            EXPECT_TRUE(unit->ChannelCanStartup(link, 0, k)) << "channel " << k;
            EXPECT_EQ(1u, link.frames.size()) << "channel " << k;
        }
    }
}

// The start writes the step file's private copy; the line's first sample of
// the test (on its read thread, under the engine lock) writes nothing.
TEST_F(ChannelDataRecorderTest, TheStepFilesPrivateCopyIsWrittenByTheStartAndNotAgainAtTheFirstSample)
{
    StartProgram(ThreeSteps());
    const std::string copy = CChannelDataRecorder::StepFile(*chl).GetTempCopyPath();
    const std::string image = ReadWholeFile(CStepFile::StepFilePath(unit->GetUnitPath(), 0, 0));
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(image, ReadWholeFile(copy));
    std::filesystem::remove(copy);
    Advance(1);
    Sample();
    Sample();
    EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST_F(ChannelDataRecorderTest, AStartWhoseFilesCannotAllBeWrittenSendsNothingAndLeavesNothing)
{
    CEventLog::Instance().LoadMessageTable();
    const std::string refused = "COM3 第001单元通道1创建VQA文件失败，通道将被停止";
    const std::string notSaved = "COM3 第001单元通道1 状态文件无法保存，通道未启动";
    const std::string stepPath = CStepFile::StepFilePath(unit->GetUnitPath(), 0, 0);
    const std::string bakPath = CChannelDataRecorder::BakPath(*chl);
    const std::string stepCopy = CChannelDataRecorder::StepFile(*chl).GetTempCopyPath();
    enum EBlocked { kNameFile, kStepFile, kDataFile, kBackup, kFullDisk, kStatusFile };
    for (const EBlocked blocked : {kNameFile, kStepFile, kDataFile, kBackup, kFullDisk, kStatusFile}) {
        SCOPED_TRACE("case " + std::to_string(blocked));
        Advance(10);
        const std::tm t = Clock::LocalNow();
        char name[64];
        std::snprintf(name, sizeof(name), "%04d%02d%02d_%02d%02d%02d_01_1.vqa", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        const std::string dataPath = unit->GetDataFolder() + name;
        // A folder where the file belongs: it cannot be written.
        std::vector<std::string> blockers;
        if (blocked == kNameFile) blockers = {unit->GetNameFilePath()};
        if (blocked == kStepFile) blockers = {stepPath};
        if (blocked == kDataFile) blockers = {dataPath};
        if (blocked == kBackup) blockers = {bakPath};
        // Both copies of the unit's status: a restart could not resume it.
        if (blocked == kStatusFile)
            for (const bool copyA : {true, false})
                blockers.push_back(CUnitStatusFile::FileName(unit->GetUnitPath(), "/sys/", 0, copyA));
        for (const std::string& blocker : blockers) AppPaths::MakeFolders(blocker);
        ScopedAlerts alerts;
        ScopedEvents events;
        st_Start s = start;
        s.nChlMask = 1;
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        if (blocked == kFullDisk) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 1000;
            ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
        }
        unit->StartChannels(ThreeSteps(), protect, record, s, L"", "0");
        ::setrlimit(RLIMIT_FSIZE, &saved);

        CRecordingLink quiet;
        EXPECT_FALSE(chl->IsStartRequested());
        EXPECT_FALSE(unit->ChannelCanStartup(quiet, 0, 0));
        EXPECT_TRUE(quiet.frames.empty());
        // The operator is told what failed: the files, or the unit's status.
        const bool statusFailed = blocked == kStatusFile;
        const std::string& told = statusFailed ? notSaved : refused;
        EXPECT_EQ(1, alerts.Count(told)) << ::testing::PrintToString(alerts.Texts());
        EXPECT_EQ(std::vector<std::string>{told}, events.TextsOf(statusFailed ? evStatusNotSaved : evCreateVqaFail));
        EXPECT_TRUE(events.TextsOf(statusFailed ? evCreateVqaFail : evStatusNotSaved).empty());
        // Nothing made for the test stays, and the unit names no file for it.
        for (const std::string& path : {dataPath, stepPath, stepCopy, bakPath}) {
            if (std::find(blockers.begin(), blockers.end(), path) == blockers.end()) {
                EXPECT_FALSE(std::filesystem::exists(path)) << path;
            }
        }
        EXPECT_EQ("", unit->GetDataFileName(0).GetFileName());
        if (blocked != kNameFile && std::filesystem::exists(unit->GetNameFilePath())) {
            CUnitCtrl reread(3, UnitReply(), unit->GetUnitPath(), &now);
            ASSERT_TRUE(reread.LoadUnitDataFileName());
            EXPECT_EQ("", reread.GetDataFileName(0).GetFileName());
        }
        for (const std::string& blocker : blockers) std::filesystem::remove(blocker);
    }
}

TEST_F(ChannelDataRecorderTest, AFullDiskWhileRecordingIsToldOnceUntilSpaceCameBack)
{
    CEventLog::Instance().LoadMessageTable();
    ScopedAlerts alerts;
    ScopedEvents events;
    StartProgram(ThreeSteps());
    Advance(1);
    Sample();
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, SIG_IGN);
    // No record fits any more; the status files still do.
    auto fillDisk = [&] {
        rlimit full = saved;
        full.rlim_cur = Data().size();
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &full));
    };
    fillDisk();
    TickFor(90); // three records lost
    ::setrlimit(RLIMIT_FSIZE, &saved);
    const size_t kept = Data().size();
    TickFor(30); // space again: the record is written
    EXPECT_EQ(kept + 59, Data().size());
    fillDisk();
    TickFor(60); // two more lost
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(2, alerts.Count("Disk is Full Error, please delete some files!"))
        << ::testing::PrintToString(alerts.Texts());
    EXPECT_EQ(std::vector<std::string>(2, "COM3 第001单元通道1 磁盘已满，记录丢失"), events.TextsOf(evDiskFull));
    EXPECT_EQ(Data(), Bak());
}

// A channel that is not being started, held by another thread until the
// start has returned (with no time limit of its own, as a slow database
// statement or a stalled flush may hold it): the start of another channel of
// the unit goes on at once, and the unit's status on disk holds that start
// beside the held channel's record of its last save.
TEST_F(ChannelDataRecorderTest, AStartGoesOnWhileAnotherChannelOfTheUnitIsHeld)
{
    CEventLog::Instance().LoadMessageTable();
    // Channel 3 runs a test: its record is in the unit's status.
    st_Start third = start;
    third.nChlMask = 0x08;
    u8 started = 0;
    unit->StartChannels(ThreeSteps(), protect, record, third, L"", "0", &started);
    ASSERT_EQ(0x08, started);
    ASSERT_TRUE(unit->ChannelCanStartup(link, 0, 3));
    unit->OnStepAck(3);
    CChannel& held = *unit->GetChannel(3);

    for (const bool writer : {false, true}) {
        SCOPED_TRACE(writer ? "status writer" : "saved by the caller");
        if (writer) {
            ASSERT_TRUE(recorder.EnableStatusWriter());
        }
        const int k = writer ? 1 : 0;
        Advance(10);
        ScopedAlerts alerts;
        ScopedEvents events;

        std::optional<u8> startedNow;
        {
            CHoldingThread holder(held.Lock());
            st_Start one = start;
            one.nChlMask = static_cast<u8>(1u << k);
            auto startOne = [&] {
                u8 made = 0;
                unit->StartChannels(ThreeSteps(), protect, record, one, L"", "0", &made);
                startedNow = made;
            };
            EXPECT_TRUE(ReturnsWithin(20s, startOne, [&] { holder.Release(); }))
                << "the start waits for a channel it does not start";
        }
        ASSERT_TRUE(startedNow.has_value());
        EXPECT_EQ(1u << k, *startedNow);
        EXPECT_TRUE(alerts.Texts().empty()) << ::testing::PrintToString(alerts.Texts());
        st_ChlStatus records[CUnitStatusFile::kRecords];
        CUnitStatusFile file;
        ASSERT_TRUE(file.Load(0, unit->GetUnitPath(), "/sys/", records, CUnitStatusFile::kRecords));
        EXPECT_TRUE(records[k].bStartRequest);
        EXPECT_TRUE(records[3].bStartRequest);
        EXPECT_TRUE(records[3].bRunning);
        CRecordingLink sent;
        EXPECT_TRUE(unit->ChannelCanStartup(sent, 0, k));
        EXPECT_EQ(1u, sent.frames.size());
    }
}

// A file's last record changed, with a sound CRC.
std::string LastRecordChanged(const std::string& file, void (*change)(st_VqaData& record))
{
    st_VqaData record;
    std::memcpy(&record, file.data() + file.size() - sizeof(record), sizeof(record));
    change(record);
    StampRecordCrc(&record, sizeof(record), offsetof(st_VqaData, nCrc));
    return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

std::string NextRecord(const std::string& file)
{
    return LastRecordChanged(file, [](st_VqaData& r) { ++r.nRecordIndex; });
}

// A channel that reopens its files after a restart finds its backup as a
// crash or an older test left it. Afterwards the backup is the data file's
// mirror again: the records appended go to both alike, and a later tear of
// the data file is repaired from the backup.
TEST_F(ChannelDataRecorderTest, ARestartMakesTheBackupTheDataFilesMirrorAgain)
{
    const struct {
        const char* name;
        std::string (*backup)(const std::string& data);
        // The data file takes the backup's records beyond its own.
        bool lengthened;
    } cases[] = {
        {"equal", [](const std::string& d) { return d; }, false},
        {"a sound prefix", [](const std::string& d) { return d.substr(0, d.size() - 59); }, false},
        {"only the header", [](const std::string& d) { return d.substr(0, 2389); }, false},
        {"a torn last record", [](const std::string& d) { return d.substr(0, d.size() - 30); }, false},
        {"a torn record beyond the data file's",
         [](const std::string& d) { return d + NextRecord(d).substr(0, 30); }, false},
        {"another test",
         [](const std::string& d) {
             std::string other = d;
             other[Vqa::kTestInfoOffset + offsetof(st_TestInfo, szStartTime) + 3] ^= 1;
             return other;
         },
         false},
        {"a record of its own",
         [](const std::string& d) {
             return d.substr(0, d.size() - 59) + LastRecordChanged(d, [](st_VqaData& r) { r.nVoltage += 7; });
         },
         false},
        {"a sound record more", [](const std::string& d) { return d + NextRecord(d); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Advance(10);
        StartProgram(ThreeSteps());
        for (int i = 0; i < 3; ++i) {
            Advance(1);
            Sample();
            TickFor(30);
        }
        const std::string data = Data();
        ASSERT_EQ(data, Bak());
        ASSERT_GE(data.size(), 2389u + 3 * 59);
        const std::string bakPath = CChannelDataRecorder::BakPath(*chl);
        const std::string backup = c.backup(data);
        WriteWholeFile(bakPath, backup);

        chl->ReStart(unit->GetUnitPath(), dataPath, unit->GetDataFileName(0).GetStartTime());
        ASSERT_TRUE(chl->IsStartRequested());
        const std::string kept = c.lengthened ? backup : data;
        EXPECT_EQ(kept, Data().substr(0, kept.size()));
        EXPECT_EQ(Data(), Bak());
        chl->Stop(true);
        unit->OnStopAck(0);
        EXPECT_EQ(Data(), Bak());

        // The data file's last record torn by a crash: the backup gives it back.
        const std::string whole = Data();
        WriteWholeFile(dataPath, whole.substr(0, whole.size() - 20));
        EXPECT_TRUE(CVqaResumeCheck::Prepare(dataPath, bakPath, "test"));
        EXPECT_EQ(whole, Data());
    }
}

TEST_F(ChannelDataRecorderTest, AStartNeverWritesAHeaderOverAnExistingFile)
{
    ASSERT_TRUE(unit->MakeDataFileName(0));
    const std::string path = unit->GetDataFileName(0).GetFileName();
    AppPaths::MakeFolders(path.substr(0, path.rfind('/')));
    WriteWholeFile(path, "records of another test");
    ASSERT_TRUE(chl->Clone(ThreeSteps(), protect, record, start));
    chl->Start(unit->GetUnitPath(), path, "2024.03.05 10:00:00", L"", "0");

    EXPECT_FALSE(chl->IsStartRequested());
    EXPECT_EQ("records of another test", ReadWholeFile(path));

    // Whoever asks for the header, the file keeps what it holds.
    CFileVqa8 file;
    ASSERT_TRUE(file.Open(path.c_str(), OPEN_ALWAYS));
    EXPECT_FALSE(recorder.WriteVqaHead(*chl, "2024.03.05 10:00:00", &file, ""));
    EXPECT_EQ("records of another test", ReadWholeFile(path));
    EXPECT_NE(std::string::npos, DebugLog().find("the file holds 23 bytes, no header written over them!"));
}

// A file of the line's folders that was replaced by a symbolic link to a
// file elsewhere: whatever the station does with it, the file linked to
// keeps its bytes, and the link is logged.
enum class ELinked { DataFileAtStart, BackupAtStart, DataFileAtRestart, BackupAtRestart, BackupCopyAtRestart,
                     StatusFile };

struct SLinkCase {
    const char* name;
    ELinked linked;
};

void PrintTo(const SLinkCase& c, std::ostream* os) { *os << c.name; }

class LineFolderLinkTest : public ChannelDataRecorderTest, public testing::WithParamInterface<SLinkCase> {
protected:
    std::string Victim() const { return BakFolder() + "/elsewhere.vqa"; }
    void LinkToVictim(const std::string& path, const std::string& bytes)
    {
        WriteWholeFile(Victim(), bytes);
        AppPaths::MakeFolders(path.substr(0, path.rfind('/')));
        ::unlink(path.c_str());
        ASSERT_EQ(0, ::symlink(Victim().c_str(), path.c_str()));
    }
    // A start as the unit makes it, with the data file named beforehand.
    void StartNamed()
    {
        ASSERT_TRUE(chl->Clone(ThreeSteps(), protect, record, start));
        chl->Start(unit->GetUnitPath(), dataPath, unit->GetDataFileName(0).GetStartTime(), L"", "0");
    }
    // The program goes down after a record and comes back.
    void Restart()
    {
        chl->ReStart(unit->GetUnitPath(), dataPath, unit->GetDataFileName(0).GetStartTime());
        chl->Stop(true); // an event record into whatever files are open
        TickFor(1);
    }
};

TEST_P(LineFolderLinkTest, IsNeverFollowed)
{
    const std::string bakPath = CChannelDataRecorder::BakPath(*chl);
    std::string victim = "a file outside the line's folders";
    switch (GetParam().linked) {
    case ELinked::DataFileAtStart:
        ASSERT_TRUE(unit->MakeDataFileName(0));
        dataPath = unit->GetDataFileName(0).GetFileName();
        victim = ""; // an empty file would take the header
        LinkToVictim(dataPath, victim);
        StartNamed();
        EXPECT_FALSE(chl->IsStartRequested());
        break;
    case ELinked::BackupAtStart:
        ASSERT_TRUE(unit->MakeDataFileName(0));
        dataPath = unit->GetDataFileName(0).GetFileName();
        LinkToVictim(bakPath, victim);
        StartNamed();
        EXPECT_FALSE(chl->IsStartRequested());
        break;
    case ELinked::DataFileAtRestart:
    case ELinked::BackupAtRestart:
    case ELinked::BackupCopyAtRestart: {
        StartProgram(ThreeSteps());
        Advance(1);
        Sample();
        TickFor(1);
        const ELinked linked = GetParam().linked;
        // Another test's sound file, which records appended would spoil.
        victim = linked == ELinked::BackupAtRestart ? Bak() : Data();
        if (linked == ELinked::DataFileAtRestart) LinkToVictim(dataPath, victim);
        if (linked == ELinked::BackupAtRestart) LinkToVictim(bakPath, victim);
        if (linked == ELinked::BackupCopyAtRestart) {
            WriteWholeFile(bakPath, ""); // copied again from the data file
            LinkToVictim(bakPath + ".part", victim);
        }
        Restart();
        break;
    }
    case ELinked::StatusFile:
        LinkToVictim(unit->GetUnitPath() + "/sys/status/001A.sta", victim);
        ASSERT_TRUE(unit->MakeDataFileName(0));
        dataPath = unit->GetDataFileName(0).GetFileName();
        StartNamed();
        // A start whose status cannot be saved does not happen.
        EXPECT_FALSE(chl->IsStartRequested());
        unit->SaveStatus();
        break;
    }
    recorder.WaitForCopies();
    EXPECT_EQ(victim, ReadWholeFile(Victim()));
    EXPECT_NE(std::string::npos, DebugLog().find("is a symbolic link, not opened!")) << DebugLog();
}

INSTANTIATE_TEST_SUITE_P(Links, LineFolderLinkTest,
                         testing::Values(SLinkCase{"DataFileAtStart", ELinked::DataFileAtStart},
                                         SLinkCase{"BackupAtStart", ELinked::BackupAtStart},
                                         SLinkCase{"DataFileAtRestart", ELinked::DataFileAtRestart},
                                         SLinkCase{"BackupAtRestart", ELinked::BackupAtRestart},
                                         SLinkCase{"BackupCopyAtRestart", ELinked::BackupCopyAtRestart},
                                         SLinkCase{"StatusFile", ELinked::StatusFile}),
                         [](const testing::TestParamInfo<SLinkCase>& info) { return std::string(info.param.name); });

TEST_F(ChannelDataRecorderTest, FilesAreFlushedOnTheirIntervalsAndAfterAStepCommand)
{
    StartProgram(ThreeSteps());
    TickFor(1);
    EXPECT_EQ(1u, recorder.GetTimedFlushCount(*chl, false));
    EXPECT_EQ(1u, recorder.GetTimedFlushCount(*chl, true));
    TickFor(120);
    EXPECT_EQ(1u, recorder.GetTimedFlushCount(*chl, false)); // 120 s is not more than 120 s
    TickFor(1);
    EXPECT_EQ(2u, recorder.GetTimedFlushCount(*chl, false));
    TickFor(59);
    EXPECT_EQ(1u, recorder.GetTimedFlushCount(*chl, true));
    TickFor(1);
    EXPECT_EQ(2u, recorder.GetTimedFlushCount(*chl, true));

    unit->OnStepAck(0);
    TickFor(1);
    EXPECT_EQ(3u, recorder.GetTimedFlushCount(*chl, false));
    EXPECT_EQ(3u, recorder.GetTimedFlushCount(*chl, true));
}

TEST_F(ChannelDataRecorderTest, TimedCopiesFallDueOnTheirInterval)
{
    const struct {
        u32 minutes;
        int dueAfter; // seconds after the start
    } cases[] = {{1, 60}, {0, 30 * 60}}; // 0 counts as the default of 30 minutes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutes);
        TempDir folder;
        start.bBakTimer = 1;
        start.nBakInterval = c.minutes;
        start.SetBakDir(folder.Path());
        StartProgram(ThreeSteps());
        Advance(1);
        Sample();
        TickFor(c.dueAfter - 2);
        recorder.WaitForCopies();
        EXPECT_TRUE(FolderEntries(folder.Path()).empty());
        TickFor(1);
        recorder.WaitForCopies();
        const std::string name = chl->GetVqaFileName().substr(chl->GetVqaFileName().rfind('/') + 1);
        EXPECT_EQ(std::set<std::string>{name}, FolderEntries(folder.Path()));
        EXPECT_EQ(Data(), ReadWholeFile(folder / name));
        chl->Stop(false);
        unit->OnStopAck(0);
        Advance(1);
    }
}

// The timed copies follow the clock alone: neither the record conditions nor
// a gap in the samples hold them back.
TEST_F(ChannelDataRecorderTest, TimedCopiesGoOnWhateverTheRecordsDo)
{
    for (const u32 interval : {0u, 1u, 10u}) {
        for (const bool gap : {false, true}) {
            SCOPED_TRACE(std::to_string(interval) + (gap ? " s, failed sample" : " s"));
            TempDir folder;
            record = st_Record();
            record.bTimeOn = interval != 0;
            record.nTime = interval;
            start.bBakTimer = 1;
            start.nBakInterval = 1;
            start.bBakAddTime = 1; // every copy gets a name of its own
            start.SetBakDir(folder.Path());
            StartProgram(ThreeSteps());
            for (int s = 1; s <= 200; ++s) {
                Advance(1);
                if (s % 3 == 1) {
                    Sample();
                    chl->NextStep(link, 0, 0);
                }
                if (gap && s == 30) chl->SampleCommError();
                unit->OnTick(true);
            }
            recorder.WaitForCopies();
            EXPECT_EQ(3u, FolderEntries(folder.Path()).size()); // at 60, 120 and 180 s
            chl->Stop(false);
            unit->OnStopAck(0);
            Advance(1);
        }
    }
}

TEST_F(ChannelDataRecorderTest, ASecondCopyReplacesTheFirstOrGetsTheTime)
{
    for (u8 addTime : {0, 1}) {
        SCOPED_TRACE(addTime);
        TempDir folder;
        start.bBakTimer = 1;
        start.nBakInterval = 1;
        start.bBakAddTime = addTime;
        start.SetBakDir(folder.Path() + "/");
        StartProgram(ThreeSteps());
        Advance(1);
        Sample();
        TickFor(119);
        recorder.WaitForCopies();
        const std::string name = chl->GetVqaFileName().substr(chl->GetVqaFileName().rfind('/') + 1);
        const std::tm t = Clock::LocalNow();
        char stamped[64];
        std::snprintf(stamped, sizeof(stamped), "_%04d%02d%02d_%02d%02d%02d.vqa", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        std::set<std::string> expected{name};
        if (addTime) expected.insert(name.substr(0, name.size() - 4) + stamped);
        EXPECT_EQ(expected, FolderEntries(folder.Path()));
        EXPECT_EQ(Data(), ReadWholeFile(folder / (addTime ? *expected.rbegin() : name)));
        chl->Stop(false);
        unit->OnStopAck(0);
        Advance(1);
    }
}

TEST_F(ChannelDataRecorderTest, ACopyHoldsTheRecordsWrittenWhenItWasAskedFor)
{
    start.SetBakDir(BakFolder());
    StartProgram(ThreeSteps());
    Advance(1);
    Sample();
    const std::string before = Data();
    recorder.CopyVqaToBakDir(*chl);
    chl->Stop(true); // appended while the copy may still run
    recorder.WaitForCopies();
    const std::string name = chl->GetVqaFileName().substr(chl->GetVqaFileName().rfind('/') + 1);
    EXPECT_EQ(before, ReadWholeFile(BakFolder() + "/" + name));
    EXPECT_NE(before, Data());
}

TEST_F(ChannelDataRecorderTest, BackupFolderTargetNames)
{
    const struct {
        const char* folder;
        u8 defaultName;
        const char* name;
        const char* batch;
        const char* target;
    } cases[] = {
        {"/mnt/bak", 1, "", "", "/mnt/bak/20240305_100000_01_1.vqa"},
        {"/mnt/bak/", 1, "", "", "/mnt/bak/20240305_100000_01_1.vqa"},
        {"/mnt/bak", 0, "cellA", "", "/mnt/bak/cellA_0000_01_1.vqa"},
        {"/mnt/bak", 0, "cellA", "B7", "/mnt/bak/cellA_B7_01_1.vqa"},
        {"/mnt/bak", 0, "../x/cellA", "B/7", "/mnt/bak/.._x_cellA_B_7_01_1.vqa"}, // one name component
        {"", 1, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        start.SetBakDir(c.folder);
        start.bBakDefaultName = c.defaultName;
        start.SetBakFileName(c.name);
        start.SetBatchNo(c.batch);
        ASSERT_TRUE(chl->Clone(ThreeSteps(), protect, record, start));
        chl->SetVqaFileName("/station/_COM3/data/20240305_100000_01_1.vqa");
        EXPECT_EQ(c.target, CChannelDataRecorder::BakTargetPath(*chl));
    }
    EXPECT_EQ("/mnt/bak/x_20240305_100000.vqa", CChannelDataRecorder::TimeStampedPath("/mnt/bak/x.vqa"));
}

class ModifyVqaStepsTest : public ChannelDataRecorderTest {
protected:
    // A test with two data records and the start event in its files.
    void RunSomeRecords()
    {
        StartProgram(ThreeSteps());
        Advance(1);
        Sample();
        TickFor(29);
        oldPath = chl->GetVqaFileName();
        oldData = Data();
        ASSERT_EQ(2389u + 3 * 59u, oldData.size());
        ASSERT_EQ(oldData, Bak());
        Advance(5);
    }
    // The changed program: one more step.
    CStepList FourSteps()
    {
        CStepList steps = ThreeSteps();
        st_Step rest = RestStep(5);
        rest.nStepNo = 4;
        steps.Add(rest);
        return steps;
    }

    std::string oldPath;
    std::string oldData;
};

TEST_F(ModifyVqaStepsTest, TheTestMovesIntoANewFileWithTheNewHeaderAndAllRecords)
{
    RunSomeRecords();
    ASSERT_TRUE(chl->Clone(FourSteps(), protect, record, start));
    ASSERT_TRUE(recorder.ModifyVqaSteps(*chl));

    const std::string path = chl->GetVqaFileName();
    EXPECT_NE(oldPath, path);
    EXPECT_EQ(path, unit->GetDataFileName(0).GetFileName());
    EXPECT_TRUE(FileExists(unit->GetNameFilePath()));
    EXPECT_EQ(oldData, ReadWholeFile(oldPath)); // the old file stays as it was

    const std::string file = Data();
    EXPECT_EQ(5u * 22u, U32At(file, 52));
    EXPECT_EQ(2301u + 5u * 22u, U32At(file, 64));
    const std::string rest = CBytes().U8(5).U8(4).U32(300).U32(0).U32(0).U32(0).U32(0).Str();
    EXPECT_EQ(rest, file.substr(2301 + 4 * 22, 22));
    EXPECT_EQ(oldData.substr(2389), file.substr(2411)); // every record, byte for byte
    EXPECT_EQ(file, Bak());

    chl->Stop(true);
    EXPECT_EQ((std::vector<u32>{evStartOk, evUserStop}), EventCodes(Data()));
    EXPECT_EQ(Data(), Bak());
    EXPECT_EQ(oldData, ReadWholeFile(oldPath));
    EXPECT_NE(std::string::npos, DebugLog().find("CChannel::ModifyVqaSteps(Unit=1,ChlID=1,Count=3): Copy File is OK!"));
}

TEST_F(ModifyVqaStepsTest, AFailedRewriteKeepsTheOldFileWritten)
{
    for (const bool diskFull : {false, true}) {
        SCOPED_TRACE(diskFull ? "disk full" : "name taken");
        RunSomeRecords();
        const std::string folder = oldPath.substr(0, oldPath.rfind('/'));
        const std::tm t = Clock::LocalNow();
        char name[64];
        std::snprintf(name, sizeof(name), "%04d%02d%02d_%02d%02d%02d_01_1.vqa", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
        const std::string newPath = folder + "/" + name;
        CStepList steps = ThreeSteps();
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        if (diskFull) {
            // Room for the new header and table, not for the records after
            // them; the old files still take a record.
            for (u32 n = 4; n <= 18; ++n) {
                st_Step rest = RestStep(1);
                rest.nStepNo = n;
                steps.Add(rest);
            }
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit small = saved;
            small.rlim_cur = 2700;
            ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
        } else {
            WriteWholeFile(newPath, "someone else's file");
            steps = FourSteps();
        }
        const std::string entry = unit->GetDataFileName(0).GetFileName();
        ASSERT_TRUE(chl->Clone(steps, protect, record, start));

        EXPECT_FALSE(recorder.ModifyVqaSteps(*chl));
        EXPECT_EQ(oldPath, chl->GetVqaFileName());
        EXPECT_EQ(entry, unit->GetDataFileName(0).GetFileName());
        // A new file that could not be completed is gone; another's file stays.
        if (diskFull)
            EXPECT_FALSE(FileExists(newPath));
        else
            EXPECT_EQ("someone else's file", ReadWholeFile(newPath));
        chl->Stop(true);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(oldData.size() + 59, Data().size());
        EXPECT_EQ((std::vector<u32>{evStartOk, evUserStop}), EventCodes(Data()));
        EXPECT_EQ(Data(), Bak());
        unit->OnStopAck(0);
        Advance(1);
    }
}

TEST_F(ChannelDataRecorderTest, StepFileIsWrittenAtStartAndRestoredFromItsCopy)
{
    StartProgram(ThreeSteps());
    Advance(1);
    Sample(); // the first sample copies the step file to the state folder
    const std::string path = CStepFile::StepFilePath(unit->GetUnitPath(), 0, 0);
    std::string bytes = ReadWholeFile(path);
    ASSERT_FALSE(bytes.empty());
    bytes[bytes.size() - 1] ^= 0x55;
    WriteWholeFile(path, bytes);

    CStepList steps;
    st_Protect p;
    st_Record r;
    st_Start s;
    ASSERT_TRUE(recorder.ReadStepFile(*chl, steps, p, r, s));
    EXPECT_EQ(3u, steps.Count());
    EXPECT_EQ(4.25f, p.fVolUpper);
    EXPECT_EQ("B7", s.GetBatchNo());
}

TEST_F(ChannelDataRecorderTest, ReopenedFilesGoOnAndAHeaderlessBackupIsCopiedAgain)
{
    StartProgram(ThreeSteps());
    Advance(1);
    Sample();
    const std::string bakPath = CChannelDataRecorder::BakPath(*chl);
    {
        // A restarted program: another recorder finds the files of the test.
        CChannelDataRecorder restarted;
        WriteWholeFile(bakPath, "");
        unit->SetRecorder(&restarted);
        ASSERT_TRUE(restarted.ReopenDataFiles(*chl));
        EXPECT_EQ(Data(), Bak());
        chl->Stop(true);
        EXPECT_EQ((std::vector<u32>{evStartOk, evUserStop}), EventCodes(Data()));
        EXPECT_EQ(Data(), Bak());
        unit->SetRecorder(&recorder);
    }
}

} // namespace

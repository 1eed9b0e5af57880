// A channel's tests in database mode: the index row at the start, a row for
// every record of the data file before the record reaches the file, a
// statistics row per step with its 3.6 V and 3.4 V captures, and the files
// a channel holds open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "ChannelTestSupport.h"
#include "engine/Channel.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/ChannelSettings.h"
#include "engine/IUnitCommandLink.h"
#include "records/ADBMgr.h"
#include "records/AppPaths.h"
#include "records/ChlStatus.h"
#include "records/Clock.h"
#include "records/EventCode.h"
#include "records/EventLog.h"
#include "records/LogFile.h"
#include "tests/support/DbQuery.h"
#include "tests/support/ScopedNotices.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtcTime.h"

namespace {

constexpr i64 kT0 = 1709632800; // 2024-03-05 10:00:00 UTC

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The records of a data file as the file holds them now.
std::vector<st_VqaData> FileRecords(const std::string& path)
{
    const std::string bytes = ReadWholeFile(path);
    std::vector<st_VqaData> records;
    if (bytes.size() < Vqa::kHeadSize) return records;
    st_VqaHead head;
    std::memcpy(&head, bytes.data(), sizeof(head));
    for (size_t at = head.pairs[Vqa::kPairData].nOffset; at + sizeof(st_VqaData) <= bytes.size();
         at += sizeof(st_VqaData)) {
        st_VqaData r;
        std::memcpy(&r, bytes.data() + at, sizeof(r));
        records.push_back(r);
    }
    return records;
}

// The rows a data table should hold for the file's records: kind, index,
// step time, voltage in mV, absolute time and CRC.
DbRows ExpectedRows(const std::vector<st_VqaData>& records)
{
    DbRows rows;
    for (const st_VqaData& r : records) {
        const i32 voltage = r.nVoltage;
        rows.push_back({std::to_string(r.byKind), std::to_string(r.nRecordIndex), std::to_string(r.nStepTime),
                        std::to_string(voltage / 10) + "." + std::to_string(voltage % 10), std::to_string(r.nTime),
                        std::to_string(r.nCrc)});
    }
    return rows;
}

DbRows TableRows(const std::string& db, const std::string& table)
{
    return DbQuery(db, "select F_Kind, F_Index, F_StepTime, printf('%.1f', F_Voltage), F_AbsTime, F_Crc from \"" +
                           table + "\" order by F_ID");
}

// A channel of a unit at address 0 on COM3 with a 1000 mA range (current
// multiplier 10) and a 7 V range, so that a voltage code of 8064 is 3.5 V
// exactly; no unit object, the real file and database side.
class ChannelDatabaseTest : public testing::Test {
protected:
    void SetUp() override
    {
        AppPaths::SetAppFolder(m_app.Path());
        AppPaths::SetStateFolder(m_state.Path());
        record.bTimeOn = 1;
        record.nTime = 10;
        start.SetBatchNo("B7");
    }
    void TearDown() override
    {
        chl.reset();
        AppPaths::SetAppFolder(m_savedApp);
        AppPaths::SetStateFolder(m_savedState);
    }

    void Make(bool dbMode)
    {
        WriteWholeFile(m_app / "ZorControl.ini",
                       std::string("[SYSTEM]\r\nACCESSDBMODE_SETTING=") + (dbMode ? "1" : "0") + "\r\n");
        chl = std::make_unique<CChannel>(3, 0, 0, 1000, 7, 0, &now, m_app.Path(), nullptr);
        chl->SetRecorder(&recorder);
    }

    void StartProgram(const CStepList& steps, const std::string& db, const std::string& data = "test.vqa")
    {
        ASSERT_TRUE(chl->Clone(steps, protect, record, start));
        chl->Start(m_app.Path(), m_app / data, "2024.03.05 10:00:00", Wide(db), "0");
        ASSERT_TRUE(chl->IsStartRequested());
        ASSERT_TRUE(chl->CanStartup(link, 0, 0));
        chl->OnStepAck();
    }

    void Advance(int seconds)
    {
        now += static_cast<u64>(seconds);
        clock.Advance(std::chrono::seconds(seconds));
    }

    // A sample (current and voltage codes on the full scale of 16128), then
    // the step engine; true when a step ended.
    bool Sample(i32 curCode, i32 volCode)
    {
        const i32 cur2 = 0;
        chl->UpdateSample(0, 0x80, 0, &curCode, &volCode, &cur2);
        return chl->NextStep(link, 0, 0);
    }

    // Acknowledges the step command the channel sent last.
    void Ack() { chl->OnStepAck(); }

    // Samples every 10 s until the working step ends (at most ten samples).
    bool SampleUntilTheStepEnds(i32 curCode)
    {
        for (int i = 0; i < 10; ++i) {
            const bool ended = Sample(curCode, 8064);
            Advance(10);
            chl->OnTimer();
            if (ended) return true;
        }
        return false;
    }

    std::string Db(const std::string& name) const { return m_app / name; }
    std::string DataPath() const { return chl->GetVqaFileName(); }

    // The station killed and started again on the same files: a new
    // recorder and channel put `saved` back and take the test up, as the
    // start-up recovery does.
    void Restart(const st_ChlStatus& saved, const std::string& db, const std::string& data,
                 const std::string& startTime)
    {
        chl.reset();
        m_restarted.push_back(std::make_unique<CChannelDataRecorder>());
        chl = std::make_unique<CChannel>(3, 0, 0, 1000, 7, 0, &now, m_app.Path(), nullptr);
        chl->SetRecorder(m_restarted.back().get());
        chl->RestoreStatus(saved);
        chl->SetDbPath(Wide(db));
        chl->ReStart(m_app.Path(), data, startTime);
    }

    // The station killed now and started again; the restarted test runs to
    // its end.
    void KillAndRunToTheEnd(const std::string& db)
    {
        st_ChlStatus saved;
        ASSERT_TRUE(chl->TryFillStatus(saved));
        Restart(saved, db, DataPath(), "2024.03.05 10:00:00");
        ASSERT_TRUE(chl->CanStartup(link, 0, 0));
        Ack();
        RunToTheEnd();
    }

    // Samples and acknowledges each new step until the End step.
    void RunToTheEnd()
    {
        for (int i = 0; i < 40 && !chl->IsFinished(); ++i) {
            if (Sample(8064, 8064) && !chl->IsFinished()) Ack();
            Advance(10);
            chl->OnTimer();
        }
        ASSERT_TRUE(chl->IsFinished());
    }

    u64 now = kT0;
    CManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(kT0))};
    ScopedClock scopedClock{clock};
    CChannelDataRecorder recorder;
    CRecordingLink link;
    std::vector<std::unique_ptr<CChannelDataRecorder>> m_restarted;
    std::unique_ptr<CChannel> chl;
    st_Protect protect;
    st_Record record;
    st_Start start;

private:
    TempDir m_app;
    TempDir m_state;
    std::string m_savedApp = AppPaths::AppFolder();
    std::string m_savedState = AppPaths::StateFolder();

protected:
    ScopedDebugLog debugLog{m_app.Path()};
};

// 3.55 V, 3.59 V, 3.602 V, 3.61 V on a 7 V range.
constexpr i32 k355 = 8179, k359 = 8271, k3602 = 8299, k361 = 8317;

} // namespace

TEST_F(ChannelDatabaseTest, EveryRecordOfTheDataFileHasItsRowAndEachStepItsStatistics)
{
    Make(true);
    const std::string db = Db("run.vqb");
    // Charge 500 mA for 1 minute, then rest 1 minute.
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), RestStep(1)}), db);
    const i32 current = 8064; // 500 mA
    const i32 volts[] = {k355, k359, k3602, k361, k361, k361};
    bool ended = false;
    for (i32 v : volts) {
        ASSERT_FALSE(ended);
        ended = Sample(current, v);
        Advance(10);
        chl->OnTimer();
    }
    ASSERT_TRUE(Sample(current, k361));
    Ack();
    for (int i = 0; i < 6; ++i) {
        ASSERT_FALSE(Sample(0, 8064));
        Advance(10);
        chl->OnTimer();
    }
    ASSERT_TRUE(Sample(0, 8064));

    const std::vector<st_VqaData> records = FileRecords(DataPath());
    ASSERT_GE(records.size(), 8u);
    EXPECT_EQ(ExpectedRows(records), TableRows(db, "3_1_1"));

    const DbRows index = DbQuery(db, "select F_DevName, F_UnitName, F_ChannelNo, F_BatchNo from HV_IndexFile");
    EXPECT_EQ((DbRows{{"3", "1", "1", "B7"}}), index);
    const DbRows steps =
        DbQuery(db, "select F_StepCount, F_StepNo, F_StepType, printf('%.1f', F_StartCurr), F_Time36, F_Time, "
                    "F_Cap36 > 0, F_Cap > F_Cap36 from HV_StaticFile order by F_ID");
    // The capture is the 3.602 V sample, taken 20 s into the step.
    ASSERT_EQ(2u, steps.size());
    EXPECT_EQ((std::vector<std::string>{"1", "1", "1", "500.0", "20", "60", "1", "1"}), steps[0]);
    EXPECT_EQ((std::vector<std::string>{"2", "2", "4", "0.0", "0", "60", "0", "0"}), steps[1]);
}

// However a step's first sample comes (at once, after failed samples, after
// the unit closed the channel or the operator stopped it), the step gets its
// record at step time 0 and its statistics row, which its end completes.
TEST_F(ChannelDatabaseTest, EveryStepThatRanHasItsStatisticsRow)
{
    const struct {
        const char* name;
        std::function<void()> beforeFirstSample;
    } cases[] = {
        {"no gap", [] {}},
        {"a failed sample",
         [this] {
             Advance(2);
             chl->SampleCommError();
         }},
        {"two failed samples",
         [this] {
             for (int i = 0; i < 2; ++i) {
                 Advance(1);
                 chl->SampleCommError();
             }
         }},
        {"channel closed by the unit",
         [this] {
             Advance(2);
             const i32 cur = 0, vol = 8064, cur2 = 0;
             chl->UpdateSample(0, 0x00, 0, &cur, &vol, &cur2);
             ASSERT_TRUE(chl->IsNeedResume());
             ASSERT_TRUE(chl->CanStartup(link, 0, 0));
             Ack();
         }},
        {"stopped and resumed by the operator",
         [this] {
             Advance(2);
             chl->Stop(true);
             ASSERT_TRUE(chl->CheckStopRequest(link, 0, 0));
             chl->OnStopAck();
             chl->Resume();
             ASSERT_TRUE(chl->CanStartup(link, 0, 0));
             Ack();
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chl.reset();
        Make(true);
        const std::string db = Db("steps" + std::to_string(++n) + ".vqb");
        StartProgram(MakeProgram({CcStep(1, 500, 0, 1), RestStep(1), TypeStep(ZorStep::stEnd)}), db,
                     "steps" + std::to_string(n) + ".vqa");
        ASSERT_TRUE(SampleUntilTheStepEnds(8064));
        Ack();
        c.beforeFirstSample();
        ASSERT_TRUE(SampleUntilTheStepEnds(0));
        EXPECT_EQ((DbRows{{"1", "1", "1", "1"}, {"2", "2", "4", "1"}}),
                  DbQuery(db, "select F_StepCount, F_StepNo, F_StepType, F_Time >= 60 from HV_StaticFile "
                              "order by F_ID"));
        int firstRecords = 0;
        for (const st_VqaData& r : FileRecords(DataPath())) {
            const u8 kind = r.byKind;
            const u32 stepTime = r.nStepTime;
            if (kind == Vqa::kDataRecord && stepTime == 0) ++firstRecords;
        }
        EXPECT_EQ(2, firstRecords);
    }
}

TEST_F(ChannelDatabaseTest, CaptureWindowsLeaveOutTheirBounds)
{
    Make(true);
    const std::string db = Db("run.vqb");
    // 3.5 V exactly is outside the 3.6 V window and inside the 3.4 V one.
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), RestStep(1)}), db);
    for (int i = 0; i < 6; ++i) {
        Sample(8064, 8064);
        Advance(10);
    }
    ASSERT_TRUE(Sample(8064, 8064));
    const DbRows step = DbQuery(db, "select F_Cap36, F_Time36, F_Time34 from HV_StaticFile where F_StepCount = 1");
    EXPECT_EQ((DbRows{{"0.0", "0", "0"}}), step);
    EXPECT_EQ(CChannel::kNoCapture, chl->GetCapture36().nBest);
    EXPECT_EQ(1000u, chl->GetCapture34().nBest);
}

TEST_F(ChannelDatabaseTest, DatabaseModeOffTouchesNoDatabaseFileButStillResetsTheCaptures)
{
    Make(false);
    const std::string db = Db("run.vqb");
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), RestStep(1)}), db);
    for (int i = 0; i < 8; ++i) {
        Sample(8064, k3602);
        Advance(10);
        chl->OnTimer();
    }
    EXPECT_FALSE(FileExists(db));
    EXPECT_FALSE(CADBMgr::Instance().IsOpen(Wide(db)));
    EXPECT_EQ(CChannel::kNoCapture, chl->GetCapture36().nBest);
    EXPECT_FALSE(FileRecords(DataPath()).empty());
}

// The station's own database file, to which another program added a trigger
// that never ends: the start is not held inside an insert; the test runs
// without the file, which keeps every byte.
TEST_F(ChannelDatabaseTest, OwnFileWithANeverEndingTriggerIsLeftAndTheTestRunsWithoutIt)
{
    Make(true);
    const std::string db = Db("run.vqb");
    ASSERT_TRUE(CADBMgr::Instance().OpenDB(Wide(db)));
    ASSERT_TRUE(CADBMgr::Instance().InsertIndexData(Wide(db), "3_1_1", 3, 1, 1, "B6", "", kT0));
    CADBMgr::Instance().CloseDB(Wide(db));
    ASSERT_EQ("", DbValue(db, kNeverEndingTrigger));
    const std::string before = ReadWholeFile(db);
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), RestStep(1)}), db);
    for (int i = 0; i < 3; ++i) {
        Sample(8064, k3602);
        Advance(10);
        chl->OnTimer();
    }
    EXPECT_FALSE(CADBMgr::Instance().IsOpen(Wide(db)));
    EXPECT_EQ(before, ReadWholeFile(db));
    EXPECT_GE(FileRecords(DataPath()).size(), 3u);
}

TEST_F(ChannelDatabaseTest, NewTestGivesUpThePreviousFileAndAFinishedTestGivesUpItsOwn)
{
    Make(true);
    const std::string first = Db("first.vqb");
    const std::string second = Db("second.vqb");
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), RestStep(1)}), first, "one.vqa");
    Sample(8064, 8064);
    EXPECT_TRUE(CADBMgr::Instance().IsOpen(Wide(first)));
    chl->Stop(true);
    ASSERT_TRUE(chl->CheckStopRequest(link, 0, 0));
    chl->OnStopAck();
    StartProgram(MakeProgram({CcStep(1, 500, 0, 1), TypeStep(ZorStep::stEnd)}), second, "two.vqa");
    EXPECT_FALSE(CADBMgr::Instance().IsOpen(Wide(first)));
    EXPECT_FALSE(FileExists(first + "-wal"));
    EXPECT_TRUE(CADBMgr::Instance().IsOpen(Wide(second)));
    // The start record is the new test's first row.
    EXPECT_EQ("255|1|8", DbValue(second, "select F_Kind || '|' || F_Index || '|' || F_StepTime from \"3_1_1\" "
                                         "order by F_ID limit 1"));
    // One step, then the End step: the test is finished and its file closed.
    Sample(8064, 8064);
    Advance(60);
    ASSERT_TRUE(Sample(8064, 8064));
    EXPECT_TRUE(chl->IsFinished());
    EXPECT_FALSE(CADBMgr::Instance().IsOpen(Wide(second)));
    EXPECT_FALSE(FileExists(second + "-wal"));
    EXPECT_NE("NULL", DbValue(second, "select F_EndDateTime from HV_IndexFile"));
    EXPECT_EQ(ExpectedRows(FileRecords(DataPath())), TableRows(second, "3_1_1"));

    // After a restart of the program the finished test leaves its file closed.
    st_ChlStatus saved;
    ASSERT_TRUE(chl->TryFillStatus(saved));
    CChannelDataRecorder restarted;
    CChannel again(3, 0, 0, 1000, 7, 0, &now, AppPaths::AppFolder(), nullptr);
    again.SetRecorder(&restarted);
    again.RestoreStatus(saved);
    again.SetDbPath(Wide(second));
    again.ReStart(AppPaths::AppFolder(), DataPath());
    EXPECT_FALSE(CADBMgr::Instance().IsOpen(Wide(second)));
}

// A crash between a record's row and its write to the data file leaves a row
// the file lacks; the restart drops it, so no record is in the table twice.
TEST_F(ChannelDatabaseTest, RestartDropsTheRowOfARecordTheDataFileNeverGot)
{
    Make(true);
    const std::string db = Db("run.vqb");
    StartProgram(MakeProgram({CcStep(1, 500, 0, 10)}), db);
    for (int i = 0; i < 3; ++i) {
        Sample(8064, 8064);
        Advance(10);
        chl->OnTimer();
    }
    std::vector<st_VqaData> records = FileRecords(DataPath());
    ASSERT_GE(records.size(), 3u);
    st_VqaData lost = records.back();
    lost.nRecordIndex += 1;
    lost.nStepTime += 10;
    ASSERT_TRUE(CADBMgr::Instance().InsertRecToDataTable(Wide(db), "3_1_1", 1, 1, &lost, 0, 10, 10));
    EXPECT_NE(ExpectedRows(records), TableRows(db, "3_1_1"));

    const std::string data = DataPath();
    CChannelDataRecorder restarted;
    auto again = std::make_unique<CChannel>(3, 0, 0, 1000, 7, 0, &now, AppPaths::AppFolder(), nullptr);
    again->SetRecorder(&restarted);
    st_ChlStatus saved;
    ASSERT_TRUE(chl->TryFillStatus(saved));
    again->RestoreStatus(saved);
    again->SetDbPath(Wide(db));
    again->SetDbTable("3_1_1");
    again->ReStart(AppPaths::AppFolder(), data);
    // The file's records, then the resume record, each once.
    const std::vector<st_VqaData> after = FileRecords(data);
    ASSERT_EQ(records.size() + 1, after.size());
    EXPECT_EQ(ExpectedRows(after), TableRows(db, "3_1_1"));
    again.reset();
}

namespace {

// The rows a release writes into the database before its start record
// reaches the data file: the index row, and the start record's row.
void WriteReleaseRows(const std::string& db, i64 time)
{
    st_VqaData r{};
    r.byKind = Vqa::kLogRecord;
    r.nRecordIndex = 1;
    r.nStepTime = evStartOk;
    r.nTime = time;
    CADBMgr& manager = CADBMgr::Instance();
    ASSERT_TRUE(manager.OpenDB(Wide(db)));
    {
        const CADBMgr::CTransaction transaction = manager.Begin(Wide(db));
        ASSERT_TRUE(manager.InsertIndexData(Wide(db), "3_1_1", 3, 1, 1, "B7", "", time));
        ASSERT_TRUE(manager.InsertRecToDataTable(Wide(db), "3_1_1", 1, 1, &r, 0, 10, 10));
    }
    manager.CloseDB(Wide(db));
}

// The start time text the name file holds for a start at `t`.
std::string StartTimeText(i64 t)
{
    const std::tm local = Clock::LocalTime(static_cast<std::time_t>(t));
    char text[80];
    std::snprintf(text, sizeof(text), "%04d.%02d.%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

} // namespace

// A start whose status save was on disk when a kill cut it is carried on by
// the restart with everything its release makes: the start record, the
// event "启动成功" and, in database mode, the index row and the data table,
// each once, wherever the kill fell in the release, also when the restart
// is killed as well.
TEST_F(ChannelDatabaseTest, AStartCutByAKillIsCarriedOnWithEverythingItsReleaseMakesOnce)
{
    enum class ECut { BeforeTheRelease, AfterTheDatabaseRows, AfterTheRelease };
    const struct {
        const char* name;
        ECut cut;
        bool dbMode;
    } cases[] = {
        {"file mode, cut before the release", ECut::BeforeTheRelease, false},
        {"file mode, cut after the release", ECut::AfterTheRelease, false},
        {"database mode, cut before the release", ECut::BeforeTheRelease, true},
        {"database mode, cut after the release's database rows", ECut::AfterTheDatabaseRows, true},
        {"database mode, cut after the release", ECut::AfterTheRelease, true},
    };
    const std::string startTime = StartTimeText(kT0);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chl.reset();
        Make(c.dbMode);
        ++n;
        const std::string db = Db("cut" + std::to_string(n) + ".vqb");
        const std::string data = Db("cut" + std::to_string(n) + ".vqa");
        const std::string eventsBefore = ReadWholeFile(CEventLog::Instance().TodayFileName());
        ASSERT_TRUE(chl->Clone(MakeProgram({CcStep(1, 500, 0, 1), TypeStep(ZorStep::stEnd)}), protect, record, start));
        ASSERT_TRUE(chl->PrepareStart(data, startTime, Wide(db), "0", st_ChlSettings::FromSettingsFile()));
        // The unit's status as the start saved it.
        st_ChlStatus saved;
        ASSERT_TRUE(chl->TryFillStatus(saved));
        if (c.cut == ECut::AfterTheDatabaseRows) WriteReleaseRows(db, kT0);
        if (c.cut == ECut::AfterTheRelease) chl->ReleaseStart();

        Restart(saved, db, data, startTime);
        ASSERT_TRUE(chl->TryFillStatus(saved));
        Restart(saved, db, data, startTime);
        ASSERT_TRUE(chl->IsStartRequested());
        ASSERT_TRUE(chl->CanStartup(link, 0, 0));
        Ack();
        RunToTheEnd();

        const std::vector<st_VqaData> records = FileRecords(data);
        ASSERT_FALSE(records.empty());
        int starts = 0;
        for (const st_VqaData& r : records) starts += r.byKind == Vqa::kLogRecord && r.nStepTime == evStartOk;
        EXPECT_EQ(1, starts);
        EXPECT_EQ(Vqa::kLogRecord, records[0].byKind);
        EXPECT_EQ(u32{evStartOk}, u32{records[0].nStepTime});
        const std::string events =
            ReadWholeFile(CEventLog::Instance().TodayFileName()).substr(eventsBefore.size());
        EXPECT_EQ(1, CountOf(events, "  00000008  ")) << events;
        if (!c.dbMode) {
            EXPECT_FALSE(FileExists(db));
            continue;
        }
        EXPECT_EQ((DbRows{{"3", "1", "1", "B7", "1"}}),
                  DbQuery(db, "select F_DevName, F_UnitName, F_ChannelNo, F_BatchNo, F_EndDateTime is not null "
                              "from HV_IndexFile"));
        EXPECT_EQ(ExpectedRows(records), TableRows(db, "3_1_1"));
        EXPECT_EQ((DbRows{{"1", "1"}}), DbQuery(db, "select F_StepCount, F_StepNo from HV_StaticFile"));
    }
}

// In the hour that repeats when daylight saving ends the name file's start
// time names two instants. A start cut by a kill there is still carried on
// with its index row and its start record's row once, and another test's
// start record just before it stays, also when the unit's status was saved
// without the start's instant (by an earlier station).
TEST_F(ChannelDatabaseTest, AStartCutInTheHourThatRepeatsWhenDaylightSavingEndsIsCarriedOnOnce)
{
    ScopedTimeZone zone("Europe/Berlin");
    if (!zone.Installed()) GTEST_SKIP() << "the time zone Europe/Berlin is not installed (package tzdata)";
    // 02:30 on 25 October 2026 in Berlin: 00:30 UTC in summer time, then
    // 01:30 UTC in standard time.
    const i64 first = std::chrono::system_clock::to_time_t(UtcTime(2026, 10, 25, 0, 30));
    const i64 second = first + 3600;
    const struct {
        const char* name;
        i64 start;
        i64 other; // another test's start record alone at the table's end; 0 for none
        bool releaseRows; // the kill came after the release's database rows
        bool statusKeepsStart = true;
    } cases[] = {
        {"the second 02:30, cut after the release's database rows", second, 0, true},
        {"the first 02:30, cut after the release's database rows", first, 0, true},
        {"the second 02:30 after another test's start at the first 02:50, cut before the release", second,
         first + 20 * 60, false},
        {"the second 02:30 after another test's start at the first 02:50, cut after the release's database rows",
         second, first + 20 * 60, true},
        {"status without the start, the second 02:30, cut after the release's database rows", second, 0, true,
         false},
        {"status without the start, the second 02:30 after another test's start at the first 02:50, cut before "
         "the release",
         second, first + 20 * 60, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chl.reset();
        Make(true);
        clock.Set(std::chrono::system_clock::from_time_t(c.start));
        now = static_cast<u64>(c.start);
        ++n;
        const std::string db = Db("dst" + std::to_string(n) + ".vqb");
        const std::string data = Db("dst" + std::to_string(n) + ".vqa");
        if (c.other) WriteReleaseRows(db, c.other);
        const DbRows otherRows = c.other ? TableRows(db, "3_1_1") : DbRows{};
        const std::string startTime = StartTimeText(c.start);
        ASSERT_EQ("2026.10.25 02:30:00", startTime);
        ASSERT_TRUE(chl->Clone(MakeProgram({CcStep(1, 500, 0, 1), TypeStep(ZorStep::stEnd)}), protect, record, start));
        ASSERT_TRUE(chl->PrepareStart(data, startTime, Wide(db), "0", st_ChlSettings::FromSettingsFile()));
        st_ChlStatus saved;
        ASSERT_TRUE(chl->TryFillStatus(saved));
        if (!c.statusKeepsStart) saved.nTestStart = 0;
        if (c.releaseRows) WriteReleaseRows(db, c.start);

        Advance(5);
        Restart(saved, db, data, startTime);
        const std::vector<st_VqaData> records = FileRecords(data);
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(u32{evStartOk}, u32{records[0].nStepTime});
        DbRows expected = otherRows;
        for (auto& row : ExpectedRows(records)) expected.push_back(row);
        EXPECT_EQ(expected, TableRows(db, "3_1_1"));
        EXPECT_EQ(c.other ? "2" : "1", DbValue(db, "select count(*) from HV_IndexFile"));
    }
}

namespace {

// A step's first record and statistics row as a kill may have left them:
// the rows made in one transaction before the record goes to the file.
void WriteFirstRecordRows(const std::string& db, u32 index, u32 stepNo, u32 stepCount)
{
    st_VqaData r{};
    r.byKind = Vqa::kDataRecord;
    r.nRecordIndex = index;
    r.byStep = static_cast<u8>(stepNo);
    r.nCycle = 1;
    r.nTime = kT0;
    CADBMgr& manager = CADBMgr::Instance();
    const CADBMgr::CTransaction transaction = manager.Begin(Wide(db));
    ASSERT_TRUE(manager.InsertRecToDataTable(Wide(db), "3_1_1", 1, 1, &r, 0, 10, 10));
    ASSERT_TRUE(manager.CreateRecToStaticTable(Wide(db), 3, 1, 1, 0, 1, stepNo, 1, stepCount, 3500, 500));
}

} // namespace

// A step whose first good sample comes only after a restart gets its record
// at step time 0 and, in database mode, its statistics row then; each step
// that ran has them once, wherever the kill fell around the step's first
// sample.
TEST_F(ChannelDatabaseTest, AStepWhoseFirstSampleComesAfterARestartGetsItsFirstRecordAndStatisticsRowOnce)
{
    enum class ECut { BeforeTheFirstSample, AfterTheDatabaseRows, AfterTheFirstRecord };
    const struct {
        const char* name;
        ECut cut;
    } cuts[] = {
        {"before the step's first sample", ECut::BeforeTheFirstSample},
        {"after the first record's database rows", ECut::AfterTheDatabaseRows},
        {"after the first record", ECut::AfterTheFirstRecord},
    };
    int n = 0;
    for (const bool dbMode : {false, true})
        for (const u32 cutStep : {1u, 2u})
            for (const auto& c : cuts) {
                if (c.cut == ECut::AfterTheDatabaseRows && !dbMode) continue;
                SCOPED_TRACE(std::string(dbMode ? "database mode, " : "file mode, ") + "step " +
                             std::to_string(cutStep) + ", cut " + c.name);
                chl.reset();
                Make(dbMode);
                ++n;
                const std::string db = Db("step" + std::to_string(n) + ".vqb");
                const std::string data = "step" + std::to_string(n) + ".vqa";
                StartProgram(MakeProgram({CcStep(1, 500, 0, 1), RestStep(1), TypeStep(ZorStep::stEnd)}), db, data);
                if (cutStep == 2) {
                    ASSERT_TRUE(SampleUntilTheStepEnds(8064));
                    Ack();
                }
                if (c.cut == ECut::AfterTheDatabaseRows)
                    WriteFirstRecordRows(db, chl->GetRecordIndex(), cutStep, cutStep);
                if (c.cut == ECut::AfterTheFirstRecord) Sample(8064, 8064);
                const std::string path = DataPath();
                KillAndRunToTheEnd(db);

                std::map<u32, int> firstRecords;
                const std::vector<st_VqaData> records = FileRecords(path);
                for (const st_VqaData& r : records)
                    if (r.byKind == Vqa::kDataRecord && r.nStepTime == 0) ++firstRecords[r.byStep];
                EXPECT_EQ((std::map<u32, int>{{1, 1}, {2, 1}}), firstRecords);
                if (!dbMode) continue;
                EXPECT_EQ((DbRows{{"1", "1"}, {"2", "2"}}),
                          DbQuery(db, "select F_StepCount, F_StepNo from HV_StaticFile order by F_ID"));
                EXPECT_EQ(ExpectedRows(records), TableRows(db, "3_1_1"));
            }
}

// Two lines, each on its own thread, write their channels' tests into one
// database file at once: every record of both data files has its row.
TEST(ChannelDatabaseThreadsTest, TwoLinesWritingOneFileFromTwoThreadsKeepEveryRow)
{
    TempDir app;
    TempDir state;
    const std::string savedApp = AppPaths::AppFolder();
    const std::string savedState = AppPaths::StateFolder();
    AppPaths::SetAppFolder(app.Path());
    AppPaths::SetStateFolder(state.Path());
    WriteWholeFile(app / "ZorControl.ini", "[SYSTEM]\r\nACCESSDBMODE_SETTING=1\r\n");
    const std::string db = app / "shared.vqb";
    auto recorder = std::make_unique<CChannelDataRecorder>();
    constexpr int kSeconds = 400;

    auto line = [&](u32 device) {
        u64 now = kT0;
        CChannel chl(device, 0, 0, 1000, 7, 0, &now, app / ("_COM" + std::to_string(device)), nullptr);
        chl.SetRecorder(recorder.get());
        st_Record record;
        record.bTimeOn = 1;
        record.nTime = 1;
        CRecordingLink link;
        if (!chl.Clone(MakeProgram({CcStep(1, 500, 0, 60)}), st_Protect(), record, st_Start())) return;
        chl.Start(app.Path(), app / ("line" + std::to_string(device) + ".vqa"), "2024.03.05 10:00:00", Wide(db), "0");
        if (!chl.CanStartup(link, 0, 0)) return;
        chl.OnStepAck();
        const i32 cur = 8064, vol = 8200, cur2 = 0;
        for (int t = 0; t < kSeconds; ++t) {
            chl.UpdateSample(0, 0x80, 0, &cur, &vol, &cur2);
            chl.NextStep(link, 0, 0);
            ++now;
            chl.OnTimer();
        }
    };
    std::thread first(line, 3);
    std::thread second(line, 4);
    first.join();
    second.join();
    // The station's file side goes: the file is closed, complete without
    // its journal.
    recorder.reset();
    EXPECT_FALSE(CADBMgr::Instance().IsOpen(Wide(db)));
    EXPECT_FALSE(FileExists(db + "-wal"));

    for (u32 device : {3u, 4u}) {
        SCOPED_TRACE(device);
        const std::vector<st_VqaData> records = FileRecords(app / ("line" + std::to_string(device) + ".vqa"));
        EXPECT_GT(records.size(), size_t(kSeconds));
        EXPECT_EQ(ExpectedRows(records), TableRows(db, std::to_string(device) + "_1_1"));
    }
    EXPECT_EQ("2", DbValue(db, "select count(*) from HV_IndexFile"));
    EXPECT_EQ("ok", DbValue(db, "pragma integrity_check"));
    AppPaths::SetAppFolder(savedApp);
    AppPaths::SetStateFolder(savedState);
}

namespace {

// Every row of the index and statistics tables and of channel 1's data
// table.
DbRows AllRows(const std::string& db)
{
    DbRows rows = DbQuery(db, "select * from HV_IndexFile order by F_ID");
    for (const char* table : {"HV_StaticFile", "\"3_1_1\""}) {
        const DbRows more = DbQuery(db, std::string("select * from ") + table + " order by F_ID");
        rows.insert(rows.end(), more.begin(), more.end());
    }
    return rows;
}

} // namespace

// A test whose rows its database file does not take (another program holds
// the file as the test starts, or refuses one of its rows with a unique
// index) goes on without the file: nothing more of it goes in, not once the
// file is free again nor after a restart, and what went in are the rows of
// its first records, each with the rows it belongs with. The operator is
// told once.
TEST_F(ChannelDatabaseTest, ATestWhoseRowTheFileDoesNotTakeWritesNoMoreIntoItEvenAfterARestart)
{
    const struct {
        const char* name;
        // Another program's change to the file after an earlier test of the
        // channel, before the start.
        const char* change;
        // Another program holds the file as the test starts.
        bool busy;
        // Samples after the start up to the one whose record is refused.
        int samples;
        // After them, another program takes the next record's index.
        bool takesAnIndex;
    } cases[] = {
        {"busy as the test starts", nullptr, true, 0, false},
        {"the index row refused", "create unique index one on HV_IndexFile (F_DevName, F_UnitName, F_ChannelNo)",
         false, 0, false},
        {"the first step's statistics row refused",
         "create unique index one on HV_StaticFile (F_DevName, F_UnitName, F_ChannelNo, F_StepCount)", false, 1,
         false},
        {"a record's row refused", nullptr, false, 3, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        chl.reset();
        Make(true);
        ++n;
        const std::string db = Db("left" + std::to_string(n) + ".vqb");
        CADBMgr& manager = CADBMgr::Instance();
        ASSERT_TRUE(manager.OpenDB(Wide(db)));
        ASSERT_TRUE(manager.InsertIndexData(Wide(db), "3_1_1", 3, 1, 1, "B6", "", kT0 - 3600));
        ASSERT_TRUE(manager.CreateRecToStaticTable(Wide(db), 3, 1, 1, 0, 1, 1, 1, 1, 3500, 500));
        manager.CloseDB(Wide(db));
        if (c.change) {
            ASSERT_EQ("", DbValue(db, c.change));
        }
        CDbBusyHolder holder(db);
        if (!c.busy) holder.Release();
        ScopedAlerts alerts;

        StartProgram(MakeProgram({CcStep(1, 500, 0, 1), RestStep(1), TypeStep(ZorStep::stEnd)}), db,
                     "left" + std::to_string(n) + ".vqa");
        for (int i = 0; i < c.samples; ++i) {
            Sample(8064, 8064);
            Advance(10);
            chl->OnTimer();
        }
        if (c.takesAnIndex) {
            ASSERT_EQ("", DbValue(db, "create unique index one on \"3_1_1\" (F_Kind, F_Index)"));
            ASSERT_EQ("", DbValue(db, "insert into \"3_1_1\" (F_Kind, F_Index) values (0, " +
                                          std::to_string(chl->GetRecordIndex()) + ")"));
            Sample(8064, 8064);
            Advance(10);
            chl->OnTimer();
        }
        const DbRows left = AllRows(db);
        holder.Release();

        // The test goes on, into its next step, and is killed; the restart
        // runs it to its end.
        ASSERT_TRUE(SampleUntilTheStepEnds(8064));
        Ack();
        Sample(0, 8064);
        const std::string data = DataPath();
        KillAndRunToTheEnd(db);

        EXPECT_EQ(left, AllRows(db));
        const std::vector<st_VqaData> records = FileRecords(data);
        const DbRows rows = DbQuery(db, "select F_Kind, F_Index, F_StepTime, printf('%.1f', F_Voltage), F_AbsTime, "
                                        "F_Crc from \"3_1_1\" where F_Crc is not null order by F_ID");
        EXPECT_LT(rows.size(), records.size());
        const size_t first = std::min(rows.size(), records.size());
        EXPECT_EQ(ExpectedRows(std::vector<st_VqaData>(records.begin(), records.begin() + first)), rows);
        const std::vector<std::string> told = alerts.Texts();
        EXPECT_EQ(1u, told.size()) << ::testing::PrintToString(told);
        for (const std::string& text : told) EXPECT_NE(std::string::npos, text.find(db)) << text;
    }
}

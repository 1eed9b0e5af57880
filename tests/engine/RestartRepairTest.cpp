// A station killed while a channel records, and restarted with the channel's
// data file or backup damaged as a kill or a power cut leaves them: the
// restart keeps every sound record (in the data file, the backup, or a copy
// kept beside them when the two disagree) and makes the backup the data
// file's mirror again, whether the check verifies every record or not. And
// one killed while a read step holds a record: the restart goes on with the
// data file's next index.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <tuple>
#include <vector>

#include "RecordedUnitFixture.h"
#include "engine/Channel.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/RecordBatch.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitRecovery.h"
#include "engine/UnitSeg.h"
#include "engine/UnitProtocol.h"
#include "records/Crc32Dll.h"
#include "records/EventLog.h"
#include "records/StepFile.h"
#include "records/VqaResumeCheck.h"
#include "records/VqaRecords.h"
#include "tests/support/ScopedNotices.h"
#include "tests/support/TempDir.h"

namespace {

constexpr size_t kRecord = sizeof(st_VqaData);
constexpr u32 kRecords = 10; // written before the kill, the start record included

// The file's bytes cut into its header part and its whole records.
struct SFile {
    std::string head;
    std::vector<std::string> records;
    std::string tail; // a torn last record

    explicit SFile(const std::string& bytes)
    {
        u32 offset = 0;
        std::memcpy(&offset, bytes.data() + offsetof(st_VqaHead, pairs) + 6 * sizeof(st_VqaPair), sizeof(offset));
        head = bytes.substr(0, offset);
        size_t at = offset;
        for (; at + kRecord <= bytes.size(); at += kRecord) records.push_back(bytes.substr(at, kRecord));
        tail = bytes.substr(at);
    }
    std::string Bytes() const
    {
        std::string out = head;
        for (const auto& r : records) out += r;
        return out + tail;
    }
};

bool IsSound(const std::string& record)
{
    std::string zeroed = record;
    u32 stored = 0;
    std::memcpy(&stored, record.data() + offsetof(st_VqaData, nCrc), sizeof(stored));
    std::memset(zeroed.data() + offsetof(st_VqaData, nCrc), 0, sizeof(stored));
    return CCrc32Dll::Instance().CalcCrc32(zeroed.data(), static_cast<u32>(zeroed.size())) == stored;
}

// Record `k` counted from the end (1 = the last).
std::string& FromEnd(SFile& f, size_t k) { return f.records[f.records.size() - k]; }
void Flip(std::string& record) { record[offsetof(st_VqaData, nVoltage)] ^= 0x10; }
void Zero(std::string& record) { record.assign(kRecord, '\0'); }
// The file missed the write of record `k` (from 0): its later records sit one
// place earlier.
void Miss(SFile& f, size_t k) { f.records.erase(f.records.begin() + static_cast<std::ptrdiff_t>(k)); }

struct SDamage {
    const char* name;
    // Turns the files as the kill left them into the files the restart finds.
    void (*damage)(SFile& data, SFile& backup);
};

void PrintTo(const SDamage& d, std::ostream* os) { *os << d.name; }

const SDamage kDamages[] = {
    {"the data file's last record flipped", [](SFile& d, SFile&) { Flip(FromEnd(d, 1)); }},
    {"the data file's last three records zeroed",
     [](SFile& d, SFile&) {
         for (size_t k = 1; k <= 3; ++k) Zero(FromEnd(d, k));
     }},
    {"a middle record of the data file flipped", [](SFile& d, SFile&) { Flip(d.records[kRecords / 2]); }},
    {"the backup one behind, the data file damaged at the backup's last",
     [](SFile& d, SFile& b) {
         b.records.pop_back();
         Flip(FromEnd(d, 2));
     }},
    {"the backup one behind, the data file's last two zeroed",
     [](SFile& d, SFile& b) {
         b.records.pop_back();
         Zero(FromEnd(d, 1));
         Zero(FromEnd(d, 2));
     }},
    {"the backup's last record torn, the data file damaged before it",
     [](SFile& d, SFile& b) {
         b.tail = FromEnd(b, 1).substr(0, 30);
         b.records.pop_back();
         Zero(FromEnd(d, 2));
     }},
    {"the last record damaged in both",
     [](SFile& d, SFile& b) {
         Flip(FromEnd(d, 1));
         Zero(FromEnd(b, 1));
     }},
    {"the backup's last record flipped", [](SFile&, SFile& b) { Flip(FromEnd(b, 1)); }},
    {"the data file's last two zeroed, the backup's last flipped",
     [](SFile& d, SFile& b) {
         Zero(FromEnd(d, 1));
         Zero(FromEnd(d, 2));
         Flip(FromEnd(b, 1));
     }},
    {"the backup three behind, the data file damaged at the backup's last",
     [](SFile& d, SFile& b) {
         b.records.resize(b.records.size() - 3);
         Flip(FromEnd(d, 4));
     }},
    // Each file missed a write the other made (a disk that filled between
    // the two writes), then lost a record after it: each alone holds a
    // record soundly.
    {"each missed one, as many sound records in both",
     [](SFile& d, SFile& b) {
         Miss(d, 5);
         Flip(d.records[6]);
         Miss(b, 2);
         Flip(FromEnd(b, 1));
     }},
    {"each missed one, the backup with more sound records",
     [](SFile& d, SFile& b) {
         Miss(d, 2);
         Flip(d.records[3]);
         Flip(FromEnd(d, 1));
         Miss(b, 6);
         Zero(b.records[6]);
     }},
    {"each missed one, the data file with more sound records",
     [](SFile& d, SFile& b) {
         Miss(d, 7);
         Flip(d.records[7]);
         Miss(b, 1);
         Flip(b.records[2]);
         Flip(FromEnd(b, 1));
     }},
    {"each missed one, both last records damaged",
     [](SFile& d, SFile& b) {
         Miss(d, 3);
         Zero(FromEnd(d, 1));
         Miss(b, 8);
         Flip(FromEnd(b, 1));
     }},
};

class RestartTest : public RecordedUnitFixture {
protected:
    void TearDown() override
    {
        m_line.m_Units.clear();
        RecordedUnitFixture::TearDown();
    }

    void WriteSettings(bool checkData)
    {
        WriteWholeFile(m_app / "ZorControl.ini", std::string("[SYSTEM]\r\nENABLEBAKFILE_SETTING=1\r\nCHECKDATA=") +
                                                     (checkData ? "1" : "0") + "\r\n");
    }

    // A charge recording every 10 s until the files hold kRecords records.
    void Record()
    {
        record.bTimeOn = 1;
        record.nTime = 10;
        StartChargeOnChannel0();
        if (HasFatalFailure()) return;
        while (SFile(Data()).records.size() < kRecords) SampleAndTick(*unit);
    }

    // Channel 0's sample, then ten seconds of ticks.
    void SampleAndTick(CUnitCtrl& sampled)
    {
        sampled.UpdateSample(Sample());
        for (int i = 0; i < 10; ++i) {
            Advance(1);
            sampled.OnTick(true);
        }
    }
    static st_UnitSample Sample()
    {
        st_UnitSample s;
        s.byLayout = 38;
        s.byWorkMask = 0x80;
        s.nCurCode[0] = 8064;
        s.nVoltCode[0] = 8064;
        return s;
    }

    // The station's next run finds the unit on its line.
    CChannel& Restart()
    {
        m_line.m_strDevicePath = m_app.Path();
        auto restarted = std::make_unique<CUnitCtrl>(3, UnitReply(), m_app.Path(), &now);
        restarted->SetRecorder(&recorder);
        CChannel& channel = *restarted->GetChannel(0);
        m_line.m_Units.push_back(std::move(restarted));
        EXPECT_TRUE(CUnitRecovery::RestoreUnits(m_line));
        return channel;
    }

    std::string Data() const { return ReadWholeFile(m_dataPath.empty() ? chl->GetVqaFileName() : m_dataPath); }
    std::string Bak() const { return ReadWholeFile(m_bakPath); }
    // The copies kept beside the data file (`ofData`) or the backup.
    std::vector<SFile> Kept(bool ofData) const
    {
        const std::filesystem::path of(ofData ? m_dataPath : m_bakPath);
        std::vector<SFile> kept;
        for (const auto& entry : std::filesystem::directory_iterator(of.parent_path()))
            if (entry.path().filename().string().starts_with(of.filename().string() + ".kept-"))
                kept.emplace_back(ReadWholeFile(entry.path()));
        return kept;
    }

    // Records, then leaves the files as a kill leaves them; with `stopped`
    // the operator stopped the test before.
    void RecordAndKill(bool checkData, bool stopped = false)
    {
        WriteSettings(checkData);
        Record();
        if (stopped) {
            chl->Stop(true);
            ASSERT_TRUE(unit->ChannelCheckStop(link, 0, 0));
            unit->OnStopAck(0);
        }
        m_dataPath = chl->GetVqaFileName();
        m_bakPath = CChannelDataRecorder::BakPath(*chl);
        const CStepFile steps = CChannelDataRecorder::StepFile(*chl);
        m_killed = {m_dataPath, m_bakPath, unit->GetNameFilePath(), {steps.GetPath(), steps.GetTempCopyPath()}};
        ASSERT_TRUE(Data() == Bak());
        chl = nullptr;
        unit.reset();
    }

    std::string m_dataPath;
    std::string m_bakPath;
    // The files of the test a kill left.
    struct SKilled {
        std::string data;
        std::string bak;
        std::string names; // the unit's name file
        std::vector<std::string> steps; // the step file and its private copy
    };
    SKilled m_killed;
    CUnitSeg m_line;
};

// The indexes of a file's data records, in their order.
std::vector<u32> DataIndexes(const SFile& f)
{
    std::vector<u32> out;
    for (const std::string& r : f.records) {
        st_VqaData d;
        std::memcpy(&d, r.data(), sizeof(d));
        if (d.byKind == Vqa::kDataRecord) out.push_back(u32{d.nRecordIndex});
    }
    return out;
}

// Consecutive indexes from the first of `indexes`, as many.
std::vector<u32> Consecutive(const std::vector<u32>& indexes)
{
    std::vector<u32> out;
    for (size_t k = 0; k < indexes.size(); ++k) out.push_back(indexes.front() + static_cast<u32>(k));
    return out;
}

class HeldRecordKillTest : public RestartTest {
protected:
    // Ten seconds on, a read step: the unit's sample, then the channel's
    // conditions, which write the record that falls due.
    void ReadStep(CUnitCtrl& sampled)
    {
        Advance(10);
        sampled.UpdateSample(Sample());
        sampled.ChannelNextStep(link, 0, 0);
    }

    // In a child process: records, then a read step holds the channel's next
    // record while another thread (an operator's command on another channel
    // of the unit) saves the unit's status. Tells `ready`, then waits to be
    // killed; returns only when the record was not held as meant.
    int RecordAndHold(int ready)
    {
        Record();
        if (HasFailure()) return 2;
        const std::string before = Data();
        const u32 index = chl->GetRecordIndex();
        CRecordBatch batch;
        ReadStep(*unit);
        if (chl->GetRecordIndex() != index + 1 || Data() != before) return 3;
        std::thread([this] { unit->SaveStatus(); }).join();
        const char held = 1;
        if (::write(ready, &held, 1) != 1) return 4;
        for (;;) ::pause();
    }
};

TEST_F(HeldRecordKillTest, KilledBeforeTheHeldRecordIsWrittenTheTestGoesOnWithConsecutiveIndexes)
{
    WriteSettings(false);
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        ::_exit(RecordAndHold(fds[1]));
    }
    ::close(fds[1]);
    char held = 0;
    const ssize_t got = ::read(fds[0], &held, 1);
    ::close(fds[0]);
    if (got == 1) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(1, got) << "the child ended with " << WEXITSTATUS(status) << " before it held a record";
    ASSERT_TRUE(WIFSIGNALED(status));
    // This process never ran the test: its unit goes without touching a file.
    chl = nullptr;
    unit.reset();

    CChannel& channel = Restart();
    ASSERT_TRUE(channel.IsStartRequested()) << "the test resumes";
    m_dataPath = channel.GetVqaFileName();
    const std::vector<u32> killed = DataIndexes(SFile(Data()));
    ASSERT_FALSE(killed.empty());
    EXPECT_EQ(Consecutive(killed), killed);

    // The unit takes the working step again and the test records on.
    CUnitCtrl& restarted = *static_cast<CUnitCtrl*>(m_line.m_Units[0].get());
    ASSERT_TRUE(restarted.ChannelCanStartup(link, 0, 0));
    restarted.OnStepAck(0);
    for (int k = 0; k < 3; ++k) ReadStep(restarted);
    const std::vector<u32> after = DataIndexes(SFile(Data()));
    EXPECT_GT(after.size(), killed.size());
    EXPECT_EQ(Consecutive(after), after);
}

class RestartRepairTest : public RestartTest, public testing::WithParamInterface<std::tuple<SDamage, bool>> {};

TEST_P(RestartRepairTest, EverySoundRecordIsKeptAndTheBackupMirrorsTheDataFileAgain)
{
    const auto& [damage, checkData] = GetParam();
    RecordAndKill(checkData);
    SFile data(Data());
    SFile backup(Bak());
    damage.damage(data, backup);
    WriteWholeFile(m_dataPath, data.Bytes());
    WriteWholeFile(m_bakPath, backup.Bytes());

    CChannel& channel = Restart();
    EXPECT_TRUE(channel.IsStartRequested()) << "the test resumes";

    const SFile dataAfter(Data());
    const SFile backupAfter(Bak());
    const std::vector<SFile> keptData = Kept(true);
    const std::vector<SFile> keptBackup = Kept(false);
    auto holds = [](const SFile& f, const std::string& record) {
        return std::find(f.records.begin(), f.records.end(), record) != f.records.end();
    };
    auto anyHolds = [&](const std::vector<SFile>& files, const std::string& record) {
        return std::any_of(files.begin(), files.end(), [&](const SFile& f) { return holds(f, record); });
    };
    // Record numbers (from 1) of the sound records each file held that are
    // gone from the files and the kept copies; the data file's stay in it
    // unless it was kept whole.
    std::vector<size_t> lostOfBackup;
    for (size_t k = 0; k < backup.records.size(); ++k)
        if (IsSound(backup.records[k]) && !holds(dataAfter, backup.records[k]) &&
            !holds(backupAfter, backup.records[k]) && !anyHolds(keptData, backup.records[k]) &&
            !anyHolds(keptBackup, backup.records[k]))
            lostOfBackup.push_back(k + 1);
    EXPECT_EQ(std::vector<size_t>{}, lostOfBackup);
    std::vector<size_t> lostOfData;
    for (size_t k = 0; k < data.records.size(); ++k)
        if (IsSound(data.records[k]) && !holds(dataAfter, data.records[k]) && !anyHolds(keptData, data.records[k]))
            lostOfData.push_back(k + 1);
    EXPECT_EQ(std::vector<size_t>{}, lostOfData);
    // A copy is kept only for a sound record that neither file holds now.
    for (const auto* kept : {&keptData, &keptBackup})
        for (const SFile& f : *kept)
            EXPECT_TRUE(std::any_of(f.records.begin(), f.records.end(), [&](const std::string& record) {
                return IsSound(record) && !holds(dataAfter, record) && !holds(backupAfter, record);
            })) << "a kept copy holds nothing the files lack";
    // Without the verifying check nothing drops a record the data file held:
    // a damaged one stays at its place unless the backup's sound copy of it
    // takes it.
    if (!checkData) {
        ASSERT_GE(dataAfter.records.size(), data.records.size());
        std::vector<size_t> dropped;
        for (size_t k = 0; k < data.records.size(); ++k) {
            const bool takenBack = k < backup.records.size() && IsSound(backup.records[k]) &&
                                   dataAfter.records[k] == backup.records[k];
            if (dataAfter.records[k] != data.records[k] && !takenBack) dropped.push_back(k + 1);
        }
        EXPECT_EQ(std::vector<size_t>{}, dropped);
    }

    // The backup holds every sound record of the data file at its place, so
    // it can stand in for it at the next tear; the resume record went to both.
    EXPECT_TRUE(dataAfter.head == backupAfter.head) << "the headers differ";
    EXPECT_EQ(0u, backupAfter.tail.size());
    ASSERT_EQ(dataAfter.records.size(), backupAfter.records.size());
    std::vector<size_t> notMirrored;
    for (size_t k = 0; k < dataAfter.records.size(); ++k)
        if (IsSound(dataAfter.records[k]) && dataAfter.records[k] != backupAfter.records[k]) notMirrored.push_back(k + 1);
    EXPECT_EQ(std::vector<size_t>{}, notMirrored);
    EXPECT_TRUE(IsSound(dataAfter.records.back()));
}

// The data file cannot be rebuilt (here: its repair's temporary name is
// taken): the backup, which alone holds the record soundly, is kept as it is
// and the test is not resumed into files that would lose it. A later restart
// repairs the data file from it.
TEST_F(RestartTest, ADataFileThatCannotTakeBackItsRecordsLeavesTheBackupAsItIs)
{
    RecordAndKill(false);
    SFile data(Data());
    Flip(FromEnd(data, 1));
    WriteWholeFile(m_dataPath, data.Bytes());
    const std::string backup = Bak();
    ASSERT_TRUE(std::filesystem::create_directory(m_dataPath + ".repair"));

    EXPECT_FALSE(Restart().IsStartRequested());
    EXPECT_TRUE(backup == Bak()) << "the backup was changed";
    EXPECT_TRUE(data.Bytes() == Data()) << "the data file was changed";

    std::filesystem::remove(m_dataPath + ".repair");
    EXPECT_TRUE(CVqaResumeCheck::Prepare(m_dataPath, m_bakPath, "test"));
    EXPECT_TRUE(backup == Data()) << "the data file did not take back its last record";
}

class RestartFullFolderTest : public RestartTest, public testing::WithParamInterface<bool> {
protected:
    static constexpr const char* kToldFull =
        "COM3 第001单元通道1 重启后测试未能接续，通道已停止：磁盘已满";

    // The restart with room for files of up to `room` bytes only (a file
    // written past it fails as on a full disk); the restarted channel.
    CChannel& RestartWithRoomFor(size_t room)
    {
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit full = saved;
        full.rlim_cur = room;
        EXPECT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &full));
        CChannel& channel = Restart();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        return channel;
    }

    CUnitCtrl& Restarted() { return dynamic_cast<CUnitCtrl&>(*m_line.m_Units.back()); }

    // The restarted unit's samples, step engine and ticks for `seconds`.
    void RunFor(int seconds)
    {
        st_UnitSample s;
        s.byLayout = 38;
        s.byWorkMask = 0x80;
        s.nCurCode[0] = 8064;
        s.nVoltCode[0] = 8064;
        for (int i = 0; i < seconds; ++i) {
            Restarted().UpdateSample(s);
            Restarted().ChannelNextStep(link, 0, 0);
            Advance(1);
            Restarted().OnTick(true);
        }
    }
};

// The folder has room for the next records but not for a repaired copy of the
// data file: the restart cannot carry the test on, says so, and leaves both
// files as they were; the next restart with room repairs the data file and
// the operator's resume carries the test on in it.
TEST_P(RestartFullFolderTest, ARestartThatCannotRepairTellsTheOperatorAndAResumeLaterCarriesTheTestOn)
{
    const bool checkData = GetParam();
    RecordAndKill(checkData);
    SFile data(Data());
    Flip(FromEnd(data, 1));
    WriteWholeFile(m_dataPath, data.Bytes());
    const std::string backup = Bak();
    CEventLog::Instance().LoadMessageTable();
    const std::string told = kToldFull;
    {
        ScopedAlerts alerts;
        ScopedEvents events;
        CChannel& refused = RestartWithRoomFor(backup.size() - 1);

        EXPECT_FALSE(refused.IsStartRequested());
        EXPECT_EQ(std::vector<std::string>{told}, events.TextsOf(evRestartRefused));
        EXPECT_EQ(std::vector<std::string>{told}, alerts.Texts());
        EXPECT_TRUE(data.Bytes() == Data()) << "the data file was changed";
        EXPECT_TRUE(backup == Bak()) << "the backup was changed";
        // The unit is told to stop the test it may still run.
        ASSERT_TRUE(Restarted().ChannelCheckStop(link, 0, 0));
        EXPECT_EQ(CUnitProtocol::kCmdStop, link.frames.back()[3]);
        Restarted().OnStopAck(0);
        EXPECT_TRUE(data.Bytes() == Data()) << "the data file was changed";
        EXPECT_TRUE(backup == Bak()) << "the backup was changed";
    }

    m_line.m_Units.clear();
    {
        ScopedAlerts alerts;
        ScopedEvents events;
        CChannel& channel = Restart();
        EXPECT_TRUE(events.TextsOf(evRestartRefused).empty());
        EXPECT_TRUE(alerts.Texts().empty()) << ::testing::PrintToString(alerts.Texts());
        EXPECT_TRUE(backup == Data()) << "the data file did not take back its last record";
        channel.Resume();
    }
    ASSERT_TRUE(Restarted().ChannelCanStartup(link, 0, 0));
    Restarted().OnStepAck(0);
    RunFor(30);
    const SFile after(Data());
    const SFile kept(backup);
    ASSERT_GT(after.records.size(), kept.records.size() + 1);
    for (size_t k = 0; k < kept.records.size(); ++k) EXPECT_TRUE(after.records[k] == kept.records[k]) << k;
    EXPECT_TRUE(IsSound(after.records.back()));
    EXPECT_TRUE(Data() == Bak()) << "the backup does not mirror the data file";
}

// A lost backup is made again as a copy of the data file before the test
// goes on: without room for that copy the test is not carried on, told as
// a full disk, and carried on by the next restart with room.
TEST_P(RestartFullFolderTest, ABackupThatCannotBeCopiedAgainIsToldAsAFullDisk)
{
    RecordAndKill(GetParam());
    const std::string data = Data();
    std::filesystem::remove(m_bakPath);
    CEventLog::Instance().LoadMessageTable();
    {
        ScopedEvents events;
        EXPECT_FALSE(RestartWithRoomFor(data.size() - 1).IsStartRequested());
        EXPECT_EQ(std::vector<std::string>{kToldFull}, events.TextsOf(evRestartRefused));
        EXPECT_TRUE(data == Data()) << "the data file was changed";
    }
    m_line.m_Units.clear();
    EXPECT_TRUE(Restart().IsStartRequested());
    EXPECT_EQ(0, Data().compare(0, data.size(), data));
    EXPECT_TRUE(Data() == Bak()) << "the backup does not mirror the data file";
}

// A running test that the restart cannot carry on, whatever the cause, is
// stopped and told once, naming its channel and the cause; a test that was
// not running is not.
TEST_F(RestartTest, EveryRunningTestNotCarriedOnIsToldWithItsCause)
{
    const struct {
        const char* name;
        bool stopped; // by the operator, before the kill
        void (*spoil)(const SKilled& files);
        const char* cause; // null: nothing told
    } cases[] = {
        {"the files as the kill left them", false, [](const SKilled&) {}, nullptr},
        {"the step file and its copy lost", false,
         [](const SKilled& f) {
             for (const std::string& path : f.steps) std::filesystem::remove(path);
         },
         "工步文件无法读取"},
        {"the data file cut in its header, no backup", false,
         [](const SKilled& f) {
             std::filesystem::resize_file(f.data, 100);
             std::filesystem::remove(f.bak);
         },
         "数据文件损坏，无法用备份修复"},
        {"the name file names no data file", false,
         [](const SKilled& f) { WriteWholeFile(f.names, std::string(std::filesystem::file_size(f.names), '\0')); },
         "没有记录数据文件名"},
        {"a stopped test's step file lost", true,
         [](const SKilled& f) {
             for (const std::string& path : f.steps) std::filesystem::remove(path);
         },
         nullptr},
    };
    CEventLog::Instance().LoadMessageTable();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit = std::make_unique<CUnitCtrl>(3, UnitReply(), m_app.Path(), &now);
        unit->SetRecorder(&recorder);
        chl = unit->GetChannel(0);
        m_dataPath.clear();
        RecordAndKill(false, c.stopped);
        c.spoil(m_killed);
        ScopedAlerts alerts;
        ScopedEvents events;
        m_line.m_Units.clear();
        const bool resumed = Restart().IsStartRequested();

        const std::vector<std::string> told =
            c.cause ? std::vector<std::string>{std::string("COM3 第001单元通道1 重启后测试未能接续，通道已停止：") + c.cause}
                    : std::vector<std::string>{};
        EXPECT_EQ(told, events.TextsOf(evRestartRefused));
        EXPECT_EQ(told, alerts.Texts());
        EXPECT_EQ(!c.cause && !c.stopped, resumed);
        Advance(60);
    }
}

INSTANTIATE_TEST_SUITE_P(BothChecks, RestartFullFolderTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "CheckData" : "NoCheckData";
                         });

INSTANTIATE_TEST_SUITE_P(BothChecks, RestartRepairTest,
                         testing::Combine(testing::ValuesIn(kDamages), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<SDamage, bool>>& info) {
                             std::string name = std::get<0>(info.param).name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name + (std::get<1>(info.param) ? "_CheckData" : "_NoCheckData");
                         });

} // namespace

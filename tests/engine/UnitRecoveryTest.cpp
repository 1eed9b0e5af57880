// The start-up recovery of a line's units: the check of each named data file
// and its repair from the channel's backup, and the paths a name file may
// name.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <memory>

#include "engine/Channel.h"
#include "engine/UnitRequestFrame.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitRecovery.h"
#include "engine/UnitSeg.h"
#include "records/AppPaths.h"
#include "records/EventCode.h"
#include "records/EventLog.h"
#include "records/GbkText.h"
#include "records/IAlertSink.h"
#include "records/LogFile.h"
#include "records/OperatorAlert.h"
#include "records/StepFile.h"
#include "records/UnitStatusFile.h"
#include "tests/engine/ChannelTestSupport.h"
#include "tests/records/VqaTestFiles.h"
#include "tests/support/TempDir.h"

namespace {

constexpr int kLine = 5;
constexpr u8 kAddress = 1;
constexpr int kChl = 2;
constexpr u32 kRecords = 40;

enum class EBackup { Sound, Short, Missing };
enum class EPlace { DataFolder, Outside, Link, NoHeader };

struct SRecoveryCase {
    const char* name;
    EPlace place;
    EBackup backup;
    // The data file was rebuilt from its backup (else it is untouched).
    bool repaired;
    // Lines the debug log must hold, and one it must not.
    std::vector<std::string> logged;
    const char* notLogged;
};

void PrintTo(const SRecoveryCase& c, std::ostream* os) { *os << c.name; }

class UnitRecoveryTest : public ::testing::TestWithParam<SRecoveryCase> {
protected:
    void SetUp() override
    {
        AppPaths::SetAppFolder(m_dir.Path());
        AppPaths::SetStateFolder(m_dir / "state");
        CLogFile::Instance().Init(m_dir / "log_");
        // Every record's CRC is verified, so a spoilt record fails the check.
        WriteWholeFile(m_dir / "ZorControl.ini", "[SYSTEM]\r\nCHECKDATA=1\r\n");
        m_line.m_strDevicePath = m_dir / "_COM5";
        for (const char* sub : {"data", "sys/bak", "sys/name", "sys/status", "outside"})
            std::filesystem::create_directories(m_line.m_strDevicePath + "/" + sub);
        m_line.m_Units.push_back(NewUnit());
    }
    // The unit at kAddress as the line's search finds it.
    std::unique_ptr<CUnitCtrl> NewUnit()
    {
        st_UnitQueryInfo info;
        info.byLayout = 15;
        info.byAddress = kAddress;
        info.byVersion = 0x68;
        info.nCurRange = 1000;
        info.nVoltRange = 5;
        return std::make_unique<CUnitCtrl>(kLine, info, m_line.m_strDevicePath, &m_now);
    }
    void TearDown() override
    {
        CLogFile::Instance().Init("");
        AppPaths::SetStateFolder(m_savedState);
    }

    CUnitCtrl& Unit() { return *static_cast<CUnitCtrl*>(m_line.m_Units[0].get()); }
    std::string DataPath(const char* folder = "data") const
    {
        const std::string name = std::filesystem::path(StationDataPath(kChl)).filename();
        return m_line.m_strDevicePath + "/" + folder + "/" + name;
    }
    std::string BakPath() const { return CUnitRecovery::BakFilePath(m_line.m_strDevicePath, kLine, kAddress, kChl); }
    std::string DebugLog() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }

    // The name the station gives a data file of channel `chl` of the unit at
    // `address`.
    std::string StationDataPath(int chl, u8 address = kAddress) const
    {
        char name[40];
        std::snprintf(name, sizeof(name), "20240305_140709_%02d_%d.vqa", address + 1, chl + 1);
        return m_line.m_strDevicePath + "/data/" + name;
    }
    // The name file of the unit at `address` naming a data file for each
    // channel given.
    void WriteNameFile(const std::vector<std::pair<int, std::string>>& paths, u8 address = kAddress)
    {
        std::string bytes(CUnitFile::kNameFileSize, '\0');
        for (const auto& [chl, path] : paths) {
            st_ChlDataFileName entry;
            GbkText::ToField(entry.szFileName, sizeof(entry.szFileName), path);
            std::memcpy(bytes.data() + chl * sizeof(entry), &entry, sizeof(entry));
        }
        char name[16];
        std::snprintf(name, sizeof(name), "%02d.nam", address + 1);
        WriteWholeFile(m_line.m_strDevicePath + "/sys/name/" + name, bytes);
    }
    // The unit's name file naming `path` for channel kChl.
    void WriteNameFile(const std::string& path) { WriteNameFile({{kChl, path}}); }

    TempDir m_dir;
    std::string m_savedState = AppPaths::StateFolder();
    u64 m_now = 0;
    CUnitSeg m_line;
};

TEST_P(UnitRecoveryTest, ChecksAndRepairsOnlyTheLinesOwnDataFiles)
{
    const SRecoveryCase& c = GetParam();
    std::string path = DataPath();
    switch (c.place) {
    case EPlace::DataFolder:
        VqaTest::MakeFile(path, 8, kRecords);
        VqaTest::SpoilRecord(path, 8, 10);
        break;
    case EPlace::Outside:
        path = DataPath("outside");
        VqaTest::MakeFile(path, 8, kRecords);
        VqaTest::SpoilRecord(path, 8, 10);
        break;
    case EPlace::Link:
        VqaTest::MakeFile(DataPath("outside"), 8, kRecords);
        VqaTest::SpoilRecord(DataPath("outside"), 8, 10);
        std::filesystem::create_symlink(DataPath("outside"), path);
        break;
    case EPlace::NoHeader:
        WriteWholeFile(path, std::string(3000, 'x'));
        break;
    }
    switch (c.backup) {
    case EBackup::Sound:
        VqaTest::MakeFile(BakPath(), 8, kRecords);
        break;
    case EBackup::Short:
        WriteWholeFile(BakPath(), ReadWholeFile(path).substr(0, 2047));
        break;
    case EBackup::Missing:
        break;
    }
    WriteNameFile(path);
    const std::string target = c.place == EPlace::Link ? DataPath("outside") : path;
    const std::string before = ReadWholeFile(target);

    EXPECT_TRUE(CUnitRecovery::RestoreUnits(m_line));

    if (c.repaired) {
        EXPECT_NE(before, ReadWholeFile(path));
        EXPECT_EQ(ReadWholeFile(BakPath()), ReadWholeFile(path));
    } else {
        EXPECT_EQ(before, ReadWholeFile(target));
    }
    const std::string log = DebugLog();
    for (std::string line : c.logged) {
        const size_t at = line.find("%s");
        if (at != std::string::npos) line.replace(at, 2, path);
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
    }
    EXPECT_EQ(std::string::npos, log.find(c.notLogged)) << log;
    if (c.backup == EBackup::Missing && c.place == EPlace::DataFolder) {
        // Made empty by the recovery, as the channel would make it.
        ASSERT_TRUE(FileExists(BakPath()));
        EXPECT_EQ(0u, std::filesystem::file_size(BakPath()));
    }
}

// The channels reopened by the recovery learn their test's start time from
// the name file: it tells the test's own backup from any other.
TEST_F(UnitRecoveryTest, ReopenedChannelsTakeTheStartTimeOfTheNameFile)
{
    VqaTest::MakeFile(DataPath(), 8, kRecords);
    std::string bytes(CUnitFile::kNameFileSize, '\0');
    st_ChlDataFileName entry;
    GbkText::ToField(entry.szFileName, sizeof(entry.szFileName), DataPath());
    std::strcpy(entry.szStartTime, "2024.03.05 12:00:00");
    std::memcpy(bytes.data() + kChl * sizeof(entry), &entry, sizeof(entry));
    WriteWholeFile(m_line.m_strDevicePath + "/sys/name/02.nam", bytes);
    st_ChlStatus records[CUnitCtrl::kChannels];
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
        records[k].nUnit = kAddress;
        records[k].nChl = static_cast<u32>(k);
    }
    CUnitStatusFile status;
    ASSERT_TRUE(status.Save(kAddress, m_line.m_strDevicePath, "/sys/", records, CUnitCtrl::kChannels));

    EXPECT_TRUE(CUnitRecovery::RestoreUnits(m_line));
    EXPECT_EQ("2024.03.05 12:00:00", Unit().GetChannel(kChl)->GetStartTime());
    EXPECT_EQ("", Unit().GetChannel(kChl + 1)->GetStartTime());
}

// A data file that passes its check after its torn last record was cut,
// while the backup kept that record whole, takes it back from the backup;
// a backup that lacks or differs in any of the file's sound records, or
// holds another test, leaves the file as its check left it.
TEST_F(UnitRecoveryTest, ADataFileTakesBackTheWholeRecordsItsBackupHoldsBeyondIt)
{
    using namespace VqaTest;
    const struct {
        const char* name;
        void (*makeBackup)(const std::string& path);
        std::vector<u32> indexes; // of the data file after the recovery
    } cases[] = {
        {"the torn record whole", [](const std::string& b) { MakeFile(b, 8, 11); }, Range(1, 11)},
        {"two more records", [](const std::string& b) { MakeFile(b, 8, 12); }, Range(1, 12)},
        {"no more records", [](const std::string& b) { MakeFile(b, 8, 10); }, Range(1, 10)},
        {"the extra record damaged",
         [](const std::string& b) {
             MakeFile(b, 8, 11);
             SpoilRecord(b, 8, 10);
         },
         Range(1, 10)},
        {"one of the file's records damaged",
         [](const std::string& b) {
             MakeFile(b, 8, 11);
             SpoilRecord(b, 8, 3);
         },
         Range(1, 10)},
        {"other records", [](const std::string& b) { MakeFile(b, 8, 11, 2); }, Range(1, 10)},
        {"another test", [](const std::string& b) { MakeFile(b, 8, 11, 1, 5); }, Range(1, 10)},
    };
    WriteNameFile(DataPath());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFile(DataPath(), 8, 11);
        Cut(DataPath(), 20); // the 11th record torn
        c.makeBackup(BakPath());
        const std::string backup = ReadWholeFile(BakPath());
        EXPECT_TRUE(CUnitRecovery::RestoreUnits(m_line));
        EXPECT_EQ(c.indexes, Indexes(DataPath()));
        EXPECT_EQ(backup, ReadWholeFile(BakPath()));
        if (c.indexes.size() > 10) {
            EXPECT_EQ(backup, ReadWholeFile(DataPath()));
        }
    }
}

class CAlertList : public IAlertSink {
public:
    void ShowAlert(const std::string& text, const std::string& caption) override { alerts.emplace_back(text, caption); }
    std::vector<std::pair<std::string, std::string>> alerts;
};

// Status files of which no copy can be taken leave each channel that the
// name file gives a test with records to be stopped, with one alert and one
// event of the unit; without status files, or with a sound copy, nothing is
// stopped.
TEST_F(UnitRecoveryTest, StatusFilesWithoutASoundCopyStopTheChannelsOfTheNameFile)
{
    VqaTest::MakeFile(DataPath(), 8, kRecords);
    const std::string noise = [] {
        std::string bytes(CUnitStatusFile::kFileSize, '\0');
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 29 + 3);
        return bytes;
    }();
    const std::string unknownLayout = [] {
        std::string bytes(CUnitStatusFile::kFileSize, '\0');
        for (size_t k = 0; k < CUnitStatusFile::kRecords; ++k) {
            st_ChlStatus r;
            r.nSize = sizeof(r);
            r.nVersion = 0x1002;
            std::memcpy(bytes.data() + k * sizeof(r), &r, sizeof(r));
        }
        return bytes;
    }();
    const std::string sound = [&] {
        st_ChlStatus records[CUnitCtrl::kChannels];
        CUnitStatusFile status;
        EXPECT_TRUE(status.Save(kAddress, m_line.m_strDevicePath, "/sys/", records, CUnitCtrl::kChannels));
        return ReadWholeFile(CUnitStatusFile::FileName(m_line.m_strDevicePath, "/sys/", kAddress, true));
    }();
    const struct {
        const char* name;
        const std::string* a; // null: no file
        const std::string* b;
        bool stopped;
    } cases[] = {
        {"random bytes in both", &noise, &noise, true},
        {"both of an unknown layout", &unknownLayout, &unknownLayout, true},
        {"one random, one missing", nullptr, &noise, true},
        {"one random, one sound", &noise, &sound, false},
        {"no status files", nullptr, nullptr, false},
    };
    WriteNameFile(DataPath());
    CAlertList alerts;
    COperatorAlert::Instance().SetSink(&alerts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool copyA : {true, false}) {
            const std::string path = CUnitStatusFile::FileName(m_line.m_strDevicePath, "/sys/", kAddress, copyA);
            const std::string* bytes = copyA ? c.a : c.b;
            if (bytes)
                WriteWholeFile(path, *bytes);
            else
                std::filesystem::remove(path);
        }
        m_line.m_Units[0] = NewUnit();
        alerts.alerts.clear();
        const std::string events = ReadWholeFile(CEventLog::Instance().TodayFileName());

        EXPECT_TRUE(CUnitRecovery::RestoreUnits(m_line));
        for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
            const CChannel& channel = *Unit().GetChannel(k);
            EXPECT_EQ(c.stopped && k == kChl, channel.IsRunning()) << k;
            EXPECT_EQ(c.stopped && k == kChl, channel.WantsControl()) << k;
            EXPECT_FALSE(channel.IsNeedResume()) << k;
        }
        const std::string added = ReadWholeFile(CEventLog::Instance().TodayFileName()).substr(events.size());
        EXPECT_EQ(c.stopped ? 1u : 0u, alerts.alerts.size());
        EXPECT_EQ(c.stopped, added.find("10000003") != std::string::npos) << added;
    }

    // Found again by a later search: a test this run already drives goes on.
    for (const bool copyA : {true, false})
        WriteWholeFile(CUnitStatusFile::FileName(m_line.m_strDevicePath, "/sys/", kAddress, copyA), noise);
    Unit().GetChannel(kChl)->Resume();
    alerts.alerts.clear();
    EXPECT_TRUE(CUnitRecovery::RestoreUnits(m_line));
    EXPECT_TRUE(Unit().GetChannel(kChl)->IsStartRequested());
    EXPECT_TRUE(alerts.alerts.empty());
    COperatorAlert::Instance().SetSink(nullptr);
}

// A start cut before the unit's status held it: the unit never heard of it
// and its data file holds no record. The restart removes what it left (the
// data file, a backup without records, the step file and its private copy,
// the name entry), and sends nothing for it unless the status is lost: then
// the start may have reached the unit, which is told to stop. A start the
// status holds, and a test with records, keep their files; so does a file
// whose name is not the one the station makes for the channel, or that
// another name entry of the line names (a stale or crafted entry).
TEST_F(UnitRecoveryTest, AStartTheStatusDoesNotHoldLeavesNoFile)
{
    enum class EStatus { None, FirstCopyEmpty, Unreadable, ChannelIdle, StartHeld };
    enum class EData { HeaderOnly, CutInItsHeader, Missing, WithRecords };
    // The name of the data file the channel's entry names.
    enum class EName { Own, OtherChannels, OtherUnits, NeverMade };
    // Another name entry naming the same file.
    enum class EAlso { None, OtherChannel, OtherUnit };
    const struct {
        const char* name;
        EStatus status;
        EData data;
        u32 bakRecords; // records of the backup the start found
        bool removed;
        EName file = EName::Own;
        EAlso also = EAlso::None;
    } cases[] = {
        {"no status files", EStatus::None, EData::HeaderOnly, 0, true},
        {"no status files, data file cut in its header", EStatus::None, EData::CutInItsHeader, 0, true},
        {"no status files, data file not made yet", EStatus::None, EData::Missing, 0, true},
        {"the last test's backup not cut yet", EStatus::None, EData::HeaderOnly, 5, true},
        {"the status's first copy cut empty", EStatus::FirstCopyEmpty, EData::HeaderOnly, 0, true},
        {"status files unreadable", EStatus::Unreadable, EData::HeaderOnly, 0, true},
        {"the channel idle in the status", EStatus::ChannelIdle, EData::HeaderOnly, 0, true},
        {"the start held by the status", EStatus::StartHeld, EData::HeaderOnly, 0, false},
        {"the channel idle, its test with records", EStatus::ChannelIdle, EData::WithRecords, 5, false},
        {"another channel's data file", EStatus::None, EData::HeaderOnly, 0, false, EName::OtherChannels},
        {"another unit's data file", EStatus::None, EData::HeaderOnly, 0, false, EName::OtherUnits},
        {"another unit's data file, status unreadable", EStatus::Unreadable, EData::HeaderOnly, 0, false,
         EName::OtherUnits},
        {"a name the station never makes", EStatus::None, EData::HeaderOnly, 0, false, EName::NeverMade},
        {"named by another channel too", EStatus::None, EData::HeaderOnly, 0, false, EName::Own, EAlso::OtherChannel},
        {"named by another unit too", EStatus::None, EData::HeaderOnly, 0, false, EName::Own, EAlso::OtherUnit},
    };
    const std::string stepFile = CStepFile::StepFilePath(m_line.m_strDevicePath, kAddress, kChl);
    const std::string stepCopy = m_dir / "state/halvik/DEV_COM5/" + CStepFile::StepFileName(kAddress, kChl);
    const std::string nameFile = m_line.m_strDevicePath + "/sys/name/02.nam";
    // A unit of the line that this search did not find.
    constexpr u8 kOtherAddress = 7;
    const std::string otherNameFile = m_line.m_strDevicePath + "/sys/name/08.nam";
    CAlertList alerts;
    COperatorAlert::Instance().SetSink(&alerts);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = c.file == EName::OtherChannels ? StationDataPath(kChl + 1)
                                 : c.file == EName::OtherUnits  ? StationDataPath(kChl, kOtherAddress)
                                 : c.file == EName::NeverMade   ? m_line.m_strDevicePath + "/data/t.vqa"
                                                                : DataPath();
        std::filesystem::remove(data);
        std::filesystem::remove(otherNameFile);
        if (c.data == EData::HeaderOnly || c.data == EData::CutInItsHeader) VqaTest::MakeFile(data, 8, 0);
        if (c.data == EData::CutInItsHeader) VqaTest::Cut(data, 100);
        if (c.data == EData::WithRecords) VqaTest::MakeFile(data, 8, kRecords);
        // The backup of the channel's last test, or the start's own.
        if (c.bakRecords > 0)
            VqaTest::MakeFile(BakPath(), 8, c.bakRecords, 1, 5);
        else
            VqaTest::MakeFile(BakPath(), 8, 0);
        const std::string backup = ReadWholeFile(BakPath());
        for (const std::string& path : {stepFile, stepCopy}) {
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            WriteWholeFile(path, "the start's program");
        }
        if (c.also == EAlso::OtherChannel)
            WriteNameFile({{kChl, data}, {kChl + 1, data}});
        else
            WriteNameFile(data);
        if (c.also == EAlso::OtherUnit) WriteNameFile({{0, data}}, kOtherAddress);
        const std::string names = ReadWholeFile(nameFile);
        st_ChlStatus records[CUnitCtrl::kChannels];
        for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
            records[k].nUnit = kAddress;
            records[k].nChl = static_cast<u32>(k);
        }
        records[kChl].bStartRequest = c.status == EStatus::StartHeld;
        for (const bool copyA : {true, false})
            std::filesystem::remove(CUnitStatusFile::FileName(m_line.m_strDevicePath, "/sys/", kAddress, copyA));
        if (c.status == EStatus::ChannelIdle || c.status == EStatus::StartHeld) {
            CUnitStatusFile status;
            ASSERT_TRUE(status.Save(kAddress, m_line.m_strDevicePath, "/sys/", records, CUnitCtrl::kChannels));
        }
        if (c.status == EStatus::FirstCopyEmpty)
            WriteWholeFile(CUnitStatusFile::FileName(m_line.m_strDevicePath, "/sys/", kAddress, true), "");
        if (c.status == EStatus::Unreadable)
            for (const bool copyA : {true, false})
                WriteWholeFile(CUnitStatusFile::FileName(m_line.m_strDevicePath, "/sys/", kAddress, copyA),
                               std::string(CUnitStatusFile::kFileSize, '\x5A'));
        m_line.m_Units[0] = NewUnit();
        alerts.alerts.clear();
        const std::string events = ReadWholeFile(CEventLog::Instance().TodayFileName());

        EXPECT_TRUE(CUnitRecovery::RestoreUnits(m_line));
        // Without a status the start may have reached the unit: it is told
        // to stop, whatever is removed.
        const bool lost = c.status == EStatus::FirstCopyEmpty || c.status == EStatus::Unreadable;
        const CChannel& channel = *Unit().GetChannel(kChl);
        EXPECT_EQ(lost, channel.IsRunning());
        EXPECT_EQ(lost, channel.WantsControl());
        EXPECT_EQ(c.removed, !FileExists(stepFile));
        EXPECT_EQ(c.removed, !FileExists(stepCopy));
        if (c.data != EData::Missing) {
            EXPECT_EQ(c.removed, !FileExists(data));
        }
        EXPECT_EQ(c.removed && c.bakRecords == 0, !FileExists(BakPath()));
        if (c.bakRecords > 0) {
            EXPECT_EQ(backup, ReadWholeFile(BakPath()));
        }
        EXPECT_EQ(c.removed, Unit().GetDataFileName(kChl).GetFileName().empty());
        if (c.removed) {
            EXPECT_EQ(std::string(CUnitFile::kNameFileSize, '\0'), ReadWholeFile(nameFile));
        } else {
            EXPECT_EQ(names, ReadWholeFile(nameFile));
        }
        // The start the status holds cannot go on here (its step file holds
        // no program): the operator is told.
        const bool refused = c.status == EStatus::StartHeld;
        EXPECT_EQ((lost ? 1u : 0u) + (refused ? 1u : 0u), alerts.alerts.size());
        const std::string logged = ReadWholeFile(CEventLog::Instance().TodayFileName()).substr(events.size());
        EXPECT_EQ(lost, logged.find("10000003") != std::string::npos);
        EXPECT_EQ(refused, logged.find("10000011") != std::string::npos);
    }
    COperatorAlert::Instance().SetSink(nullptr);
}

// With both status copies lost, a start whose data file holds no record may
// still have reached the unit: the unit is told to stop it as well as the
// tests with records, and only then are the start's files removed.
TEST_F(UnitRecoveryTest, ALostStatusStopsEveryNamedTestBeforeAStartIsRemoved)
{
    VqaTest::MakeFile(StationDataPath(0), 8, 0);
    VqaTest::MakeFile(CUnitRecovery::BakFilePath(m_line.m_strDevicePath, kLine, kAddress, 0), 8, 0);
    for (const int k : {1, 2}) {
        VqaTest::MakeFile(StationDataPath(k), 8, kRecords);
        VqaTest::MakeFile(CUnitRecovery::BakFilePath(m_line.m_strDevicePath, kLine, kAddress, k), 8, kRecords);
    }
    WriteNameFile({{0, StationDataPath(0)}, {1, StationDataPath(1)}, {2, StationDataPath(2)}});
    for (const bool copyA : {true, false})
        WriteWholeFile(CUnitStatusFile::FileName(m_line.m_strDevicePath, "/sys/", kAddress, copyA),
                       std::string(CUnitStatusFile::kFileSize, '\0'));
    CAlertList alerts;
    COperatorAlert::Instance().SetSink(&alerts);

    EXPECT_TRUE(CUnitRecovery::RestoreUnits(m_line));
    // The line's control walk over the unit's channels.
    CRecordingLink link;
    for (int k = 0; k < CUnitCtrl::kChannels; ++k)
        if (!Unit().ChannelCheckStop(link, 0, k)) Unit().ChannelCanStartup(link, 0, k);
    std::vector<std::vector<u8>> stops;
    for (const int k : {0, 1, 2}) {
        const CUnitRequestFrame stop = CUnitRequestFrame::Stop(0, k);
        stops.emplace_back(stop.Data(), stop.Data() + stop.Length());
    }
    EXPECT_EQ(stops, link.frames);
    EXPECT_EQ(1u, alerts.alerts.size());
    COperatorAlert::Instance().SetSink(nullptr);
    EXPECT_FALSE(FileExists(StationDataPath(0)));
    EXPECT_EQ("", Unit().GetDataFileName(0).GetFileName());
    for (const int k : {1, 2}) {
        EXPECT_EQ(kRecords, VqaTest::Indexes(StationDataPath(k)).size());
        EXPECT_EQ(StationDataPath(k), Unit().GetDataFileName(k).GetFileName());
    }
}

const std::string kCheckFailed = "Invalid Close RQ System,Check vqa file(%s)Error!!!";
const std::string kCopyFailed = "Invalid Close,CopyBakToMainVqa file(%s)Error!!!";

INSTANTIATE_TEST_SUITE_P(
    Cases, UnitRecoveryTest,
    ::testing::Values(
        SRecoveryCase{"FailingFileWithSoundBackup", EPlace::DataFolder, EBackup::Sound, true,
                      {kCheckFailed, "Check Unit(2) all vqa file!!!"},
                      "CopyBakToMainVqa file("},
        SRecoveryCase{"BackupUnder2048Bytes", EPlace::DataFolder, EBackup::Short, false,
                      {kCheckFailed, kCopyFailed}, "Check Bak Vqa file"},
        SRecoveryCase{"MissingBackup", EPlace::DataFolder, EBackup::Missing, false, {kCheckFailed, kCopyFailed},
                      "Check Bak Vqa file"},
        SRecoveryCase{"NameFilePointsOutsideTheDataFolder", EPlace::Outside, EBackup::Sound, false,
                      {"foreign data file %s dropped!"}, "Check vqa file("},
        SRecoveryCase{"LinkOutOfTheDataFolder", EPlace::Link, EBackup::Sound, false,
                      {"data file %s is not a plain file, skipped!"}, "Check vqa file("},
        SRecoveryCase{"FileWithoutTheHeader", EPlace::NoHeader, EBackup::Sound, false,
                      {"%s has no data file header, skipped!"}, "Check vqa file("}),
    [](const ::testing::TestParamInfo<SRecoveryCase>& info) { return std::string(info.param.name); });

} // namespace

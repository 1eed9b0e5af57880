// The station object over lines on pseudo-terminals of the unit simulator:
// its snapshot never waits for a channel another thread holds, its close
// stops only the lines with running channels and saves their units' status,
// and its operations reach exactly the line and channels they name; a
// database file that holds what the station's writes would run, named at
// starts, is left as it is while the line's running channel goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "MappedLinesFolder.h"
#include "engine/Channel.h"
#include "engine/Devices.h"
#include "engine/IStationEvents.h"
#include "engine/Station.h"
#include "engine/UnitChlMask.h"
#include "engine/UnitCtrl.h"
#include "records/ADBMgr.h"
#include "records/AppPaths.h"
#include "records/BatchUnit.h"
#include "records/ChlStatus.h"
#include "records/LogFile.h"
#include "records/OperatorAlert.h"
#include "records/ResString.h"
#include "records/StepJob.h"
#include "records/ZorStep.h"
#include "records/rqdb/SqliteDbConn.h"
#include "tests/support/DbQuery.h"
#include "tests/support/HoldingThread.h"
#include "tests/support/LongChargeJob.h"
#include "tests/support/TempDir.h"
#include "tools/unitsim/UnitSimulator.h"

namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The owner's side of the events: what came, in order.
class CRecordedEvents : public IStationEvents {
public:
    void OnEventsWaiting() override { ++m_nWaiting; }
    void OnStatusText(const std::string& text) override { m_Texts.push_back("status " + text); }
    void OnLineSearched(const std::string& line, int kind) override
    {
        m_Texts.push_back("searched " + line + " " + std::to_string(kind));
    }
    void OnLineCleared(const std::string& line) override { m_Texts.push_back("cleared " + line); }
    void OnUnitsRestored(const std::string& line, int unitCount) override
    {
        m_Texts.push_back("restored " + line + " " + std::to_string(unitCount));
    }
    void OnLineClosed(const std::string& line) override { m_Texts.push_back("closed " + line); }
    void OnAlert(const std::string& text, const std::string&) override
    {
        m_Texts.push_back("alert " + text);
        // A message box runs the owner's event loop while it is open.
        if (m_WhileAlertShown) m_WhileAlertShown(text);
        m_Texts.push_back("alert closed " + text);
    }

    bool Has(const std::string& text) const
    {
        return std::find(m_Texts.begin(), m_Texts.end(), text) != m_Texts.end();
    }

    size_t IndexOf(const std::string& text) const
    {
        return size_t(std::find(m_Texts.begin(), m_Texts.end(), text) - m_Texts.begin());
    }

    std::atomic<int> m_nWaiting{0};
    Texts m_Texts;
    std::function<void(const std::string& text)> m_WhileAlertShown;
};

st_UnitChlMask Selection(int unit, u8 mask)
{
    st_UnitChlMask selection;
    selection.Set(unit, mask);
    return selection;
}

// The status files a line's units left.
Texts StatusFiles(const std::string& lineFolder)
{
    Texts names;
    if (!std::filesystem::exists(lineFolder)) return names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(lineFolder))
        if (entry.path().extension() == ".sta") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The longest time between two sample requests to `address` from `from` to
// `to`, the ends counted as requests.
unitsim::SimTime LongestSampleGap(const unitsim::CUnitSimulator& sim, std::uint8_t address, unitsim::SimTime from,
                                  unitsim::SimTime to)
{
    unitsim::SimTime longest{0};
    unitsim::SimTime last = from;
    for (const auto& frame : sim.ReceivedFrames()) {
        if (frame.command != unitsim::kCmdSample || frame.address != address || frame.time < from || frame.time > to)
            continue;
        longest = std::max(longest, frame.time - last);
        last = frame.time;
    }
    return std::max(longest, to - last);
}

// Every debug-log line the station wrote into `folder`.
std::string DebugLogText(const std::string& folder)
{
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("RQ_VOK_", 0) == 0) text += ReadWholeFile(entry.path().string());
    return text;
}

class StationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_sources = UseMappedLinesFolder(m_dir);
        AppPaths::SetStateFolder(m_dir / "state");
    }
    void TearDown() override
    {
        m_station.reset();
        CLogFile::Instance().Init("");
    }

    // Two lines, COM61 and COM62, each with the units given; `system` is
    // the settings file's [SYSTEM] section.
    void StartLines(const std::vector<u8>& first, const std::vector<u8>& second, const std::string& system = "")
    {
        for (u8 address : first) m_first.AddUnit(unitsim::SUnitConfig::ForFirmware(address, 0x68));
        for (u8 address : second) m_second.AddUnit(unitsim::SUnitConfig::ForFirmware(address, 0x68));
        std::string error;
        for (auto* sim : {&m_first, &m_second}) {
            sim->SetStationTiming(unitsim::SStationTiming{.tick = unitsim::SimTime{0}});
            ASSERT_TRUE(sim->Start(&error)) << error;
        }
        WriteWholeFile(m_dir / "ZorControl.ini", "[SYSTEM]\r\n" + system + "\r\n[PORTS]\r\nCOM61=" +
                                                     m_first.SlavePath() + "\r\nCOM62=" + m_second.SlavePath() +
                                                     "\r\n[DEVICE]\r\nCOM61=3\r\nCOM62=3\r\n");
        m_station = std::make_unique<CStation>(m_sources);
        m_station->SetEvents(&m_events);
        ASSERT_TRUE(m_station->Open());
        // A line without units is not restored.
        ASSERT_TRUE(PumpUntil([&] {
            return (first.empty() || m_events.Has("restored COM61 " + std::to_string(first.size()))) &&
                   (second.empty() || m_events.Has("restored COM62 " + std::to_string(second.size())));
        })) << ::testing::PrintToString(m_events.m_Texts);
    }

    // Hands the station's news to the events on this thread until `done`.
    bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            m_station->DispatchEvents();
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    bool Running(const std::string& line, int unit, int chl)
    {
        const SStationSnapshot snapshot = m_station->TakeSnapshot();
        const SLineView* view = snapshot.FindLine(line);
        return view && unit < int(view->units.size()) && view->units[size_t(unit)].channels[chl].bRunning;
    }

    CUnitCtrl& UnitOn(const std::string& line, int unit)
    {
        return *dynamic_cast<CUnitCtrl*>(m_station->Devices()->FindComDevice(line)->GetUnit(unit));
    }

    int StopAllFrames(const unitsim::CUnitSimulator& sim)
    {
        int count = 0;
        for (const auto& frame : sim.ReceivedFrames())
            if (frame.command == unitsim::kCmdStopAll) ++count;
        return count;
    }

    TempDir m_dir;
    CQueryDevice::Sources m_sources;
    unitsim::CUnitSimulator m_first, m_second;
    CRecordedEvents m_events;
    std::unique_ptr<CStation> m_station;
};

TEST_F(StationTest, SnapshotShowsLinesAndUnitsAndNeverWaitsForAChannelAnotherThreadHolds)
{
    StartLines({0, 2}, {1});
    SStationSnapshot before = m_station->TakeSnapshot();
    ASSERT_EQ(before.lines.size(), 2u);
    EXPECT_EQ(before.lines[0].strName, "COM61");
    EXPECT_EQ(before.lines[0].nKind, SLineView::kKindCom);
    EXPECT_TRUE(before.lines[0].bConnected);
    ASSERT_EQ(before.lines[0].units.size(), 2u);
    EXPECT_EQ(before.lines[0].units[1].byAddress, 2);
    EXPECT_EQ(before.lines[0].units[1].nIndex, 1);
    EXPECT_TRUE(before.lines[0].units[1].bHasChannels);
    ASSERT_NE(before.lines[1].FindUnit(1), nullptr);
    EXPECT_EQ(before.lines[1].FindUnit(0), nullptr);
    EXPECT_FALSE(before.HasRunningChannel());
    const SChannelView last = before.lines[0].units[1].channels[2];
    EXPECT_NE(last.display.szVoltage[0], '\0');

    // Another thread holds channel 2 of the second unit until the snapshot
    // has returned, with no time limit of its own: a snapshot that waited
    // for it would not return at all. Meanwhile the holder moves the
    // channel's step time and cycle on.
    CChannel& held = *UnitOn("COM61", 1).GetChannel(2);
    std::optional<SStationSnapshot> during;
    {
        CHoldingThread holder(held.Lock(), [&] {
            st_ChlStatus moved;
            held.TryFillStatus(moved);
            moved.nStepTime = 77;
            moved.nCycleCount = 3;
            held.RestoreStatus(moved);
        });
        EXPECT_TRUE(ReturnsWithin(20s, [&] { during = m_station->TakeSnapshot(); }, [&] { holder.Release(); }))
            << "the snapshot waits for the channel another thread holds";
    }
    ASSERT_TRUE(during.has_value());
    // The held channel is shown from its last view, whole.
    const SChannelView& stale = during->lines[0].units[1].channels[2];
    EXPECT_TRUE(stale.bStale);
    EXPECT_STREQ(stale.display.szVoltage, last.display.szVoltage);
    EXPECT_STREQ(stale.display.szCurrent, last.display.szCurrent);
    EXPECT_STREQ(stale.display.szCapacity, last.display.szCapacity);
    EXPECT_STREQ(stale.display.szStatus, last.display.szStatus);
    EXPECT_EQ(stale.display.byStepKind, last.display.byStepKind);
    EXPECT_EQ(stale.display.nCycleNo, last.display.nCycleNo);
    EXPECT_EQ(stale.byWorkingStepType, last.byWorkingStepType);
    EXPECT_EQ(stale.nStepTime, last.nStepTime);
    EXPECT_EQ(stale.nCycleNo, last.nCycleNo);

    // Released, the channel is read again (the line's own thread may hold it
    // at one snapshot, never at all of them).
    SChannelView fresh;
    EXPECT_TRUE(PumpUntil([&] {
        fresh = m_station->TakeSnapshot().lines[0].units[1].channels[2];
        return !fresh.bStale;
    }));
    EXPECT_EQ(fresh.nStepTime, 77u);
    EXPECT_EQ(fresh.nCycleNo, 4u);
    EXPECT_EQ(fresh.display.nCycleNo, 4u);
}

TEST_F(StationTest, CloseStopsOnlyTheLineWithRunningChannelsAndSavesTheStatusOfItsRunningUnits)
{
    StartLines({0, 1}, {0});
    const st_StepJob job = LongChargeJob();
    ASSERT_TRUE(m_station->Start("COM61", job, Selection(0, 0x01), std::wstring(), std::string()));
    ASSERT_TRUE(PumpUntil([&] { return Running("COM61", 0, 0); }));
    EXPECT_TRUE(m_station->HasRunningChannel());
    EXPECT_EQ(StopAllFrames(m_first), 0);
    EXPECT_EQ(StopAllFrames(m_second), 0);
    // The line stops sampling, so nothing but the close saves the status any
    // more; then only the status files the close writes are looked at.
    COneDevice& line = *m_station->Devices()->FindComDevice("COM61");
    {
        HALVIK::CLockGuard guard(line.GetEngineLock());
        line.m_bSampling = 0;
    }
    ASSERT_TRUE(PumpUntil([&] {
        HALVIK::CLockGuard guard(line.GetEngineLock());
        return line.m_bWaitReply == 0;
    }));
    m_station->WaitForStatusSaves();
    for (const char* folder : {"_COM61", "_COM62"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir / folder))
            if (entry.path().extension() == ".sta") std::filesystem::remove(entry.path());
    ASSERT_TRUE(StatusFiles(m_dir / "_COM61").empty());

    m_station->Close();
    // The simulator reads the frame on its own thread: wait for it to arrive.
    EXPECT_TRUE(m_first.WaitUntil([&] { return StopAllFrames(m_first) >= 1; }, 10s));
    EXPECT_EQ(StopAllFrames(m_first), 1);
    EXPECT_EQ(StopAllFrames(m_second), 0);
    // The running unit (address 0, "001") has its status; the idle unit
    // beside it and the idle line have none.
    for (const auto& name : StatusFiles(m_dir / "_COM61")) EXPECT_EQ(name.substr(0, 3), "001") << name;
    EXPECT_FALSE(StatusFiles(m_dir / "_COM61").empty());
    EXPECT_TRUE(StatusFiles(m_dir / "_COM62").empty());
    EXPECT_TRUE(m_station->TakeSnapshot().lines.empty());

    // The next run on the same folder takes the test up again from what the
    // close saved.
    m_station.reset();
    m_events.m_Texts.clear();
    m_station = std::make_unique<CStation>(m_sources);
    m_station->SetEvents(&m_events);
    ASSERT_TRUE(m_station->Open());
    ASSERT_TRUE(PumpUntil([&] { return m_events.Has("restored COM61 2"); }));
    EXPECT_TRUE(PumpUntil([&] { return Running("COM61", 0, 0); }));
    EXPECT_FALSE(Running("COM61", 1, 0));
}

TEST_F(StationTest, OperationsReachOnlyTheNamedLineAndSelectedChannels)
{
    StartLines({0}, {0});
    const st_StepJob job = LongChargeJob();
    EXPECT_FALSE(m_station->Start("COM99", job, Selection(0, 0x01), std::wstring(), std::string()));
    // A unit index beyond the line's list is not reached.
    st_UnitChlMask selection = Selection(0, 0x05);
    selection.Set(7, 0xFF);
    ASSERT_TRUE(m_station->Start("COM62", job, selection, std::wstring(), std::string()));
    ASSERT_TRUE(PumpUntil([&] { return Running("COM62", 0, 0) && Running("COM62", 0, 2); }));
    for (int k = 0; k < 8; ++k) {
        EXPECT_FALSE(Running("COM61", 0, k)) << k;
        if (k != 0 && k != 2) {
            EXPECT_FALSE(Running("COM62", 0, k)) << k;
        }
    }

    // A stop on the other line leaves these channels running.
    ASSERT_TRUE(m_station->Stop("COM61", Selection(0, 0xFF)));
    EXPECT_TRUE(Running("COM62", 0, 0));
    ASSERT_TRUE(m_station->Stop("COM62", Selection(0, 0x01)));
    EXPECT_TRUE(PumpUntil([&] { return !Running("COM62", 0, 0); }));
    EXPECT_TRUE(Running("COM62", 0, 2));
    const SChannelView stopped = m_station->TakeSnapshot().lines[1].units[0].channels[0];
    EXPECT_EQ(stopped.display.bWorking, 0);
    EXPECT_EQ(stopped.display.bStopped, 1);

    // The stopped channel takes its test up again; nothing else changes.
    ASSERT_TRUE(m_station->Resume("COM62", Selection(0, 0x01)));
    EXPECT_TRUE(PumpUntil([&] { return Running("COM62", 0, 0); }));
    EXPECT_FALSE(Running("COM61", 0, 0));

    EXPECT_TRUE(m_station->Stop("COM62", Selection(0, 0x05)));
    EXPECT_TRUE(PumpUntil([&] { return !m_station->HasRunningChannel(); }));
}

TEST_F(StationTest, ARunningChannelsDataAndBackupFilesAreKnownByAnyNameUntilItStops)
{
    StartLines({0}, {});
    ASSERT_TRUE(m_station->Start("COM61", LongChargeJob(), Selection(0, 0x01), std::wstring(), std::string()));
    ASSERT_TRUE(PumpUntil([&] { return Running("COM61", 0, 0); }));
    CChannel& channel = *UnitOn("COM61", 0).GetChannel(0);
    const std::string data = channel.GetVqaFileName();
    const std::string backup = channel.GetRoot() + "/sys/bak/" + channel.GetBakName();
    ASSERT_TRUE(std::filesystem::exists(data));
    const std::filesystem::path folder = std::filesystem::path(data).parent_path();
    const std::string other = (folder / "20200101_000000_01_2.vqa").string();
    WriteWholeFile(other, "old test");
    const std::string alias = m_dir / "alias";
    std::filesystem::create_directory_symlink(folder, alias);
    const std::string viaAlias = alias + "/" + std::filesystem::path(data).filename().string();

    EXPECT_TRUE(m_station->IsRunningChannelFile(data));
    EXPECT_TRUE(m_station->IsRunningChannelFile(backup));
    EXPECT_TRUE(m_station->IsRunningChannelFile(folder.string() + "/./" + std::filesystem::path(data).filename().string()));
    EXPECT_TRUE(m_station->IsRunningChannelFile(viaAlias));
    EXPECT_FALSE(m_station->IsRunningChannelFile(other));
    EXPECT_FALSE(m_station->IsRunningChannelFile(folder.string()));

    ASSERT_TRUE(m_station->Stop("COM61", Selection(0, 0x01)));
    ASSERT_TRUE(PumpUntil([&] { return !Running("COM61", 0, 0); }));
    EXPECT_FALSE(m_station->IsRunningChannelFile(data));
    EXPECT_FALSE(m_station->IsRunningChannelFile(viaAlias));
}

TEST_F(StationTest, EveryOperationOnALineTheStationDoesNotHaveIsRefusedAndReachesNoLine)
{
    StartLines({0}, {});
    const st_StepJob job = LongChargeJob();
    const st_UnitChlMask all = Selection(0, 0xFF);
    const std::vector<st_BatchUnit> batch(1);
    const std::vector<std::pair<const char*, std::function<bool()>>> operations{
        {"check", [&] { return m_station->CheckVersion("COM99", all); }},
        {"start", [&] { return m_station->Start("COM99", job, all, std::wstring(), std::string()); }},
        {"batch", [&] { return m_station->StartBatch("COM99", job, all, batch, std::wstring()); }},
        {"program", [&] { return m_station->ChangeProgram("COM99", job, all, std::string()); }},
        {"stop", [&] { return m_station->Stop("COM99", all); }},
        {"resume", [&] { return m_station->Resume("COM99", all); }},
        {"jump", [&] { return m_station->Jump("COM99", 1, all); }},
        {"backup settings", [&] { return m_station->SetBackupSettings("COM99", job, all); }},
        {"backup copy", [&] { return m_station->BackupCopy("COM99", all, m_dir / "copies", true, ""); }},
        {"export", [&] { return m_station->Export("COM99", all, 1, u"", u""); }},
    };
    for (const auto& [name, operation] : operations) EXPECT_FALSE(operation()) << name;
    m_station->WaitForCopies();
    EXPECT_FALSE(m_station->HasRunningChannel());
    for (int k = 0; k < 8; ++k) EXPECT_FALSE(Running("COM61", 0, k)) << k;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "copies"));
}

// "ö" has no GBK form, "é" has one: the name files of lines under "björn"
// could not keep their tests' data file paths.
TEST_F(StationTest, AnApplicationFolderWhoseLinesCannotKeepTheirTestsIsReportedAtStartUp)
{
    for (const std::string name : {"björn", "café"}) {
        SCOPED_TRACE(name);
        const std::string app = m_dir / name;
        std::filesystem::create_directories(app);
        AppPaths::SetAppFolder(app);
        CRecordedEvents events;
        CStation station(m_sources);
        station.SetEvents(&events);
        station.Open();
        station.DispatchEvents();
        const bool alerted = std::any_of(events.m_Texts.begin(), events.m_Texts.end(), [&](const std::string& text) {
            return text == "alert " + FormatResString(613, {app});
        });
        EXPECT_EQ(name == "björn", alerted) << ::testing::PrintToString(events.m_Texts);
        const bool logged = ReadWholeFile(CLogFile::Instance().CurrentFileName())
                                .find("CLineDataDirs::CheckAppFolder folder " + app + " cannot hold tests") !=
                            std::string::npos;
        EXPECT_EQ(name == "björn", logged);
    }
    AppPaths::SetAppFolder(m_dir.Path());
}

TEST_F(StationTest, TheLinesNewsReachesTheOwnerOnlyThroughDispatch)
{
    StartLines({0}, {});
    // The idle line found no unit: the owner closed it at a dispatch.
    EXPECT_TRUE(PumpUntil([&] { return m_events.Has("closed COM62"); }));
    EXPECT_GT(m_events.m_nWaiting.load(), 0);
    EXPECT_TRUE(m_events.Has("searched COM61 1"));
    const SStationSnapshot snapshot = m_station->TakeSnapshot();
    ASSERT_NE(snapshot.FindLine("COM62"), nullptr);
    EXPECT_FALSE(snapshot.FindLine("COM62")->bConnected);
    EXPECT_TRUE(snapshot.FindLine("COM62")->units.empty());

    m_station->Requery("COM61");
    EXPECT_TRUE(PumpUntil([&] { return m_events.Has("cleared COM61"); }));
    EXPECT_TRUE(PumpUntil([&] {
        return std::count(m_events.m_Texts.begin(), m_events.m_Texts.end(), "restored COM61 1") == 2;
    }));
}

TEST_F(StationTest, AMissingFtdiLibraryIsToldToTheOperator)
{
    m_sources.strFtdiLibrary = "libftdi1-none.so.2";
    StartLines({0}, {});
    EXPECT_TRUE(PumpUntil([&] { return m_events.Has("alert 没发现libftdi1-none.so.2!"); }))
        << ::testing::PrintToString(m_events.m_Texts);
}

TEST_F(StationTest, AnAlertIsShownAfterTheNewsOfItsBatchAndOneAtATime)
{
    StartLines({0}, {});
    EXPECT_TRUE(PumpUntil([&] { return m_events.Has("closed COM62"); }));
    // One batch: an alert, then the requery's "cleared".
    const int waiting = m_events.m_nWaiting.load();
    COperatorAlert::Instance().Show("first", "caption");
    m_station->Requery("COM61");
    ASSERT_GE(m_events.m_nWaiting.load(), waiting + 2);
    // While the first box is open the new search ends and another alert comes.
    m_events.m_WhileAlertShown = [&](const std::string& text) {
        if (text != "first") return;
        COperatorAlert::Instance().Show("second", "caption");
        EXPECT_TRUE(PumpUntil([&] {
            return std::count(m_events.m_Texts.begin(), m_events.m_Texts.end(), "restored COM61 1") == 2;
        }));
    };
    m_station->DispatchEvents();
    m_events.m_WhileAlertShown = nullptr;
    const Texts& texts = m_events.m_Texts;
    const size_t restoredAgain =
        size_t(std::find(texts.rbegin(), texts.rend(), "restored COM61 1").base() - texts.begin()) - 1;
    // The older "cleared" never comes after the newer search's units.
    EXPECT_LT(m_events.IndexOf("cleared COM61"), restoredAgain);
    EXPECT_LT(m_events.IndexOf("cleared COM61"), m_events.IndexOf("alert first"));
    EXPECT_EQ(m_events.IndexOf("alert closed first") + 1, m_events.IndexOf("alert second"));
    EXPECT_LT(m_events.IndexOf("alert second"), texts.size());
    EXPECT_EQ(texts.back(), "alert closed second");
}

// The station's own file, whose index table another program made anew with
// a CHECK constraint that runs one function call of seconds on every
// insert. The running channel writes into the same file, so an insert that
// held the file would hold its records, and with them its line.
TEST_F(StationTest, AFileWithACostlyCheckNamedAtStartsIsLeftAndTheLinesRunningChannelKeepsBeingSampled)
{
    StartLines({0}, {}, "ACCESSDBMODE_SETTING=1");
    const std::string db = m_dir / "costly.vqb";
    ASSERT_TRUE(CADBMgr::Instance().OpenDB(Wide(db)));
    CADBMgr::Instance().CloseDB(Wide(db));
    std::string columns = "F_ID INTEGER PRIMARY KEY";
    for (const char* const* c = CSqliteDbConn::kIndexColumns; *c; ++c) columns += std::string(", ") + *c;
    ASSERT_EQ("", DbValue(db, "drop table HV_IndexFile"));
    ASSERT_EQ("", DbValue(db, "create table HV_IndexFile (" + columns +
                                  ", check (length(replace(substr(hex(zeroblob(500000)), 1, 1000000), "
                                  "hex(zeroblob(250000)) || '1', '')) > 0))"));
    const std::string before = ReadWholeFile(db);
    st_StepJob job = LongChargeJob();
    job.nRecTime = 1;
    ASSERT_TRUE(m_station->Start("COM61", job, Selection(0, 0x01), Wide(db), std::string()));
    ASSERT_TRUE(PumpUntil([&] { return Running("COM61", 0, 0); }));

    const unitsim::SimTime from = m_first.Now();
    ASSERT_TRUE(m_station->Start("COM61", job, Selection(0, 0x06), Wide(db), std::string()));
    ASSERT_TRUE(PumpUntil([&] { return Running("COM61", 0, 1) && Running("COM61", 0, 2); }));
    // A few seconds of the tests: their records would go into the file too.
    const auto end = std::chrono::steady_clock::now() + 3s;
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; });
    const unitsim::SimTime to = m_first.Now();

    EXPECT_LT(LongestSampleGap(m_first, 0, from, to), unitsim::SimTime{1s});
    EXPECT_TRUE(Running("COM61", 0, 0));
    EXPECT_FALSE(CADBMgr::Instance().IsOpen(Wide(db)));
    EXPECT_EQ(before, ReadWholeFile(db));
    EXPECT_FALSE(FileExists(db + "-wal"));
    // Each channel's start was told.
    Texts alerts;
    for (const std::string& text : m_events.m_Texts)
        if (text.rfind("alert ", 0) == 0 && text.rfind("alert closed ", 0) != 0) alerts.push_back(text);
    EXPECT_EQ(3u, alerts.size()) << ::testing::PrintToString(alerts);
    for (const std::string& text : alerts) EXPECT_NE(std::string::npos, text.find(db)) << text;
    EXPECT_NE(std::string::npos, DebugLogText(m_dir / "Log").find("CADBMgr::OpenDB " + db));
}

// Another program holds the database file named at a start of four
// channels: in a file of a rollback journal from the opening on, in a WAL
// file from the start's first transaction. The start waits for it once and
// tells the operator once that it is busy; the four tests go on without the
// file and write nothing into it, also once a later start writes into it.
TEST_F(StationTest, AStartIntoAFileAnotherProgramHoldsWaitsForItOnceAndItsTestsLeaveIt)
{
    StartLines({0, 1}, {}, "ACCESSDBMODE_SETTING=1");
    for (const int unit : {0, 1}) {
        const bool wal = unit == 1;
        SCOPED_TRACE(wal ? "WAL journal" : "rollback journal");
        const std::string db = m_dir / (wal ? "wal.vqb" : "rollback.vqb");
        if (wal) {
            ASSERT_EQ("wal", DbValue(db, "pragma journal_mode=WAL"));
        }
        CDbBusyHolder holder(db);
        ASSERT_TRUE(holder.Held());
        ASSERT_TRUE(m_station->Start("COM61", LongChargeJob(), Selection(unit, 0x0F), Wide(db), std::string()));
        holder.Release();
        ASSERT_TRUE(m_station->Start("COM61", LongChargeJob(), Selection(unit, 0x10), Wide(db), std::string()));
        // The later test's first step begins after the four's.
        ASSERT_TRUE(PumpUntil([&] {
            return DbValue(db, "select count(*) from HV_StaticFile") == "1" && Running("COM61", unit, 0) &&
                   Running("COM61", unit, 1) && Running("COM61", unit, 2) && Running("COM61", unit, 3);
        })) << DbValue(db, "select count(*) from HV_StaticFile");

        Texts alerts;
        for (const std::string& text : m_events.m_Texts)
            if (text.find(db) != std::string::npos && text.rfind("alert ", 0) == 0 &&
                text.rfind("alert closed ", 0) != 0)
                alerts.push_back(text);
        EXPECT_EQ(Texts{"alert " + FormatResString(630, {db})}, alerts);
        const std::string log = DebugLogText(m_dir / "Log");
        size_t waits = 0;
        for (size_t at = log.find(db + " was busy"); at != std::string::npos; at = log.find(db + " was busy", at + 1))
            ++waits;
        EXPECT_EQ(3u, waits) << log;
        // Rows and a data table of the later test alone.
        const std::string unitNo = std::to_string(unit + 1);
        EXPECT_EQ((DbRows{{unitNo, "5"}}), DbQuery(db, "select F_UnitName, F_ChannelNo from HV_IndexFile"));
        EXPECT_EQ((DbRows{{unitNo, "5"}}), DbQuery(db, "select F_UnitName, F_ChannelNo from HV_StaticFile"));
        EXPECT_EQ((DbRows{{"_" + unitNo + "_5"}}),
                  DbQuery(db, "select substr(name, -4) from sqlite_master where type = 'table' and name not like "
                              "'HV%'"));
    }
}

} // namespace

// The start of a unit's channels beside the unit's other channels: a start
// that another thread's hold on a neighbour never stops, and a start refused
// because the unit's status could not be saved, which leaves the unit's
// files as it found them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "RecordedUnitFixture.h"
#include "engine/Channel.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/LineDataDirs.h"
#include "engine/StatusWriter.h"
#include "engine/UnitConfigXml.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitRecovery.h"
#include "records/AppPaths.h"
#include "records/EventLog.h"
#include "records/StepFile.h"
#include "records/UnitStatusFile.h"
#include "tests/support/HoldingThread.h"
#include "tests/support/ScopedNotices.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr int kLine = 3;

// Every folder and file below `root`, each file with its size and a hash of
// its bytes.
std::map<std::string, std::string> Tree(const std::string& root)
{
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_directory()) {
            out[name] = "folder";
            continue;
        }
        const std::string bytes = ReadWholeFile(entry.path().string());
        out[name] = std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
    }
    return out;
}

class UnitStartTest : public RecordedUnitFixture {
protected:
    void SetUp() override
    {
        RecordedUnitFixture::SetUp();
        CEventLog::Instance().LoadMessageTable();
        record.bTimeOn = 1;
        record.nTime = 30;
    }

    // A line's folder with its folder tree, as the station makes it for
    // every line it sets up.
    std::string LineFolder(const std::string& port)
    {
        const std::string folder = m_app / ("_" + port);
        for (const char* sub : CLineDataDirs::kSubfolders) AppPaths::MakeFolders(folder + "/" + sub);
        return folder;
    }
    // The unit at address 0 as a search of the line finds it.
    std::unique_ptr<CUnitCtrl> Found(const std::string& folder)
    {
        auto found = std::make_unique<CUnitCtrl>(kLine, UnitReply(), folder, &now);
        found->SetRecorder(&recorder);
        return found;
    }
    // The same after a restart of the program: what the last run left of
    // the unit is put back.
    std::unique_ptr<CUnitCtrl> Restarted(const std::string& folder)
    {
        auto found = Found(folder);
        found->LoadUnitDataFileName();
        found->ConfigLoadFromXML();
        CUnitRecovery::LoadStatus(*found);
        return found;
    }

    // Starts channel k of `on` and has the unit take its first step and
    // write its first record.
    void RunTest(CUnitCtrl& on, int k, const std::wstring& dbPath = L"")
    {
        st_Start s = start;
        s.nChlMask = 1u << k;
        u8 made = 0;
        on.StartChannels(MakeProgram({CcStep(1, 500, 42000, 60), RestStep(10)}), protect, record, s, dbPath, "0",
                         &made);
        ASSERT_EQ(1u << k, made);
        ASSERT_TRUE(on.ChannelCanStartup(link, 0, k));
        on.OnStepAck(k);
        Advance(1);
        st_UnitSample sample;
        sample.byLayout = 38;
        sample.byWorkMask = static_cast<u8>(0x80u >> k);
        sample.nCurCode[k] = 8064;
        sample.nVoltCode[k] = 8064;
        on.UpdateSample(sample);
    }

    static st_ChlStatus OnDisk(const CUnitCtrl& of, int k)
    {
        st_ChlStatus records[CUnitStatusFile::kRecords];
        CUnitStatusFile file;
        EXPECT_TRUE(file.Load(0, of.GetUnitPath(), "/sys/", records, CUnitStatusFile::kRecords));
        return records[k];
    }
};

// A unit that has saved no status in this run yet (just found, or found with
// its status lost): channel 1 starts at once while another thread holds
// channel 6 with no time limit, and the unit's status on disk holds the
// start. What it tells of channel 6 is no worse than what the restart found:
// a restored running test is resumed by the next restart, and a test whose
// status was lost is stopped again by it.
TEST_F(UnitStartTest, AStartOnAUnitJustFoundGoesOnWhileANeighbourIsHeld)
{
    constexpr int kStarted = 0;
    constexpr int kHeld = 5;
    enum class ENeighbour { Idle, Running, StatusLost };
    const struct {
        const char* name;
        const char* port;
        ENeighbour neighbour;
    } cases[] = {
        {"no test beside", "COM10", ENeighbour::Idle},
        {"a running test beside, restored", "COM11", ENeighbour::Running},
        {"a running test beside, its status lost", "COM12", ENeighbour::StatusLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = LineFolder(c.port);
        if (c.neighbour != ENeighbour::Idle) {
            auto before = Found(folder);
            RunTest(*before, kHeld);
            before.reset(); // the program ends with the test running
        }
        if (c.neighbour == ENeighbour::StatusLost)
            for (const bool copyA : {true, false})
                WriteWholeFile(CUnitStatusFile::FileName(folder, "/sys/", 0, copyA),
                               std::string(CUnitStatusFile::kFileSize, '\0'));
        Advance(10);
        auto found = Restarted(folder);
        ScopedAlerts alerts;

        std::optional<u8> started;
        {
            CHoldingThread holder(found->GetChannel(kHeld)->Lock());
            st_Start s = start;
            s.nChlMask = 1u << kStarted;
            auto startOne = [&] {
                u8 made = 0;
                found->StartChannels(MakeProgram({RestStep(10)}), protect, record, s, L"", "0", &made);
                started = made;
            };
            EXPECT_TRUE(ReturnsWithin(20s, startOne, [&] { holder.Release(); }))
                << "the start waits for a channel it does not start";
        }
        ASSERT_TRUE(started.has_value());
        EXPECT_EQ(1u << kStarted, *started);
        EXPECT_TRUE(alerts.Texts().empty()) << ::testing::PrintToString(alerts.Texts());
        EXPECT_TRUE(OnDisk(*found, kStarted).bStartRequest);

        found.reset();
        auto again = Restarted(folder);
        CChannel& neighbour = *again->GetChannel(kHeld);
        CRecordingLink sent;
        switch (c.neighbour) {
        case ENeighbour::Idle:
            EXPECT_FALSE(neighbour.IsRunning());
            EXPECT_FALSE(again->ChannelCheckStop(sent, 0, kHeld));
            break;
        case ENeighbour::Running:
            EXPECT_TRUE(neighbour.IsRunning());
            EXPECT_TRUE(neighbour.IsNeedResume()) << "the restored test goes on";
            break;
        case ENeighbour::StatusLost:
            EXPECT_FALSE(neighbour.IsNeedResume());
            EXPECT_TRUE(again->ChannelCheckStop(sent, 0, kHeld)) << "the unknown test gets the stop again";
            break;
        }
        EXPECT_TRUE(again->GetChannel(kStarted)->IsStartRequested());
    }
}

// The unit's status cannot be saved (both copies cannot be written): the
// channels of the start do not start, the operator sees the alert of each
// channel and nothing else, and the start puts back whatever it wrote: the
// line's folder and the station's private state folder are as they were,
// and the channel shows its last test again. Started again once the status
// can be saved, the same start goes through with its database names.
TEST_F(UnitStartTest, AStartRefusedBecauseItsStatusCouldNotBeSavedLeavesNothingBehind)
{
    const std::string notSaved = "COM3 第001单元通道%d 状态文件无法保存，通道未启动";
    const struct {
        const char* name;
        const char* port;
        // A finished test on channel 1 (started again) and a running test on
        // channel 3; else the unit has never run a test.
        bool tests;
        bool writer;
    } cases[] = {
        {"a unit just found", "COM20", false, false},
        {"a unit with tests", "COM21", true, false},
        {"a unit just found, status writer", "COM22", false, true},
        {"a unit with tests, status writer", "COM23", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.writer && !recorder.GetStatusWriter()) {
            ASSERT_TRUE(recorder.EnableStatusWriter());
        }
        const std::string folder = LineFolder(c.port);
        auto found = Found(folder);
        CChannel& again = *found->GetChannel(0);
        std::string lastBackup;
        if (c.tests) {
            RunTest(*found, 0, L"/db/first.vqb");
            again.Stop(true);
            ASSERT_TRUE(found->ChannelCheckStop(link, 0, 0));
            found->OnStopAck(0);
            RunTest(*found, 2, L"/db/first.vqb");
            lastBackup = CChannelDataRecorder::BakPath(again);
        }
        Advance(10);
        // The saves the tests posted are written before the copies are
        // blocked: one written meanwhile would take a copy's place.
        if (CStatusWriter* writer = recorder.GetStatusWriter()) writer->Flush();
        // Folders where the copies belong: neither can be written.
        std::map<std::string, std::string> copies;
        for (const bool copyA : {true, false}) {
            const std::string path = CUnitStatusFile::FileName(folder, "/sys/", 0, copyA);
            if (FileExists(path)) copies[path] = ReadWholeFile(path);
            std::filesystem::remove(path);
            AppPaths::MakeFolders(path);
        }
        auto lineBefore = Tree(folder);
        const auto stateBefore = Tree(AppPaths::StateFolder());
        st_ChlStatus stateOfChannel;
        ASSERT_TRUE(again.TryFillStatus(stateOfChannel));
        const std::string lastData = again.GetVqaFileName();
        const std::wstring lastDb = again.GetDbPath();

        ScopedAlerts alerts;
        st_Start s = start;
        s.nChlMask = 0x03;
        u8 started = 0xFF;
        found->StartChannels(MakeProgram({RestStep(10)}), protect, record, s, L"/db/second.vqb", "0", &started);

        EXPECT_EQ(0, started);
        std::vector<std::string> told;
        for (const int k : {1, 2}) {
            char text[160];
            std::snprintf(text, sizeof(text), notSaved.c_str(), k);
            told.push_back(text);
        }
        EXPECT_EQ(told, alerts.Texts());
        auto lineAfter = Tree(folder);
        // The backup of a channel's last test makes way for every start (the
        // test's data file keeps its records).
        if (!lastBackup.empty()) {
            const std::string name = std::filesystem::path(lastBackup).lexically_relative(folder).string();
            lineBefore.erase(name);
            lineAfter.erase(name);
        }
        EXPECT_EQ(lineBefore, lineAfter);
        EXPECT_EQ(stateBefore, Tree(AppPaths::StateFolder()));
        st_ChlStatus stateAfter;
        ASSERT_TRUE(again.TryFillStatus(stateAfter));
        EXPECT_EQ(0, std::memcmp(&stateOfChannel, &stateAfter, sizeof(stateAfter)));
        EXPECT_EQ(lastData, again.GetVqaFileName());
        EXPECT_EQ(lastDb, again.GetDbPath());
        for (int k = 0; k < 2; ++k) {
            CRecordingLink quiet;
            EXPECT_FALSE(found->ChannelCanStartup(quiet, 0, k)) << k;
        }

        // The copies as they were, and writable again.
        for (const bool copyA : {true, false})
            std::filesystem::remove(CUnitStatusFile::FileName(folder, "/sys/", 0, copyA));
        for (const auto& [path, bytes] : copies) WriteWholeFile(path, bytes);
        Advance(1);
        found->StartChannels(MakeProgram({RestStep(10)}), protect, record, s, L"/db/second.vqb", "0", &started);
        EXPECT_EQ(0x03, started);
        CUnitConfigXml config(kLine, 0, folder);
        ASSERT_TRUE(config.Load());
        for (const int k : {0, 1}) EXPECT_EQ(L"/db/second.vqb", config.GetChannel(k).dbPath) << k;
        EXPECT_EQ(c.tests ? L"/db/first.vqb" : L"", config.GetChannel(2).dbPath);
    }
}

} // namespace

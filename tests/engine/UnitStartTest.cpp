// The start of a unit's channels beside the unit's other channels: a start
// that another thread's hold on a neighbour never stops, and a start refused
// because the unit's status could not be saved, which leaves the unit's
// files as it found them and puts back only its own channels' entries.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/mount.h>
#include <thread>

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
#include "records/OperatorAlert.h"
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

// Runs `work` on a thread of its own (the line's) while the first alert of
// a start is shown: a start that is refused tells the operator after it
// wrote its files and before it puts them back.
class CLineAtFirstAlert : public IAlertSink {
public:
    explicit CLineAtFirstAlert(std::function<void()> work) : m_work(std::move(work))
    {
        COperatorAlert::Instance().SetSink(this);
    }
    ~CLineAtFirstAlert() override { COperatorAlert::Instance().SetSink(nullptr); }
    CLineAtFirstAlert(const CLineAtFirstAlert&) = delete;
    CLineAtFirstAlert& operator=(const CLineAtFirstAlert&) = delete;

    void ShowAlert(const std::string& /*text*/, const std::string& /*caption*/) override
    {
        if (m_bRan) return;
        m_bRan = true;
        std::thread line(m_work);
        line.join();
    }
    bool Ran() const { return m_bRan; }

private:
    std::function<void()> m_work;
    bool m_bRan = false;
};

// A folder that is a file system of its own with no room left, as long as
// the object lives: a full disk. Mounting needs the right to; without it
// the folder stays as it was.
class CFullFolder {
public:
    explicit CFullFolder(std::string folder) : m_strFolder(std::move(folder))
    {
        if (::mount("tmpfs", m_strFolder.c_str(), "tmpfs", 0, "size=4k") != 0) return;
        m_bMounted = true;
        WriteWholeFile(m_strFolder + "/filler", std::string(4096, 'f'));
    }
    ~CFullFolder()
    {
        if (m_bMounted) ::umount2(m_strFolder.c_str(), MNT_DETACH);
    }
    CFullFolder(const CFullFolder&) = delete;
    CFullFolder& operator=(const CFullFolder&) = delete;
    bool IsFull() const { return m_bMounted; }

private:
    std::string m_strFolder;
    bool m_bMounted = false;
};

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

    // Starts the channels of `mask` of `on` with a rest program: the
    // channels whose start was made.
    u8 StartRest(CUnitCtrl& on, u8 mask, const std::wstring& dbPath = L"")
    {
        st_Start s = start;
        s.nChlMask = mask;
        u8 started = 0xFF;
        on.StartChannels(MakeProgram({RestStep(10)}), protect, record, s, dbPath, "0", &started);
        return started;
    }

    // Folders where the status copies of the unit in `folder` belong:
    // neither can be written. Returns what the copies held.
    static std::map<std::string, std::string> BlockStatusCopies(const std::string& folder)
    {
        std::map<std::string, std::string> copies;
        for (const bool copyA : {true, false}) {
            const std::string path = CUnitStatusFile::FileName(folder, "/sys/", 0, copyA);
            if (FileExists(path)) copies[path] = ReadWholeFile(path);
            std::filesystem::remove(path);
            AppPaths::MakeFolders(path);
        }
        return copies;
    }
    // The copies as they were, and writable again.
    static void UnblockStatusCopies(const std::string& folder, const std::map<std::string, std::string>& copies)
    {
        for (const bool copyA : {true, false})
            std::filesystem::remove(CUnitStatusFile::FileName(folder, "/sys/", 0, copyA));
        for (const auto& [path, bytes] : copies) WriteWholeFile(path, bytes);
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
        const auto copies = BlockStatusCopies(folder);
        auto lineBefore = Tree(folder);
        const auto stateBefore = Tree(AppPaths::StateFolder());
        st_ChlStatus stateOfChannel;
        ASSERT_TRUE(again.TryFillStatus(stateOfChannel));
        const std::string lastData = again.GetVqaFileName();
        const std::wstring lastDb = again.GetDbPath();

        ScopedAlerts alerts;
        EXPECT_EQ(0, StartRest(*found, 0x03, L"/db/second.vqb"));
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

        UnblockStatusCopies(folder, copies);
        Advance(1);
        EXPECT_EQ(0x03, StartRest(*found, 0x03, L"/db/second.vqb"));
        CUnitConfigXml config(kLine, 0, folder);
        ASSERT_TRUE(config.Load());
        for (const int k : {0, 1}) EXPECT_EQ(L"/db/second.vqb", config.GetChannel(k).dbPath) << k;
        EXPECT_EQ(c.tests ? L"/db/first.vqb" : L"", config.GetChannel(2).dbPath);
    }
}

// Another channel of the unit changes its program on the line's thread
// while a start of two channels is being refused (the unit's status cannot
// be saved): the change moves its test into a new data file and saves the
// name file after the start saved it and before the start puts it back. The
// start gives back only its own channels' entries: the name file names the
// new file for the changed channel, and after the program ends with that
// test running, the restart resumes it in the new file.
TEST_F(UnitStartTest, ARefusedStartKeepsTheDataFileAProgramChangeNamedMeanwhile)
{
    constexpr int kChanged = 2;
    const std::string folder = LineFolder("COM24");
    auto found = Found(folder);
    RunTest(*found, kChanged);
    CChannel& changed = *found->GetChannel(kChanged);
    const std::string oldFile = changed.GetVqaFileName();
    Advance(10);
    // The change stops the test; the line takes the new program up at its
    // next control pass.
    st_Start change = start;
    change.nChlMask = 1u << kChanged;
    found->SetDynSteps(MakeProgram({CcStep(1, 300, 42000, 60), RestStep(10)}), protect, record, change, "0");
    ASSERT_TRUE(found->ChannelCheckStop(link, 0, kChanged));
    found->OnStopAck(kChanged);
    Advance(1);
    const auto copies = BlockStatusCopies(folder);

    {
        CLineAtFirstAlert line([&] {
            CRecordingLink sent;
            EXPECT_TRUE(found->ChannelCanStartup(sent, 0, kChanged));
        });
        EXPECT_EQ(0, StartRest(*found, 0x03));
        ASSERT_TRUE(line.Ran());
    }
    const std::string newFile = changed.GetVqaFileName();
    ASSERT_NE(oldFile, newFile);
    EXPECT_EQ(newFile, found->GetDataFileName(kChanged).GetFileName());
    CUnitFile names;
    names.SetUnitPath(folder);
    names.SetUnitAddress(0);
    ASSERT_TRUE(names.LoadUnitDataFileName());
    EXPECT_EQ(newFile, names.GetDataFileName(kChanged).GetFileName());
    for (const int k : {0, 1}) EXPECT_EQ("", names.GetDataFileName(k).GetFileName()) << k;

    // The unit takes the new program up; the line's save holds it.
    UnblockStatusCopies(folder, copies);
    found->OnStepAck(kChanged);
    found.reset(); // the program ends with the test running
    auto again = Restarted(folder);
    EXPECT_TRUE(again->GetChannel(kChanged)->IsRunning());
    EXPECT_EQ(newFile, again->GetChannel(kChanged)->GetVqaFileName());
    EXPECT_EQ(newFile, again->GetDataFileName(kChanged).GetFileName());
}

// A start on a unit just found whose status folder is on a full disk: the
// first status save cannot be written, the operator is told, and the
// refused start leaves the line's folder as it was: no name file, XML
// configuration or status copy of the start.
TEST_F(UnitStartTest, ARefusedStartOnAFullDiskLeavesTheFoldersOfAUnitJustFoundAsTheyWere)
{
    const std::string folder = LineFolder("COM25");
    CFullFolder full(folder + "/sys/status");
    if (!full.IsFull()) GTEST_SKIP() << "no file system can be mounted here";
    auto found = Found(folder);
    const auto before = Tree(folder);
    ScopedAlerts alerts;
    EXPECT_EQ(0, StartRest(*found, 0x01, L"/db/first.vqb"));
    EXPECT_EQ((std::vector<std::string>{"Disk is Full Error, please delete some files!",
                                        "COM3 第001单元通道1 状态文件无法保存，通道未启动"}),
              alerts.Texts());
    EXPECT_EQ(before, Tree(folder));
}

} // namespace

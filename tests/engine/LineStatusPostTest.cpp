// When a line's step posts its units' status saves and writes the records a
// reply brings: after the request that the step sends (the saves once per
// unit), so that a reply bringing records or an acknowledgement does not
// keep the wire idle while the records are appended and the unit's whole
// status is posted for each of them. Two units of eight channels on the unit
// simulator's pseudo-terminal, the real recorder with its status writer,
// hand-fed ticks on a manual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <poll.h>
#include <string>
#include <vector>

#include "ChannelTestSupport.h"
#include "SimPtyLine.h"
#include "engine/Channel.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/LineDataDirs.h"
#include "engine/StatusWriter.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitCtrlFactory.h"
#include "records/AppPaths.h"
#include "records/Clock.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tools/unitsim/UnitSimulator.h"

namespace {

// A request the line wrote: its command, and the status saves its step had
// posted and the bytes the units' data files held before it left.
struct SWrite {
    u8 address;
    u8 command;
    u64 postsBefore;
    u64 dataBytes;
};

// The line, noting the writer's posts at each step and at each request.
class CPostWatchLine : public CPtyLine {
public:
    CPostWatchLine(const unitsim::CUnitSimulator& sim, const CStatusWriter& writer)
        : CPtyLine("COM9", sim), m_Writer(writer)
    {
    }
    bool WriteDataToCom(u32 length, u8* sent) override
    {
        m_Writes.push_back({m_SendBuf[1], m_SendBuf[3], m_Writer.GetPostCount() - m_nStepPosts, DataBytes()});
        return CPtyLine::WriteDataToCom(length, sent);
    }
    // A tick, then the replies while one is awaited; each step's posts are
    // counted from its start.
    void Step()
    {
        Begin();
        OnTimer();
        m_TickPosts.push_back(m_Writer.GetPostCount() - m_nStepPosts);
        while (m_bWaitReply && Answered()) {
            pollfd pfd{GetHandle(), POLLIN, 0};
            if (poll(&pfd, 1, 10000) <= 0) break;
            const size_t writes = m_Writes.size();
            Begin();
            const u64 bytes = DataBytes();
            OnBytesArrived();
            m_ReadSteps.push_back(
                {writes, m_Writes.size() - writes, m_Writer.GetPostCount() - m_nStepPosts, bytes, DataBytes()});
        }
    }
    // What the data files of the line's units hold.
    u64 DataBytes() const
    {
        u64 bytes = 0;
        for (int u = 0; u < GetUnitCount(); ++u)
            if (const auto* unit = dynamic_cast<const CUnitCtrl*>(GetUnit(u)))
                for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
                    std::error_code ec;
                    const std::string& path = unit->GetChannel(k)->GetVqaFileName();
                    const auto size = path.empty() ? 0 : std::filesystem::file_size(path, ec);
                    bytes += ec ? 0 : size;
                }
        return bytes;
    }

    struct SReadStep {
        size_t firstWrite; // index of the step's first request in m_Writes
        size_t writes;     // requests it sent
        u64 posts;         // saves the whole step posted
        u64 bytesBefore;   // what the data files held before the step
        u64 bytesAfter;    // and after it
    };
    std::vector<SWrite> m_Writes;
    std::vector<SReadStep> m_ReadSteps;
    std::vector<u64> m_TickPosts;

private:
    void Begin() { m_nStepPosts = m_Writer.GetPostCount(); }
    const CStatusWriter& m_Writer;
    u64 m_nStepPosts = 0;
};

class LineStatusPostTest : public testing::Test {
protected:
    void SetUp() override
    {
        AppPaths::SetStateFolder(m_state.Path());
        WriteWholeFile(m_app / "ZorControl.ini", "[SYSTEM]\r\nENABLEBAKFILE_SETTING=1\r\n");
        ASSERT_TRUE(CLineDataDirs::CreateDataDirs("COM9"));
        ASSERT_TRUE(recorder.EnableStatusWriter());
        // Ticks are hand-fed, faster than real time.
        sim.SetStationTiming(unitsim::SStationTiming{.tick = unitsim::SimTime{0}});
        for (u8 address = 0; address < 2; ++address) sim.AddUnit(unitsim::SUnitConfig::ForFirmware(address, 0x68));
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        CSerialsPolicy::MapPort("COM9", sim.SlavePath());
        line = std::make_unique<CPostWatchLine>(sim, *recorder.GetStatusWriter());
        line->m_nMaxAddress = 1;
        line->SetUnitFactory(&factory);
        ASSERT_TRUE(line->Open("COM9", 9600));
        line->StartQuery();
        for (int i = 0; i < 2000 && !line->m_bSampling; ++i) line->Step();
        ASSERT_TRUE(line->m_bSampling);
        ASSERT_EQ(2, line->GetUnitCount());
    }
    void TearDown() override
    {
        line.reset();
        sim.Stop();
        AppPaths::SetStateFolder(m_savedState);
    }

    CUnitCtrl& Unit(int u) { return *dynamic_cast<CUnitCtrl*>(line->GetUnit(u)); }

    // What the grid's start does, for every channel of both units.
    void StartAll()
    {
        const CStepList steps = MakeProgram({CcStep(ZorStep::stChargeCurrent, 500, 0, 60)});
        for (int u = 0; u < 2; ++u) {
            CUnitCtrl& unit = Unit(u);
            for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
                ASSERT_TRUE(unit.MakeDataFileName(k));
                ASSERT_TRUE(unit.GetChannel(k)->Clone(steps, protect, record, start));
            }
            ASSERT_TRUE(unit.SaveUnitDataFileName());
            for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
                const st_ChlDataFileName& name = unit.GetDataFileName(k);
                unit.GetChannel(k)->Start(unit.GetUnitPath(), name.GetFileName(), name.GetStartTime(), L"", "0");
            }
        }
    }

    // Steps a second each until both units answered their first sample
    // after the start, which writes the first record of every channel.
    bool RunToFirstSamples()
    {
        for (int i = 0; i < 200 && sim.CommandCount(1, unitsim::kCmdSample) == 0; ++i) {
            clock.Advance(std::chrono::seconds(1));
            line->Step();
        }
        for (int u = 0; u < 2; ++u)
            for (int k = 0; k < CUnitCtrl::kChannels; ++k)
                if (Unit(u).GetChannel(k)->GetRecordIndex() < 2) return false; // numbered from 1
        return true;
    }

    TempDir m_app;
    TempDir m_state;
    std::string m_savedState = AppPaths::StateFolder();
    ScopedAppFolder m_appFolder{m_app.Path()};
    ScopedDebugLog m_log{m_app.Path()};
    CManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))};
    ScopedClock m_clock{clock};
    unitsim::CUnitSimulator sim;
    CChannelDataRecorder recorder;
    CUnitCtrlFactory factory{&recorder};
    std::unique_ptr<CPostWatchLine> line;
    st_Protect protect;
    st_Record record;
    st_Start start;
};

} // namespace

TEST_F(LineStatusPostTest, AReplyPostsItsUnitsStatusOnceAfterTheNextRequestLeft)
{
    StartAll();
    // The start commands (each acknowledged, the next sent from the read
    // step), then the first samples: unit 0's writes the first record of its
    // eight channels, and unit 1's request leaves from that read step.
    ASSERT_TRUE(RunToFirstSamples());

    struct SCase {
        const char* what;
        u8 reply;            // the request the step's reply answered
        u8 request;          // the request the step sent
        bool requestedPosts; // the unit of the request posts as well
        int count;           // such steps
    };
    const SCase cases[] = {
        {"acknowledgement of a start command, the next channel's command", 0x02, 0x02, true, 15},
        {"first sample of unit 0 (eight first records), unit 1's sample request", 0x06, 0x06, false, 1},
    };
    for (const SCase& c : cases) {
        int seen = 0;
        for (const auto& step : line->m_ReadSteps) {
            if (step.firstWrite == 0 || step.writes == 0) continue;
            if (line->m_Writes[step.firstWrite - 1].command != c.reply) continue; // not a reply to such a request
            const SWrite& answered = line->m_Writes[step.firstWrite - 1];
            const SWrite& sent = line->m_Writes[step.firstWrite];
            if (sent.command != c.request) continue;
            ++seen;
            EXPECT_EQ(0u, sent.postsBefore) << c.what << ": a save was posted before the request left";
            const u64 units = c.requestedPosts && sent.address != answered.address ? 2 : 1;
            EXPECT_EQ(units, step.posts) << c.what << ": one save of each unit the step reached";
        }
        EXPECT_EQ(c.count, seen) << c.what;
    }
}

TEST_F(LineStatusPostTest, ATickPostsEachUnitOnceWhateverItsChannelsRecorded)
{
    record.bTimeOn = 1;
    record.nTime = 1;
    StartAll();
    ASSERT_TRUE(RunToFirstSamples());
    // A second on: the ticks write every channel's timed record, each unit at
    // its turn.
    line->m_TickPosts.clear();
    const u32 before = Unit(0).GetChannel(7)->GetRecordIndex() + Unit(1).GetChannel(7)->GetRecordIndex();
    clock.Advance(std::chrono::seconds(2));
    for (int i = 0; i < 3; ++i) line->Step();
    EXPECT_EQ(before + 2, Unit(0).GetChannel(7)->GetRecordIndex() + Unit(1).GetChannel(7)->GetRecordIndex());
    u64 posts = 0;
    for (u64 tick : line->m_TickPosts) {
        EXPECT_LE(tick, 2u) << "a tick posts each unit it reached once";
        posts += tick;
    }
    EXPECT_LE(posts, 4u);
}

TEST_F(LineStatusPostTest, TheRecordsAReplyBringsAreWrittenAfterTheNextRequestLeft)
{
    StartAll();
    ASSERT_TRUE(RunToFirstSamples());
    // Unit 0's first sample after the start: the step sends unit 1's sample
    // request, then appends the first record of unit 0's eight channels.
    int seen = 0;
    for (const auto& step : line->m_ReadSteps) {
        if (step.firstWrite == 0 || step.writes == 0) continue;
        const SWrite& answered = line->m_Writes[step.firstWrite - 1];
        const SWrite& sent = line->m_Writes[step.firstWrite];
        if (answered.command != 0x06 || answered.address != 0 || sent.command != 0x06 || sent.address != 1) continue;
        if (step.bytesAfter == step.bytesBefore) continue; // a sample that recorded nothing
        ++seen;
        EXPECT_EQ(step.bytesBefore, sent.dataBytes) << "a record was written before the request left";
        EXPECT_EQ(step.bytesBefore + CUnitCtrl::kChannels * sizeof(st_VqaData), step.bytesAfter)
            << "the step's records are in the files when it ends";
    }
    EXPECT_EQ(1, seen);
}

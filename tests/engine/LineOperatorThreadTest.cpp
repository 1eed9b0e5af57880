// A line on its own read thread and 5 ms tick against the unit simulator,
// with the test thread in the operator window's place: it starts, stops and
// resumes a channel and keeps reading what the grid shows while the line
// samples and steps the channel. Its worth is under ThreadSanitizer, which
// sees every access the two sides share.
#include <gtest/gtest.h>

#include <chrono>

#include "ChannelTestSupport.h"
#include "engine/Channel.h"
#include "engine/SerialsPolicy.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitCtrlFactory.h"
#include "engine/ZorCom.h"
#include "records/AppPaths.h"
#include "records/EventCode.h"
#include "tests/support/TempDir.h"
#include "tools/unitsim/UnitSimulator.h"

namespace {

using Bytes = std::vector<u8>;

// One test drives a whole channel run: the simulator plays unit 0, the line searches and samples
// it, and the test starts, stops, resumes and finishes channel 0. WaitFor ties the two sides
// together, since each poll first calls Refresh and then tests its condition, so the grid's reads
// keep overlapping the line's work. Unit and channel are reached under m_UnitListLock for
// starting, stopping and refreshing. Only after Disconnect are the frames and events compared.
class LineOperatorThreadTest : public testing::Test {
protected:
    void SetUp() override { AppPaths::SetAppFolder(m_app.Path()); }
    void TearDown() override
    {
        // The line goes first, while the simulator still serves the other end of its
        // pseudo-terminal.
        line.Disconnect();
        sim.Stop();
        AppPaths::SetAppFolder(m_saved);
    }

    // What the grid reads of channel 0 at each refresh, under the unit-list
    // lock as the grid holds it.
    void Refresh()
    {
        HALVIK::CLockGuard guard(line.m_UnitListLock);
        unit->UpdateChlDisplay(0);
        shown = unit->GetChlDisplay(0);
        detail = unit->GetDetailVersionText();
        stepTime = unit->GetChlStepTime(0);
        stepKind = unit->GetChlStepKind(0);
        cycleNo = unit->GetChlCycleNo(0);
        capacity = unit->GetChannel(0)->GetCapacity();
    }

    // Refreshes until `pred` holds; false after a generous limit.
    template <class Pred>
    bool WaitFor(Pred pred)
    {
        return sim.WaitUntil(
            [&] {
                Refresh();
                return pred();
            },
            std::chrono::seconds(20));
    }

    void Script(double volts, double milliamps)
    {
        // A script of one sample holds that reading until the next call; negative milliamps stand
        // for discharging.
        sim.SetScript(0, 0, {unitsim::SScriptSample::FromValues(volts, milliamps, config)});
    }

    std::vector<Bytes> ChannelFrames() const
    {
        std::vector<Bytes> out;
        // Leaves out the search, sample and detail version requests, whose number depends on
        // timing, so that the channel's own commands can be compared exactly.
        for (const auto& f : sim.ReceivedFrames())
            if (f.command != 0x00 && f.command != 0x06 && f.command != 0x2F) out.push_back(f.bytes);
        return out;
    }

    unitsim::CUnitSimulator sim;
    unitsim::SUnitConfig config = unitsim::SUnitConfig::ForFirmware(0, 4097);
    CFakeRecorder recorder;
    CUnitCtrlFactory factory{&recorder};
    CZorCom line{"COM8"};
    CUnitCtrl* unit = nullptr;

    st_ChlDisplay shown;
    std::string detail;
    u32 stepTime = 0;
    u8 stepKind = 0;
    u32 cycleNo = 0;
    double capacity = 0;
    TempDir m_app;

private:
    // Initialised on construction, before SetUp changes the folder, so it holds the value TearDown
    // must put back.
    std::string m_saved = AppPaths::AppFolder();
};

TEST_F(LineOperatorThreadTest, OperatorStopsAndResumesWhileTheLineRuns)
{
    sim.AddUnit(config);
    Script(4.0, 0);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    // Has to precede Connect, which opens the line by the name COM8.
    CSerialsPolicy::MapPort("COM8", sim.SlavePath());
    // Limits the search to address 0, the only unit there is.
    line.m_nMaxAddress = 0;
    line.SetUnitFactory(&factory);
    ASSERT_TRUE(line.Connect("COM8", 9600));
    line.StartQuery();
    ASSERT_TRUE(sim.WaitUntil(
        [&] {
            // The line's thread sets the flag, so the test reads it under the engine lock.
            HALVIK::CLockGuard guard(line.GetEngineLock());
            return line.m_bSampling != 0;
        },
        std::chrono::seconds(20)));
    {
        HALVIK::CLockGuard guard(line.m_UnitListLock);
        unit = dynamic_cast<CUnitCtrl*>(line.GetUnit(0));
    }
    ASSERT_NE(nullptr, unit);
    CChannel& chl = *unit->GetChannel(0);

    st_Protect protect;
    st_Record record;
    st_Start start;
    {
        HALVIK::CLockGuard guard(line.m_UnitListLock);
        // The end voltages are in tenths of a millivolt: 42000 is 4.2 V, which the later 4.21 V
        // passes, and 30000 is 3.0 V, which 2.99 V undercuts.
        ASSERT_TRUE(chl.Clone(MakeProgram({CcStep(1, 500, 42000), CcStep(2, 500, 30000), TypeStep(ZorStep::stEnd)}),
                              protect, record, start));
        chl.Start(m_app.Path(), m_app / "t.vqa", "", L"", "0");
    }
    Script(4.0, 500);
    ASSERT_TRUE(WaitFor([&] { return chl.IsRunning() && chl.GetStepTime() > 0; }));

    {
        HALVIK::CLockGuard guard(line.m_UnitListLock);
        // Bit 0 of the mask selects channel 0.
        unit->StopChannels(0x01);
    }
    ASSERT_TRUE(WaitFor([&] { return !chl.IsRunning(); }));
    EXPECT_TRUE(chl.IsUserStop());
    {
        HALVIK::CLockGuard guard(line.m_UnitListLock);
        unit->ResumeChannels(0x01);
    }
    ASSERT_TRUE(WaitFor([&] { return chl.IsRunning() && !chl.IsNeedResume(); }));

    Script(4.21, 500);
    // Step IDs count from 0, so 1 is the discharge. The discharging values are scripted only once
    // its command is no longer pending.
    ASSERT_TRUE(WaitFor([&] { return chl.GetWorkingStepID() == 1 && !chl.IsStepCommandPending(); }));
    Script(2.99, -500);
    ASSERT_TRUE(WaitFor([&] { return !chl.IsRunning(); }));
    line.Disconnect();

    EXPECT_TRUE(chl.IsFinished());
    Refresh();
    EXPECT_EQ(0, shown.bWorking);
    EXPECT_EQ(1, shown.bFinished);
    EXPECT_EQ(0u, stepKind);
    // The byte before 0x5A is the XOR of all from the address on: 00^04^02^01^80^1F = 98.
    const Bytes charge{0xFF, 0x00, 0x04, 0x02, 0x01, 0x80, 0x1F, 0x98, 0x5A};
    const Bytes discharge{0xFF, 0x00, 0x04, 0x01, 0x01, 0x80, 0x1F, 0x9B, 0x5A};
    const Bytes stop{0xFF, 0x00, 0x02, 0x05, 0x01, 0x06, 0x5A};
    // Resuming sends the charge command a second time, and the closing stop comes from the
    // program's end, not from the operator.
    EXPECT_EQ((std::vector<Bytes>{charge, stop, charge, discharge, stop}), ChannelFrames());
    EXPECT_EQ(std::vector<u32>({evStartOk, evUserStop, evResume, evFinish}), recorder.Events());
    EXPECT_EQ("", sim.ViolationReport());
}

} // namespace

// A line engine on a real COM transport (a pseudo-terminal of the unit
// simulator) with the full unit control: hand-fed ticks, a manual clock one
// second a tick, scripted samples.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>

#include "AppPaths.h"
#include "Channel.h"
#include "ChannelTestSupport.h"
#include "Clock.h"
#include "EventLog.h"
#include "ProtocolPolicy.h"
#include "SerialsPolicy.h"
#include "TempDir.h"
#include "UnitCtrl.h"
#include "UnitCtrlFactory.h"
#include "UnitSimulator.h"

namespace {

using Bytes = std::vector<u8>;

class CEventCounter : public IEventSink {
public:
    void AddLogItem(u64, u32 code, const std::string&) override { codes.push_back(code); }
    std::vector<u32> codes;
};

class LineEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        AppPaths::SetAppFolder(m_app.Path());
        unitsim::SStationTiming timing;
        timing.tick = unitsim::SimTime{0}; // ticks are hand-fed, faster than real time
        sim.SetStationTiming(timing);
        Clock::Install(&clock);
    }
    void TearDown() override
    {
        line.reset();
        sim.Stop();
        Clock::Install(nullptr);
        AppPaths::SetAppFolder(m_saved);
    }

    // Starts the simulator with its units and searches them.
    void Connect(int maxAddress = 0)
    {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        CSerialsPolicy::MapPort("COM9", sim.SlavePath());
        line = std::make_unique<CProtocolPolicy>("COM9");
        line->m_nMaxAddress = maxAddress;
        line->SetUnitFactory(&factory);
        ASSERT_TRUE(line->Open("COM9", 9600));
        line->StartQuery();
        for (int i = 0; i < 2000 && !line->m_bSampling; ++i) Tick(false);
        ASSERT_TRUE(line->m_bSampling);
    }

    CUnitCtrl& Unit(int index) { return *dynamic_cast<CUnitCtrl*>(line->GetUnit(index)); }

    void StartChannel(int unit, int k, const CStepList& steps)
    {
        CChannel* chl = Unit(unit).GetChannel(k);
        ASSERT_TRUE(chl->Clone(steps, protect, record, start));
        chl->Start(m_app.Path(), m_app / "t.vqa", "", L"", "0");
    }

    // One tick; then, while a reply is awaited, the bytes of the line.
    void Tick(bool advance = true)
    {
        if (advance) clock.Advance(std::chrono::seconds(1));
        line->OnTimer();
        while (line->m_bWaitReply && !m_bSilence) {
            pollfd pfd{line->GetHandle(), POLLIN, 0};
            if (poll(&pfd, 1, 300) <= 0) {
                m_bSilence = true; // runs into its time-out
                break;
            }
            line->OnBytesArrived();
        }
        if (!line->m_bWaitReply) m_bSilence = false;
    }

    template <class Pred>
    bool TickUntil(Pred pred, int maxTicks = 5000)
    {
        for (int i = 0; i < maxTicks; ++i) {
            if (pred()) return true;
            Tick();
        }
        return pred();
    }

    void Script(int k, double volts, double milliamps, bool closed = false)
    {
        auto s = unitsim::SScriptSample::FromValues(volts, milliamps, config);
        s.reportClosed = closed;
        sim.SetScript(0, k, {s});
    }

    // The channel commands the unit received (query, detail and sample
    // requests left out).
    std::vector<Bytes> ChannelFrames() const
    {
        std::vector<Bytes> out;
        for (const auto& f : sim.ReceivedFrames())
            if (f.command != 0x00 && f.command != 0x06 && f.command != 0x2F) out.push_back(f.bytes);
        return out;
    }

    unitsim::CUnitSimulator sim;
    unitsim::SUnitConfig config = unitsim::SUnitConfig::ForFirmware(0, 0x68);
    CManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))};
    CFakeRecorder recorder;
    CUnitCtrlFactory factory{&recorder};
    std::unique_ptr<CProtocolPolicy> line;
    st_Protect protect;
    st_Record record;
    st_Start start;

private:
    bool m_bSilence = false;
    TempDir m_app;
    std::string m_saved = AppPaths::AppFolder();
};

const Bytes kChargeFrame{0xFF, 0x00, 0x04, 0x02, 0x01, 0x80, 0x1F, 0x98, 0x5A};
const Bytes kRestFrame{0xFF, 0x00, 0x04, 0x01, 0x01, 0x00, 0x00, 0x04, 0x5A};
const Bytes kDischargeFrame{0xFF, 0x00, 0x04, 0x01, 0x01, 0x80, 0x1F, 0x9B, 0x5A};
const Bytes kStopFrame{0xFF, 0x00, 0x02, 0x05, 0x01, 0x06, 0x5A};

TEST_F(LineEndToEndTest, ChargeRestDischargeEnd)
{
    sim.AddUnit(config);
    Script(0, 4.0, 0);
    Connect();
    StartChannel(0, 0,
                 MakeProgram({CcStep(1, 500, 42000), RestStep(1), CcStep(2, 500, 30000), TypeStep(ZorStep::stEnd)}));
    CChannel& chl = *Unit(0).GetChannel(0);
    ASSERT_TRUE(TickUntil([&] { return chl.IsRunning(); }));
    Script(0, 4.0, 500);
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_EQ(0, chl.GetWorkingStepID());
    Script(0, 4.21, 500);
    ASSERT_TRUE(TickUntil([&] { return chl.GetWorkingStepID() == 1 && !chl.IsStepCommandPending(); }));
    Script(0, 4.1, 0);
    for (int i = 0; i < 30; ++i) Tick();
    EXPECT_EQ(1, chl.GetWorkingStepID()); // the rest lasts its minute
    ASSERT_TRUE(TickUntil([&] { return chl.GetWorkingStepID() == 2 && !chl.IsStepCommandPending(); }));
    Script(0, 3.5, -500);
    for (int i = 0; i < 10; ++i) Tick();
    Script(0, 2.99, -500);
    ASSERT_TRUE(TickUntil([&] { return !chl.IsRunning(); }));

    EXPECT_TRUE(chl.IsFinished());
    EXPECT_EQ((std::vector<Bytes>{kChargeFrame, kRestFrame, kDischargeFrame, kStopFrame}), ChannelFrames());
    EXPECT_EQ(unitsim::kCmdStop, sim.ChannelState(0, 0).command);
    EXPECT_EQ(std::vector<u32>({evStartOk, evFinish}), recorder.Events());
    EXPECT_EQ("", sim.ViolationReport());
}

TEST_F(LineEndToEndTest, SafetyStopIsRepeatedUntilAcknowledged)
{
    sim.AddUnit(config);
    Script(0, 4.0, 0);
    Connect();
    protect.bVolUpperOn = 1;
    protect.fVolUpper = 4.3f;
    StartChannel(0, 0, MakeProgram({CcStep(1, 500, 0, 10), TypeStep(ZorStep::stEnd)}));
    CChannel& chl = *Unit(0).GetChannel(0);
    ASSERT_TRUE(TickUntil([&] { return chl.IsRunning(); }));
    unitsim::SFault drop;
    drop.kind = unitsim::EFaultKind::DropReply;
    drop.command = unitsim::kCmdStop;
    drop.count = 1;
    sim.InjectFault(drop);
    Script(0, 4.35, 500);
    ASSERT_TRUE(TickUntil([&] { return !chl.IsRunning(); }));
    EXPECT_TRUE(chl.IsProtectStop());
    EXPECT_EQ((std::vector<Bytes>{kChargeFrame, kStopFrame, kStopFrame}), ChannelFrames());
    EXPECT_EQ(std::vector<u32>({evStartOk, evSafetyStop}), recorder.Events());
}

TEST_F(LineEndToEndTest, LostStepAcknowledgementIsResent)
{
    sim.AddUnit(config);
    Script(0, 4.0, 0);
    Connect();
    StartChannel(0, 0, MakeProgram({CcStep(1, 500, 0, 1), RestStep(10), TypeStep(ZorStep::stEnd)}));
    CChannel& chl = *Unit(0).GetChannel(0);
    ASSERT_TRUE(TickUntil([&] { return chl.IsRunning(); }));
    unitsim::SFault drop;
    drop.kind = unitsim::EFaultKind::DropReply;
    drop.command = unitsim::kCmdCCDischarge;
    drop.count = 1;
    sim.InjectFault(drop);
    ASSERT_TRUE(TickUntil([&] { return chl.GetWorkingStepID() == 1 && !chl.IsStepCommandPending(); }));
    EXPECT_EQ((std::vector<Bytes>{kChargeFrame, kRestFrame, kRestFrame}), ChannelFrames());
    // The rest counts from the acknowledgement, not from the lost command.
    EXPECT_LE(chl.GetStepTime(), 1u);
}

TEST_F(LineEndToEndTest, ChannelClosedByTheUnitGetsItsCommandAgain)
{
    sim.AddUnit(config);
    Script(0, 4.0, 0);
    Connect();
    StartChannel(0, 0, MakeProgram({CcStep(1, 500, 0, 10), TypeStep(ZorStep::stEnd)}));
    CChannel& chl = *Unit(0).GetChannel(0);
    ASSERT_TRUE(TickUntil([&] { return chl.IsRunning(); }));
    Script(0, 4.0, 500, true);
    ASSERT_TRUE(TickUntil([&] { return chl.IsNeedResume(); }));
    Script(0, 4.0, 500);
    ASSERT_TRUE(TickUntil([&] { return !chl.IsNeedResume(); }));
    EXPECT_EQ((std::vector<Bytes>{kChargeFrame, kChargeFrame}), ChannelFrames());
    EXPECT_TRUE(chl.IsRunning());
}

TEST_F(LineEndToEndTest, SilentUnitCountsFailures)
{
    CEventCounter events;
    CEventLog::Instance().SetEventSink(&events);
    sim.AddUnit(config);
    Script(0, 4.0, 0);
    Connect();
    StartChannel(0, 0, MakeProgram({CcStep(1, 500, 0, 10), TypeStep(ZorStep::stEnd)}));
    CChannel& chl = *Unit(0).GetChannel(0);
    ASSERT_TRUE(TickUntil([&] { return chl.IsRunning(); }));
    events.codes.clear();
    sim.SetSilent(0, true);
    ASSERT_TRUE(TickUntil([&] { return chl.GetCommErrors() == 10; }, 20000));
    EXPECT_TRUE(events.codes.empty());
    ASSERT_TRUE(TickUntil([&] { return chl.GetCommErrors() == 11; }, 2000));
    EXPECT_EQ(std::vector<u32>{evCommError}, events.codes);
    EXPECT_TRUE(chl.IsRunning());
    CEventLog::Instance().SetEventSink(nullptr);
}

TEST_F(LineEndToEndTest, TwoChannelsEachWaitForTheirAcknowledgement)
{
    sim.AddUnit(config);
    Script(0, 4.0, 0);
    Script(1, 4.0, 0);
    Connect();
    StartChannel(0, 0, MakeProgram({CcStep(1, 500, 0, 1), RestStep(1), TypeStep(ZorStep::stEnd)}));
    StartChannel(0, 1, MakeProgram({CcStep(1, 500, 0, 1), RestStep(1), TypeStep(ZorStep::stEnd)}));
    CChannel& a = *Unit(0).GetChannel(0);
    CChannel& b = *Unit(0).GetChannel(1);
    ASSERT_TRUE(TickUntil([&] { return a.IsRunning() && b.IsRunning(); }));
    ASSERT_TRUE(TickUntil([&] { return !a.IsRunning() && !b.IsRunning(); }));
    EXPECT_TRUE(a.IsFinished());
    EXPECT_TRUE(b.IsFinished());
    const Bytes charge1{0xFF, 0x00, 0x04, 0x02, 0x02, 0x80, 0x1F, 0x9B, 0x5A};
    const Bytes rest1{0xFF, 0x00, 0x04, 0x01, 0x02, 0x00, 0x00, 0x07, 0x5A};
    const Bytes stop1{0xFF, 0x00, 0x02, 0x05, 0x02, 0x05, 0x5A};
    // Both channels step in the same sample cycles, channel 0 first; the
    // unit acknowledges each command before the next is written.
    EXPECT_EQ((std::vector<Bytes>{kChargeFrame, charge1, kRestFrame, rest1, kStopFrame, stop1}), ChannelFrames());
    EXPECT_EQ("", sim.ViolationReport());
}

} // namespace

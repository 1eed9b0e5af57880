/*
 * Takes single units through their working life with no device attached. A query reply fixes
 * ranges, multiplier and firmware version; StartChannel then loads a program, starts it and
 * acknowledges the first step, in that order, and samples, stops and failures are fed in directly.
 * Results are read from the channels, the display records, the save count of the status file and
 * the frames kept by the recording link. The global application folder points at a temporary one
 * while a test runs.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ChannelTestSupport.h"
#include "engine/Channel.h"
#include "engine/UnitCtrl.h"
#include "records/AppPaths.h"
#include "records/EventLog.h"
#include "tests/support/TempDir.h"

namespace {

// The default ranges matter to the tests below: 1000 gives multiplier 10 and 5 gives voltages with
// four decimals. Tests that need another layout change the returned reply before they build the
// unit.
st_UnitQueryInfo Reply15(u8 address, u8 version, u32 curRange = 1000, u32 voltRange = 5)
{
    st_UnitQueryInfo info;
    info.byLayout = 15;
    info.byAddress = address;
    info.byVersion = version;
    info.nCurRange = curRange;
    info.nVoltRange = voltRange;
    return info;
}

class CEventCounter : public IEventSink {
public:
    void AddLogItem(u64, u32 code, const std::string&) override { codes.push_back(code); }
    std::vector<u32> codes;
};

class UnitCtrlTest : public testing::Test {
protected:
    // m_saved is initialised before this body runs, so it holds the folder that was set before the
    // test.
    UnitCtrlTest() { AppPaths::SetAppFolder(m_app.Path()); }
    // This body runs before m_app is destroyed, so the global setting is put back while the
    // temporary folder still exists.
    ~UnitCtrlTest() override { AppPaths::SetAppFolder(m_saved); }

    // Starts a program on one channel and lets the unit take its first step.
    void StartChannel(CUnitCtrl& unit, int k, const CStepList& steps)
    {
        CChannel* chl = unit.GetChannel(k);
        st_Protect protect;
        st_Record record;
        st_Start start;
        // On failure ASSERT leaves just this helper; the calling test goes on with a channel that
        // is not running.
        ASSERT_TRUE(chl->Clone(steps, protect, record, start));
        chl->Start(m_app.Path(), m_app / "t.vqa", "", L"", "0");
        // The acknowledgement belongs to a command already sent, so it has to come after
        // ChannelCanStartup.
        ASSERT_TRUE(unit.ChannelCanStartup(link, 0, k));
        unit.OnStepAck(k);
    }

    // Units get the address of this value, not a copy, so it must outlive them; the end date on
    // the display is derived from it.
    u64 now = 1700000000;
    CFakeRecorder recorder;
    CRecordingLink link;

private:
    TempDir m_app;
    std::string m_saved = AppPaths::AppFolder();
};

TEST_F(UnitCtrlTest, RangesAndMultiplierFromTheQueryReply)
{
    // The multiplier shrinks as the range grows, from 10000 at range 5 to 10 at 1000, and stays at
    // 10 for 20000.
    const struct {
        u32 curRange;
        u32 multiplier;
    } cases[] = {{5, 10000}, {50, 1000}, {500, 100}, {1000, 10}, {20000, 10}};
    for (const auto& c : cases) {
        CUnitCtrl unit(3, Reply15(2, 0x68, c.curRange), "/tmp", &now);
        EXPECT_EQ(c.multiplier, unit.GetCurMultiplier());
        EXPECT_EQ(0x68u, unit.FirmwareVersion());
        // The last channel stands for all eight: the unit hands its multiplier down to its
        // channels.
        EXPECT_EQ(c.multiplier, unit.GetChannel(7)->GetCurMultiplier());
    }
}

TEST_F(UnitCtrlTest, DetailVersionUnitReadsTheSecondRange)
{
    st_UnitQueryInfo info = Reply15(0, 0);
    info.byLayout = 25;
    info.nDetailVersion = 4097;
    // With the second range on, current must come from nCurCode2 and nCurRange2 together: 8064 /
    // 16128 * 100 = 50. The first code would give 100 on that range, and the second code on the
    // first range would give 500.
    info.bySecondRange = 1;
    info.nCurRange2 = 100;
    CUnitCtrl unit(3, info, "/tmp", &now);
    unit.SetRecorder(&recorder);
    EXPECT_EQ(4097u, unit.FirmwareVersion());
    EXPECT_EQ(0, unit.GetVersion());
    StartChannel(unit, 0, MakeProgram({RestStep(1), TypeStep(ZorStep::stEnd)}));
    st_UnitSample sample;
    sample.byAddress = 0;
    sample.byWorkMask = 0x80;
    sample.nCurCode[0] = 16128;
    sample.nCurCode2[0] = 8064;
    unit.UpdateSample(sample);
    EXPECT_FLOAT_EQ(50.0f, unit.GetChannel(0)->GetCurrent());
}

TEST_F(UnitCtrlTest, SamplesReachRunningChannelsByTheirBits)
{
    CUnitCtrl unit(3, Reply15(0, 0x68), "/tmp", &now);
    unit.SetRecorder(&recorder);
    StartChannel(unit, 2, MakeProgram({RestStep(1), TypeStep(ZorStep::stEnd)}));
    EXPECT_TRUE(unit.HasRunningChl());
    EXPECT_FALSE(unit.IsChlRunning(1));
    // Channels are numbered 0 to 7; an index past the end answers false.
    EXPECT_FALSE(unit.IsChlRunning(8));

    st_UnitSample sample;
    // Work bits count from the top, 0x80 >> 2 = 0x20 for channel 2, while disable bits count from
    // the bottom.
    sample.byWorkMask = 0x20; // channel 2 works
    // Full scale is code 16128, so 8064 on the 5 V range reads 2.5 V. Channel 1 gets full scale,
    // which would show as 5 V if it were taken.
    sample.nVoltCode[2] = 8064;
    sample.nVoltCode[1] = 16128;
    unit.UpdateSample(sample);
    EXPECT_FLOAT_EQ(2.5f, unit.GetChannel(2)->GetVoltage());
    EXPECT_FLOAT_EQ(0.0f, unit.GetChannel(1)->GetVoltage()); // not running: skipped

    // Disabled (bit 1 << 2): values stay.
    sample.byDisableMask = 0x04;
    sample.nVoltCode[2] = 100;
    unit.UpdateSample(sample);
    EXPECT_FLOAT_EQ(2.5f, unit.GetChannel(2)->GetVoltage());

    // Work bit clear: the channel must be resumed.
    sample.byDisableMask = 0;
    sample.byWorkMask = 0x80;
    unit.UpdateSample(sample);
    EXPECT_TRUE(unit.GetChannel(2)->IsNeedResume());
    // The resume goes out through the same call as a start, so the link's last frame is the one to
    // compare.
    ASSERT_TRUE(unit.ChannelCanStartup(link, 0, 2));
    EXPECT_EQ((std::vector<u8>{0xFF, 0x00, 0x04, 0x01, 0x04, 0x00, 0x00, 0x01, 0x5A}), link.frames.back());
}

TEST_F(UnitCtrlTest, EveryEleventhSampleFailureIsAnEvent)
{
    CEventCounter events;
    CEventLog::Instance().SetEventSink(&events);
    CUnitCtrl unit(3, Reply15(4, 0x68), "/tmp", &now);
    // Ten failures mark the unit as failed but stay silent; the 11th raises the event and the
    // count begins again, so the next one comes with the 22nd.
    for (int i = 0; i < 10; ++i) unit.OnSampleFail();
    EXPECT_TRUE(events.codes.empty());
    EXPECT_TRUE(unit.IsSampleFailed());
    unit.OnSampleFail();
    EXPECT_EQ(std::vector<u32>{evCommError}, events.codes);
    for (int i = 0; i < 10; ++i) unit.OnSampleFail();
    EXPECT_EQ(1u, events.codes.size());
    unit.OnSampleFail();
    EXPECT_EQ(2u, events.codes.size());
    // One good sample is enough to clear the failed state.
    unit.UpdateSample(st_UnitSample{});
    EXPECT_FALSE(unit.IsSampleFailed());
    // The event log is a singleton and would otherwise keep a pointer to the local counter after
    // the test.
    CEventLog::Instance().SetEventSink(nullptr);
}

TEST_F(UnitCtrlTest, CommandsAndAcknowledgementsSaveTheStatus)
{
    TempDir line;
    // The status folder must be there before the unit saves into it.
    ASSERT_TRUE(AppPaths::MakeFolders(line / "sys/status"));
    CUnitCtrl unit(3, Reply15(0, 0x68), line.Path(), &now);
    unit.SetRecorder(&recorder);
    StartChannel(unit, 0, MakeProgram({RestStep(1), TypeStep(ZorStep::stEnd)}));
    const auto saves = [&] { return unit.GetStatusFile().GetSaveCount(); };
    const u32 afterStart = saves();
    // With no stop requested nothing is sent, and so nothing is saved.
    EXPECT_FALSE(unit.ChannelCheckStop(link, 0, 0));
    EXPECT_EQ(afterStart, saves());
    // The stop mask counts from the lowest bit, so 0x01 is channel 0. Request and sent command add
    // one save together, the acknowledgement a second.
    unit.StopChannels(0x01);
    EXPECT_TRUE(unit.ChannelCheckStop(link, 0, 0));
    EXPECT_EQ(afterStart + 1, saves());
    unit.OnStopAck(0);
    EXPECT_EQ(afterStart + 2, saves());
    // Channel numbers outside 0 to 7 are refused at both ends.
    EXPECT_FALSE(unit.ChannelNextStep(link, 0, 9));
    EXPECT_FALSE(unit.ChannelCanStartup(link, 0, -1));
}

TEST_F(UnitCtrlTest, FormatByRangeAndStepKind)
{
    // Each larger range here drops one decimal, from four at 5 to none at 10000. There 2.5 is an
    // exact tie and comes out as the even neighbour, 2.
    const struct {
        double value;
        u32 range;
        const char* text;
    } cases[] = {{2.5, 5, "2.5000"}, {2.5, 10, "2.500"}, {2.5, 100, "2.50"}, {2.5, 1000, "2.5"}, {2.5, 10000, "2"}};
    for (const auto& c : cases) {
        char text[16];
        CUnitCtrl::FormatByRange(text, sizeof(text), c.value, c.range);
        EXPECT_STREQ(c.text, text);
    }
    // Indexed by step type, 0 to 13. The failing type is printed as int because a u8 would come
    // out as a character.
    const u8 kinds[14] = {0, 1, 2, 1, 3, 0, 0, 1, 2, 1, 2, 1, 0, 0};
    for (u8 type = 0; type < 14; ++type) EXPECT_EQ(kinds[type], CUnitCtrl::GetStepKind(type)) << int(type);
}

TEST_F(UnitCtrlTest, DisplayKeepsTheStatusWhileAStepRuns)
{
    CUnitCtrl unit(3, Reply15(0, 0x68), "/tmp", &now);
    unit.SetRecorder(&recorder);
    // A channel that never ran already counts as finished, which leaves a status text for the
    // running step to keep.
    unit.UpdateChlDisplay(0);
    EXPECT_STREQ("完成", unit.GetChlDisplay(0).szStatus);
    EXPECT_EQ(1, unit.GetChlDisplay(0).bFinished);

    StartChannel(unit, 0, MakeProgram({CcStep(1, 500, 0, 1), TypeStep(ZorStep::stEnd)}));
    st_UnitSample sample;
    sample.byWorkMask = 0x80;
    sample.nCurCode[0] = 8064;
    // 12000 / 16128 * 5 = 3.7202, with four decimals for range 5; the current code is half scale,
    // 500.0 with one decimal for range 1000.
    sample.nVoltCode[0] = 12000;
    unit.UpdateSample(sample);
    unit.UpdateChlDisplay(0);
    st_ChlDisplay display = unit.GetChlDisplay(0);
    EXPECT_EQ(1, display.byStepKind);
    EXPECT_STREQ("完成", display.szStatus); // kept from before
    EXPECT_STREQ("500.0", display.szCurrent);
    EXPECT_STREQ("3.7202", display.szVoltage);
    EXPECT_EQ(1u, display.nCycleNo);
    EXPECT_EQ(1, display.bWorking);

    unit.StopChannels(0x01);
    ASSERT_TRUE(unit.ChannelCheckStop(link, 0, 0));
    unit.OnStopAck(0);
    unit.UpdateChlDisplay(0);
    // display is a copy, so it has to be fetched again after the update.
    display = unit.GetChlDisplay(0);
    EXPECT_EQ(0, display.byStepKind);
    EXPECT_STREQ("停止", display.szStatus);
    EXPECT_EQ(1, display.bStopped);
    EXPECT_EQ(11, display.byEndMonth); // 1700000000 is 2023-11-14 UTC
    EXPECT_EQ(14, display.byEndDay);
}

} // namespace

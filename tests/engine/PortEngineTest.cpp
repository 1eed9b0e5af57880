// The line's request/response engine on a fake transport with hand-fed
// ticks: the unit search, detail versions, the sample cycle, the control
// walk and the time-outs.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>

#include "LineTestSupport.h"
#include "records/AppPaths.h"
#include "records/LogFile.h"
#include "tests/support/TempDir.h"

using namespace linetest;

namespace {

// Each test runs Search first, which starts the query and answers the probes from a map of address
// to reply, then sets flags on the scripted units and drives the line with Tick and Reply. No
// thread or clock is involved, so a frame's tick number is exact and time-outs can be checked to
// the tick. Results are read from two places: m_line.m_Sent holds the frames written, and
// m_factory.m_Journal the calls the engine made on its units. The end of the search arrives
// through m_pfnUnitsFound, which fills m_found; a test that searches again must clear it first.
class PortEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppPaths::SetAppFolder(m_dir.Path());
        // The counter is static, so without this a test would start from what an earlier one left.
        CFoundUnit::ResetDetailCallCounter();
        m_line.SetUnitFactory(&m_factory);
        m_line.m_pfnUnitsFound = [this](const std::string& port, int count) {
            m_found.push_back({port, count});
            m_nFoundTick = m_line.m_nTicks;
        };
    }

    // Runs the search with the given units answering at once; returns when
    // the search has ended.
    void Search(const std::map<u8, Bytes>& replies, int maxAddress)
    {
        m_line.m_nMaxAddress = maxAddress;
        m_line.StartQuery();
        // One round per probe: answer it if the map knows its address, then tick until the next
        // frame leaves or the search ends. An unlisted address simply runs into the time-out.
        while (m_found.empty()) {
            // This refers into m_Sent, which may reallocate when Reply or Tick adds a frame, so it
            // must not be used after either.
            const SentFrame& probe = m_line.Last();
            auto it = replies.find(probe.Address());
            const size_t before = m_line.m_Sent.size();
            if (probe.Command() == 0x00 && it != replies.end()) {
                m_line.Reply(it->second);
            }
            // Taken from before the reply, the count lets a frame sent within Reply end the wait
            // with no tick spent. The bound keeps a stuck search from hanging the test; the
            // longest gap expected here is 501 ticks.
            int ticks = 0;
            while (m_found.empty() && m_line.m_Sent.size() == before && ticks++ < 1000) m_line.Tick();
            // A failed ASSERT leaves only Search; the calling test carries on.
            ASSERT_LT(ticks, 1000);
        }
    }

    std::vector<SentFrame> FramesWithCommand(u8 command) const
    {
        std::vector<SentFrame> frames;
        for (const auto& f : m_line.m_Sent)
            if (f.Command() == command) frames.push_back(f);
        return frames;
    }

    TempDir m_dir;
    CScriptedUnitFactory m_factory;
    CFakeLine m_line;
    std::vector<std::pair<std::string, int>> m_found;
    int m_nFoundTick = -1;
};

TEST_F(PortEngineTest, EmptyLineSearchProbesEveryAddressUpToTheLimitAt61TicksEach)
{
    for (int limit : {10, 20}) {
        m_line.m_Sent.clear();
        m_found.clear();
        // Restarts the tick count so that the expected ticks hold for the second search as well.
        m_line.m_nTicks = 0;
        Search({}, limit);
        ASSERT_EQ(m_line.m_Sent.size(), size_t(limit + 1));
        for (int a = 0; a <= limit; ++a) {
            const SentFrame& f = m_line.m_Sent[size_t(a)];
            // StartQuery itself sends the first probe, at tick 0; each later one leaves on the
            // tick the previous one times out, so address 3 is probed at tick 183.
            EXPECT_EQ(f.tick, 61 * a);
            // The check byte is the XOR of address, length 1 and command 0, which for address 3
            // gives 0x02.
            EXPECT_EQ(f.bytes, (Bytes{0xFF, u8(a), 0x01, 0x00, u8(a ^ 0x01), 0x5A}));
        }
        // The last probe has to time out too: with limit 10 the search ends at 61 * 11 = 671.
        EXPECT_EQ(m_nFoundTick, 61 * (limit + 1));
        EXPECT_EQ(m_found, (std::vector<std::pair<std::string, int>>{{"COM3", 0}}));
        EXPECT_TRUE(m_line.m_bSampling);
        EXPECT_TRUE(m_line.m_bControl);
        // Nothing more to do on an empty line; stray bytes change nothing.
        m_line.Reply({0x01, 0x02, 0x03});
        m_line.Tick(500);
        EXPECT_EQ(m_line.m_Sent.size(), size_t(limit + 1));
        EXPECT_EQ(m_line.m_nReqCmd, CProtocolPolicy::kStateIdle);
    }
}

TEST_F(PortEngineTest, FailedQueryWriteCountsAsTimeOutAndTheSearchGoesOn)
{
    m_line.m_bFailWrites = true;
    Search({}, 5);
    // The fake line records a frame before it reports the failure, so all six attempts, addresses
    // 0 to 5, are seen.
    ASSERT_EQ(m_line.m_Sent.size(), 6u);
    EXPECT_EQ(m_line.m_Sent.back().tick, 5 * 61);
    EXPECT_EQ(m_found.size(), 1u);
}

TEST_F(PortEngineTest, RejectedQueryReplyCountsAsTimeOutAndTheSearchGoesOn)
{
    // Carries address 4 but is handed in as the answer to the probe of address 3.
    Bytes wrongAddress = QueryReply15(4, 0x66);
    Bytes badCheck = QueryReply15(3, 0x66);
    // Index 13 holds the XOR of a 15-byte reply; flipping one bit spoils the check and leaves the
    // layout intact.
    badCheck[13] ^= 0x01;
    // A reply naming another address is refused at once, the probe ends at
    // the query time-out; one failing its check may still grow into a longer
    // layout, so it waits for the pause after the last byte.
    struct Case {
        const char* name;
        Bytes reply;
        int gap;
    } cases[] = {{"wrong address", wrongAddress, 61}, {"bad check", badCheck, 501}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_line.m_Sent.clear();
        m_found.clear();
        // The factory only collects raw pointers, so index 0 would otherwise still name a unit of
        // the previous case.
        m_factory.m_Units.clear();
        Search({{3, c.reply}, {5, QueryReply15(5, 0x66)}}, 6);
        // Addresses 0 to 6 once each: a rejected reply does not cause a second probe.
        ASSERT_EQ(FramesWithCommand(0x00).size(), 7u);
        // Probes start at address 0, so m_Sent[3] is the probe of address 3, and the gap is how
        // long its bad reply held up the search.
        EXPECT_EQ(m_line.m_Sent[4].tick - m_line.m_Sent[3].tick, c.gap);
        ASSERT_EQ(m_factory.m_Units.size(), 1u);
        EXPECT_EQ(m_factory.m_Units[0]->GetAddress(), 5);
        EXPECT_EQ(m_found.back().second, 1);
    }
}

TEST_F(PortEngineTest, DiscoveredUnitsAreAskedForTheirDetailVersionByFirmware)
{
    // Firmware 102, 104 and 4097; the last does not fit the version byte and needs the 25-byte
    // reply. Address 3 stays silent, so the search ends on a time-out.
    Search({{0, QueryReply15(0, 0x66)}, {1, QueryReply15(1, 0x68)}, {2, QueryReply25(2, 4097)}}, 3);
    ASSERT_EQ(m_factory.m_Units.size(), 3u);
    EXPECT_EQ(m_factory.m_Units[2]->FirmwareVersion(), 4097u);
    // At once the first unit of 103 or more is asked; no commands meanwhile.
    EXPECT_EQ(m_line.Last().Command(), 0x2F);
    EXPECT_EQ(m_line.Last().Address(), 1);
    // The request leaves on the very tick that ended the search.
    EXPECT_EQ(m_line.Last().tick, m_nFoundTick);
    EXPECT_FALSE(m_line.m_bControl);

    m_line.Reply(DetailVersionReply(1, "ZOR 6.8"));
    EXPECT_EQ(m_factory.m_Units[1]->GetDetailVersionText(), "ZOR 6.8");
    // Unit 1's reply triggers the question to unit 2 without a tick between; control begins only
    // after the last answer.
    EXPECT_EQ(m_line.Last().Command(), 0x2F);
    EXPECT_EQ(m_line.Last().Address(), 2);
    m_line.Reply(DetailVersionReply(2, "ZOR 4097"));
    EXPECT_TRUE(m_line.m_bControl);

    m_line.Tick(50);
    const auto asked = FramesWithCommand(0x2F);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(m_factory.m_Units[0]->IsDetailPending()); // 102 is never asked
}

TEST_F(PortEngineTest, DetailVersionTimesOutAfter901TicksAndSpendsARetry)
{
    Search({{0, QueryReply15(0, 0x68)}}, 0);
    const int asked = m_line.Last().tick;
    ASSERT_EQ(m_line.Last().Command(), 0x2F);
    m_line.Tick(900);
    // The two frames are the single probe and the detail request, which is still outstanding after
    // 900 ticks.
    EXPECT_EQ(m_line.m_Sent.size(), 2u);
    EXPECT_EQ(m_factory.m_Units[0]->GetDetailRetries(), CFoundUnit::kDetailRetries);
    // The time-out lets the sampling scan ask the still pending unit again.
    ASSERT_NE(m_line.TickUntilSent(5), nullptr);
    EXPECT_EQ(m_factory.m_Units[0]->GetDetailRetries(), CFoundUnit::kDetailRetries - 1);
    EXPECT_EQ(m_line.Last().Command(), 0x2F);
    // The time-out falls on tick 901 and the scan asks again on the next one, hence 902.
    EXPECT_EQ(m_line.Last().tick, asked + 902);
}

TEST_F(PortEngineTest, DetailVersionLogLinesNameTheUnitControl)
{
    TempDir logs;
    // Sends the log to a folder of its own, so that the searches below find only this test's
    // lines.
    CLogFile::Instance().Init(logs / "log_");
    Search({{0, QueryReply15(0, 0x68)}, {1, QueryReply15(1, 0x68)}}, 1);
    ASSERT_EQ(m_line.Last().Command(), 0x2F);
    m_line.Reply(DetailVersionReply(0, "ZOR 6.8"));
    m_line.Tick(901); // unit 1 does not answer
    const std::string log = ReadWholeFile(CLogFile::Instance().CurrentFileName());
    CLogFile::Instance().Init("");
    // In 3-0 the 3 comes from COM3 and the 0 is the address; Ver is the version byte in hex, 0x68.
    EXPECT_NE(log.find("CUnitCtrl::SetXwjDetailVersion Device(3-0 Ver:68,ZOR 6.8)!"), std::string::npos) << log;
    EXPECT_NE(log.find("CUnitCtrl::DecGetXwjVerCount Device(3-1 Ver:68,Count=9)!"), std::string::npos) << log;
    // The scripted units derive from CFoundUnit, yet that name must not show up in the log.
    EXPECT_EQ(log.find("CFoundUnit::"), std::string::npos);
}

TEST_F(PortEngineTest, SampleCycleRunsTheStepWalkAndAlternatesWithCommands)
{
    Search({{0, QueryReply15(0, 0x66)}, {1, QueryReply15(1, 0x66)}}, 1);
    CScriptedUnit& u0 = *m_factory.m_Units[0];
    CScriptedUnit& u1 = *m_factory.m_Units[1];
    u0.m_bRunning[0] = u0.m_bRunning[2] = u0.m_bRunning[5] = true;
    // Of the running channels 0, 2 and 5 only channel 2 has a command to send, so the walk must
    // pause there for the acknowledgement and then go on to 5.
    u0.m_bStepCommand[2] = true;
    u1.m_bRunning[1] = true;
    m_factory.m_Journal.clear();
    const size_t first = m_line.m_Sent.size();

    ASSERT_NE(m_line.TickUntilSent(5), nullptr);
    m_line.Reply(SampleReply(0, 0x66));
    // The step command of channel 2 goes out in the same read step.
    ASSERT_EQ(m_line.Last().Command(), 0x02);
    // The channel mask: 0x04 is 1 << 2, channel 2.
    EXPECT_EQ(m_line.Last().bytes[4], 0x04);
    const int ackTick = m_line.m_nTicks;
    const size_t beforeAck = m_line.m_Sent.size();
    m_line.Reply(Ack());
    // The next unit's sample request leaves in the read step of the
    // acknowledgement: the line does not wait for a tick.
    ASSERT_EQ(m_line.m_Sent.size(), beforeAck + 1);
    EXPECT_EQ(m_line.Last().tick, ackTick);
    m_line.Reply(SampleReply(1, 0x66));
    // Unit 1's channel has nothing to send, so the next frame is the sample request that opens a
    // new round at unit 0.
    ASSERT_NE(m_line.TickUntilSent(5), nullptr);

    std::vector<std::pair<u8, u8>> order;
    for (size_t i = first; i < m_line.m_Sent.size(); ++i)
        order.push_back({m_line.m_Sent[i].Address(), m_line.m_Sent[i].Command()});
    EXPECT_EQ(order, (std::vector<std::pair<u8, u8>>{{0, 0x06}, {0, 0x02}, {1, 0x06}, {0, 0x06}}));
    // next5 comes after stepack2: the acknowledgement is what takes the walk on from the channel
    // that sent the command.
    EXPECT_EQ(m_factory.m_Journal, (std::vector<std::string>{"u0:sample", "u0:next0", "u0:next2", "u0:stepack2",
                                                             "u0:next5", "u1:sample", "u1:next1"}));
}

TEST_F(PortEngineTest, UnacknowledgedStepCommandTimesOutAfter301TicksAndTheWalkWaits)
{
    Search({{0, QueryReply15(0, 0x66)}}, 0);
    CScriptedUnit& u0 = *m_factory.m_Units[0];
    u0.m_bRunning[1] = u0.m_bRunning[6] = true;
    u0.m_bStepCommand[1] = true;
    ASSERT_NE(m_line.TickUntilSent(5), nullptr);
    m_line.Reply(SampleReply(0, 0x66));
    // A copy, because the reference Last returns would not survive further frames being added to
    // m_Sent.
    const SentFrame command = m_line.Last();
    ASSERT_EQ(command.Command(), 0x02);
    m_factory.m_Journal.clear();
    m_line.Tick(301);
    EXPECT_EQ(m_line.Last().tick, command.tick); // timed out at the 301st tick, nothing sent yet
    ASSERT_NE(m_line.TickUntilSent(5), nullptr);
    // Tick 301 only ends the wait; the new sample request leaves one tick later.
    EXPECT_EQ(m_line.Last().tick, command.tick + 302);
    EXPECT_EQ(m_line.Last().Command(), 0x06);
    EXPECT_TRUE(m_factory.m_Journal.empty()); // channel 6 waits for the next sample
}

TEST_F(PortEngineTest, SilentWorkingUnitIsAskedFromEachScanPositionBeforeTheScanWraps)
{
    Search({{0, QueryReply15(0, 0x66)}, {1, QueryReply15(1, 0x66)}, {2, QueryReply15(2, 0x66)}}, 2);
    // Only unit 2 has a running channel, so the scan passes over units 0 and 1 without a request.
    m_factory.m_Units[2]->m_bRunning[0] = true;
    std::vector<int> ticks;
    for (int i = 0; i < 4; ++i) {
        const SentFrame* f = m_line.TickUntilSent(400);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->Address(), 2);
        ticks.push_back(f->tick);
    }
    // 301 ticks for the time-out and one more to send the next request.
    EXPECT_EQ(ticks[1] - ticks[0], 302);
    EXPECT_EQ(ticks[2] - ticks[1], 302);
    EXPECT_EQ(ticks[3] - ticks[2], 303); // one tick for the scan to wrap to 0
    // A failed request is flagged in the next one.
    EXPECT_EQ(m_line.Last().bytes, (Bytes{0xFF, 0x02, 0x01, 0x06, 0x05, 0x5A}));
}

TEST_F(PortEngineTest, InvalidSampleRepliesCountAsFailuresAndAreFlaggedInTheNextRequest)
{
    struct Case {
        const char* name;
        u32 firmware;
        // Counts back from the end: 1 is the end byte and 2 the XOR of a 54-byte reply, while 3 in
        // a 59-byte reply is index 56, inside the CRC at 54 to 57.
        int corruptAt; // from the end; 0: the address byte
        u8 flagAfter;
    } cases[] = {
        {"wrong address 54", 0x68, 0, 1},
        {"bad xor 54", 0x68, 2, 1},
        {"bad end byte 38", 0x66, 1, 0},
        {"bad crc 59", 4097, 3, 3},
        {"end byte 59 with good crc", 4097, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_found.clear();
        m_factory.m_Units.clear();
        // A version above 0xFF needs the longer reply, as the short one has a single byte for it.
        Bytes query = c.firmware > 0xFF ? QueryReply25(0, c.firmware) : QueryReply15(0, u8(c.firmware));
        Search({{0, query}}, 0);
        // Firmware 104 and 4097 are asked for their detail version first; until that is answered
        // the line would not turn to sampling. Firmware 102 skips this.
        if (m_line.Last().Command() == 0x2F) m_line.Reply(DetailVersionReply(0, "x"));
        m_factory.m_Units[0]->m_bRunning[0] = true;
        m_factory.m_Journal.clear();
        ASSERT_NE(m_line.TickUntilSent(20), nullptr);
        ASSERT_EQ(m_line.Last().Command(), 0x06);
        Bytes reply = SampleReply(0, c.firmware);
        if (c.corruptAt == 0) {
            reply[1] = 7;
        } else {
            reply[reply.size() - size_t(c.corruptAt)] ^= 0x10;
        }
        m_line.Reply(reply);
        // The only entry is the failure: a rejected reply neither updates the sample nor starts
        // the step walk.
        EXPECT_EQ(m_factory.m_Journal, (std::vector<std::string>{"u0:fail"}));
        ASSERT_NE(m_line.TickUntilSent(20), nullptr);
        ASSERT_EQ(m_line.Last().Command(), 0x06);
        // Below 103 the request has no flag byte, and index 4 holds its check byte instead.
        if (c.firmware >= 103) {
            EXPECT_EQ(m_line.Last().bytes[4], c.flagAfter);
        }
    }
}

TEST_F(PortEngineTest, ReplyBytesRestartTheTimeOutAtTheLinesPause)
{
    Search({{0, QueryReply15(0, 0x66)}}, 0);
    m_factory.m_Units[0]->m_bRunning[0] = true;
    ASSERT_NE(m_line.TickUntilSent(5), nullptr);
    m_line.Tick(100);
    const Bytes whole = SampleReply(0, 0x66);
    // Ten of the 38 bytes, arriving 100 ticks into the wait: from here the pause counts from these
    // bytes and no longer from the request.
    m_line.Reply(Bytes(whole.begin(), whole.begin() + 10));
    auto failures = [this] { return std::count(m_factory.m_Journal.begin(), m_factory.m_Journal.end(), "u0:fail"); };
    m_line.Tick(CSerialsPolicy::kReplyPauseTicks);
    EXPECT_EQ(failures(), 0);
    // The failure comes on the first tick beyond the pause, not on its last.
    m_line.Tick(1);
    EXPECT_EQ(failures(), 1);
}

TEST_F(PortEngineTest, ControlWalkSendsStopsBeforeStartsAndGoesOnAfterEachAcknowledgement)
{
    Search({{0, QueryReply15(0, 0x66)}, {1, QueryReply15(1, 0x66)}}, 1);
    CScriptedUnit& u0 = *m_factory.m_Units[0];
    CScriptedUnit& u1 = *m_factory.m_Units[1];
    // Channel 3 wants both a stop and a start; the stop must go out first, and the start comes
    // only in the next pass.
    u0.m_bStopRequest[3] = u0.m_bStartRequest[3] = true;
    u1.m_bStartRequest[0] = true;
    u1.m_bStartRequest[4] = true;
    m_factory.m_Journal.clear();

    ASSERT_NE(m_line.TickUntilSent(5), nullptr);
    // Command 0x05 with mask 0x08 for channel 3; the check byte is 00^02^05^08 = 0F.
    EXPECT_EQ(m_line.Last().bytes, (Bytes{0xFF, 0x00, 0x02, 0x05, 0x08, 0x0F, 0x5A}));
    m_line.Reply(Ack());
    EXPECT_EQ(m_line.Last().Address(), 1);
    EXPECT_EQ(m_line.Last().Command(), 0x01);
    // Not acknowledged: the walk goes on with the next unit, so channel 4 of
    // unit 1 waits for the next pass.
    m_line.Tick(301);
    ASSERT_NE(m_line.TickUntilSent(5), nullptr);
    m_line.Reply(Ack());
    // Mask 0x10 is channel 4, and 200 is the value the scripted unit passes for a start, low byte
    // first.
    EXPECT_EQ(m_line.Last().bytes, (Bytes{0xFF, 0x01, 0x04, 0x01, 0x10, 200, 0, 0xDC, 0x5A}));
    m_line.Reply(Ack());
    // There is no stepack0, as that start timed out. It is not sent again either, because the
    // scripted unit clears a request when it sends it.
    EXPECT_EQ(m_factory.m_Journal, (std::vector<std::string>{"u0:stop3", "u0:stopack3", "u1:start0", "u0:start3",
                                                             "u0:stepack3", "u1:start4", "u1:stepack4"}));
}

TEST_F(PortEngineTest, RunningUnitsAreSavedEvery100TicksOfControlPasses)
{
    Search({{0, QueryReply15(0, 0x66)}}, 0);
    m_factory.m_Units[0]->m_bRunning[0] = true;
    std::vector<int> saves;
    for (int i = 0; i < 450; ++i) {
        const size_t sent = m_line.m_Sent.size();
        const size_t notes = m_factory.m_Journal.size();
        m_line.Tick();
        // Samples are answered at once so that no time-out holds up the control passes between two
        // saves.
        if (m_line.m_Sent.size() > sent && m_line.Last().Command() == 0x06) m_line.Reply(SampleReply(0, 0x66));
        // Looks only at entries added in this round, which dates each save to its tick.
        for (size_t n = notes; n < m_factory.m_Journal.size(); ++n)
            if (m_factory.m_Journal[n] == "u0:save") saves.push_back(m_line.m_nTicks);
    }
    ASSERT_GE(saves.size(), 3u);
    EXPECT_EQ(saves[1] - saves[0], 100);
    EXPECT_EQ(saves[2] - saves[1], 100);
}

// A line of many units spreads their second's work (timed records, flushes)
// over the ticks of a second: every unit gets its turn within 200 ticks, and
// no tick takes more than its share.
TEST_F(PortEngineTest, UnitsTakeTurnsForTheirSecondsWorkEachWithinASecond)
{
    for (int units : {3, 250}) {
        SCOPED_TRACE(units);
        m_factory.m_Units.clear();
        m_found.clear();
        std::map<u8, Bytes> replies;
        for (int a = 0; a < units; ++a) replies[u8(a)] = QueryReply15(u8(a), 0x66);
        Search(replies, units - 1);
        ASSERT_EQ(size_t(units), m_factory.m_Units.size());
        // The ticks spent searching have already handed out turns.
        for (CScriptedUnit* unit : m_factory.m_Units) unit->m_nTurns = 0;
        // Units per tick, rounded up: (3 + 199) / 200 = 1 and (250 + 199) / 200 = 2.
        const int share = (units + 199) / 200;
        for (int tick = 0; tick < 200; ++tick) {
            int before = 0;
            for (CScriptedUnit* unit : m_factory.m_Units) before += unit->m_nTurns;
            m_line.Tick();
            int after = 0;
            for (CScriptedUnit* unit : m_factory.m_Units) after += unit->m_nTurns;
            // Exactly the share, not merely at most: 250 units get 400 turns in 200 ticks, enough
            // for each to have at least one.
            ASSERT_EQ(share, after - before);
        }
        for (CScriptedUnit* unit : m_factory.m_Units) EXPECT_GE(unit->m_nTurns, 1);
    }
}

TEST_F(PortEngineTest, BroadcastStopLeavesNothingOutstanding)
{
    Search({}, 0);
    EXPECT_TRUE(m_line.BroadcastStopAll());
    // Address 0xFE is the broadcast here, and the check byte is FE^01^07 = F8.
    EXPECT_EQ(m_line.Last().bytes, (Bytes{0xFF, 0xFE, 0x01, 0x07, 0xF8, 0x5A}));
    // No reply is awaited after a broadcast, so the line need not sit through a time-out before
    // its next request.
    EXPECT_FALSE(m_line.m_bWaitReply);
}

} // namespace

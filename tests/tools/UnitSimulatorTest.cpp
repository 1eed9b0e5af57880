// The simulator driven by hand: bytes in, bytes out, its own clock.
#include <gtest/gtest.h>

#include "tools/unitsim/SimWireFormat.h"
#include "tools/unitsim/UnitSimulator.h"

using namespace unitsim;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Plays the station's side of the line against the simulator: request bytes go in through Feed,
// replies come out through TakeOutput, and Advance moves the simulated clock. With no real
// waiting, due times can be checked to the microsecond. Besides the replies, the simulator keeps
// received frames, violations of the protocol, channel states and line statistics, and the tests
// compare these as well. Many tests end by expecting no violations, so the pauses between their
// requests matter as much as the requests.
std::int16_t Code(const Bytes& b, std::size_t at)
{
    return static_cast<std::int16_t>(b[at] | (b[at + 1] << 8));
}

class SimLine : public testing::Test {
protected:
    // Sends one request and returns what is due at once.
    Bytes Ask(std::uint8_t address, std::uint8_t command, const Bytes& data = {})
    {
        sim.Feed(CSimWireFormat::Request(address, command, data));
        // Returns what is due at the present moment, which may include output left over from an
        // earlier request. A delayed or paced reply stays in the simulator until the clock reaches
        // it.
        return sim.TakeOutput();
    }
    // Sends a channel command for one channel with a 16-bit code.
    Bytes Command(std::uint8_t address, std::uint8_t command, int channel, std::uint16_t code)
    {
        // The request mask counts channels from the low bit, so channel must be 0 to 7, and the
        // code goes low byte first. Sample replies count their work mask from the high bit
        // instead: channel 1 is 0x02 here and 0x40 there.
        return Ask(address, command,
                   {static_cast<std::uint8_t>(1 << channel), static_cast<std::uint8_t>(code & 0xFF),
                    static_cast<std::uint8_t>(code >> 8)});
    }
    // Gives the kinds in the order recorded, so that a test can compare the whole list and also
    // catch a violation it did not expect.
    std::vector<EViolationKind> Kinds() const
    {
        std::vector<EViolationKind> kinds;
        for (const SViolation& v : sim.Violations())
            kinds.push_back(v.kind);
        return kinds;
    }

    // googletest builds a new fixture for each test, so every test starts with its own simulator,
    // without units and with its clock at zero.
    CUnitSimulator sim;
};

} // namespace

TEST_F(SimLine, QueryIsAnsweredOnlyByAUnitAtThatAddress)
{
    sim.AddUnit(SUnitConfig::ForFirmware(2, 0x68));
    // A query to an empty address is a legal search and leaves no violation, unlike a sample
    // request to one, which is recorded as NoSuchUnit.
    EXPECT_TRUE(Ask(1, kCmdQuery).empty());
    // The unanswered query has to time out first; a frame after 250 ms would be flagged as
    // TooEarly.
    sim.Advance(305ms);
    const Bytes reply = Ask(2, kCmdQuery);
    ASSERT_EQ(reply.size(), 15u);
    EXPECT_EQ(reply[1], 2);
    EXPECT_TRUE(sim.Violations().empty()) << sim.ViolationReport();
    ASSERT_EQ(sim.ReceivedFrames().size(), 2u);
    EXPECT_EQ(sim.ReceivedFrames()[1].bytes, CSimWireFormat::Request(2, kCmdQuery));
    EXPECT_EQ(sim.ReceivedFrames()[1].time, 305ms);
}

struct GenerationCase {
    std::uint32_t firmware;
    std::size_t queryLength;
    Bytes sampleData; // the sample request's data for this firmware
    std::size_t sampleLength;
};

class SimGeneration : public SimLine, public testing::WithParamInterface<GenerationCase> {};

TEST_P(SimGeneration, AnswersQueryDetailAndSampleByFirmware)
{
    const GenerationCase c = GetParam();
    sim.AddUnit(SUnitConfig::ForFirmware(1, c.firmware));
    EXPECT_EQ(Ask(1, kCmdQuery).size(), c.queryLength);
    // Older firmware has no detail version, and asking for it would add an UnsupportedCommand that
    // breaks the check for no violations below.
    if (c.firmware >= 103) {
        EXPECT_EQ(Ask(1, kCmdDetailVersion).size(), 35u);
    }
    EXPECT_EQ(Ask(1, kCmdSample, c.sampleData).size(), c.sampleLength);
    EXPECT_TRUE(sim.Violations().empty()) << sim.ViolationReport();
    // A sample request without data leaves the flag at 0, the same as one sent with flag 0.
    EXPECT_EQ(sim.LastSampleFlag(1), c.sampleData.empty() ? 0u : c.sampleData[0]);
}

INSTANTIATE_TEST_SUITE_P(Firmware, SimGeneration,
                         testing::Values(GenerationCase{0x65, 15, {}, 38}, GenerationCase{0x67, 15, {1}, 38},
                                         GenerationCase{0x68, 15, {0}, 54}, GenerationCase{4097, 25, {3}, 59}));

struct BadRequestCase {
    const char* name;
    std::uint32_t firmware;
    std::uint8_t command;
    Bytes data;
    EViolationKind kind;
    bool answered; // a unit still acts on it
};

class SimBadRequest : public SimLine, public testing::WithParamInterface<BadRequestCase> {};

// Sends one request that is at fault in one respect and expects exactly one violation holding the
// whole frame. The reply is checked too, because a bad mask is flagged but still answered, while
// the other cases get no reply.
TEST_P(SimBadRequest, IsFlagged)
{
    const BadRequestCase c = GetParam();
    sim.AddUnit(SUnitConfig::ForFirmware(0, c.firmware));
    const Bytes reply = Ask(0, c.command, c.data);
    ASSERT_EQ(sim.Violations().size(), 1u) << sim.ViolationReport();
    EXPECT_EQ(sim.Violations()[0].kind, c.kind) << sim.ViolationReport();
    EXPECT_EQ(sim.Violations()[0].bytes, CSimWireFormat::Request(0, c.command, c.data));
    EXPECT_EQ(!reply.empty(), c.answered);
}

// The rows hold to the rule under test: the CC-CV request to 0x67 has its full five data bytes, so
// the firmware is the reason and not the length. The names become part of the test names, so they
// must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Requests, SimBadRequest,
    testing::Values(
        BadRequestCase{"SampleWithFlagBelow103", 0x65, kCmdSample, {0}, EViolationKind::BadLength, false},
        BadRequestCase{"SampleWithoutFlagFrom103", 0x67, kCmdSample, {}, EViolationKind::BadLength, false},
        BadRequestCase{"OldFlagToCrcFirmware", 4097, kCmdSample, {1}, EViolationKind::BadSampleFlag, false},
        BadRequestCase{"NewFlagToXorFirmware", 0x68, kCmdSample, {2}, EViolationKind::BadSampleFlag, false},
        BadRequestCase{"DetailVersionBelow103", 0x66, kCmdDetailVersion, {}, EViolationKind::UnsupportedCommand, false},
        BadRequestCase{"CcCvBelow104", 0x67, kCmdCCCVCharge, {1, 0, 1, 0, 2}, EViolationKind::UnsupportedCommand, false},
        BadRequestCase{"UnknownCommand", 0x68, 0x03, {}, EViolationKind::UnsupportedCommand, false},
        BadRequestCase{"TwoChannelsInMask", 0x68, kCmdCCCharge, {0x03, 0, 1}, EViolationKind::BadMask, true},
        BadRequestCase{"NoChannelInMask", 0x68, kCmdStop, {0x00}, EViolationKind::BadMask, true},
        BadRequestCase{"CommandWithoutCode", 0x68, kCmdCCDischarge, {0x01}, EViolationKind::BadLength, false}),
    [](const testing::TestParamInfo<BadRequestCase>& info) { return std::string(info.param.name); });

TEST_F(SimLine, MalformedBytesAreFlaggedAndTheNextFrameStillRead)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    Bytes badCheck = CSimWireFormat::Request(0, kCmdQuery);
    // In a six-byte frame byte 4 is the XOR check and byte 5 the end byte, so each copy is wrong
    // in one place.
    badCheck[4] ^= 1;
    Bytes badEnd = CSimWireFormat::Request(0, kCmdQuery);
    badEnd[5] = 0x55;
    const Bytes good = CSimWireFormat::Request(0, kCmdQuery);

    // Two bytes that are no start byte come ahead of the frame; they are reported together as one
    // StrayBytes, not one by one.
    Bytes stream = {0x0D, 0x0A};
    stream.insert(stream.end(), badCheck.begin(), badCheck.end());
    sim.Feed(stream);
    EXPECT_TRUE(sim.TakeOutput().empty());
    sim.Advance(300ms);
    sim.Feed(badEnd);
    sim.Advance(300ms);
    // A length of zero has no room even for the command, hence BadLength. The good frame follows
    // at the same moment and must still be found by its own start byte.
    sim.Feed(Bytes{0xFF, 0x00, 0x00});
    sim.Feed(good);
    EXPECT_EQ(sim.TakeOutput().size(), 15u);

    EXPECT_EQ(Kinds(), (std::vector<EViolationKind>{EViolationKind::StrayBytes, EViolationKind::BadCheck,
                                                    EViolationKind::BadEndByte, EViolationKind::BadLength}))
        << sim.ViolationReport();
    EXPECT_EQ(sim.Violations()[0].bytes, (Bytes{0x0D, 0x0A}));
    ASSERT_FALSE(sim.ReceivedFrames().empty());
    EXPECT_TRUE(sim.ReceivedFrames().back().wellFormed);
    EXPECT_EQ(sim.ReceivedFrames().back().bytes, good);
}

TEST_F(SimLine, FrameSplitAcrossReadsIsOneFrame)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0x0A, 0x68));
    const Bytes request = CSimWireFormat::Request(0x0A, kCmdCCCharge, {0x01, 0x0D, 0x11});
    // The nine bytes arrive 1 ms apart, the last at 8 ms, yet the frame is stamped 0 ms: its time
    // is that of the first byte.
    for (std::uint8_t b : request) {
        sim.Feed(&b, 1);
        sim.Advance(1ms);
    }
    EXPECT_EQ(sim.TakeOutput().size(), 6u);
    ASSERT_EQ(sim.ReceivedFrames().size(), 1u);
    EXPECT_EQ(sim.ReceivedFrames()[0].bytes, request);
    EXPECT_EQ(sim.ReceivedFrames()[0].time, 0ms);
    // The data bytes 0D 11 are the code low byte first, and the mask 0x01 is channel 0.
    EXPECT_EQ(sim.ChannelState(0x0A, 0).code1, 0x110D);
    EXPECT_TRUE(sim.Violations().empty()) << sim.ViolationReport();
}

TEST_F(SimLine, RequestsToMissingUnitsAndBadBroadcastsAreFlagged)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    Ask(3, kCmdSample, {0});
    // Two seconds outlast the wait for an unanswered sample, so that no TooEarly mixes into the
    // list.
    sim.Advance(2s);
    // The broadcast address is wrong for anything but the stop for all, and that stop is wrong at
    // a single address. Both mistakes have the kind BadBroadcast.
    Ask(0xFE, kCmdSample, {0});
    sim.Advance(2s);
    Ask(0, kCmdStopAll);
    EXPECT_EQ(Kinds(), (std::vector<EViolationKind>{EViolationKind::NoSuchUnit, EViolationKind::BadBroadcast,
                                                    EViolationKind::BadBroadcast}))
        << sim.ViolationReport();
}

TEST_F(SimLine, BroadcastStopEndsEveryChannelWithoutReply)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    sim.AddUnit(SUnitConfig::ForFirmware(1, 4097));
    Command(0, kCmdCCCharge, 2, 1000);
    Command(1, kCmdCCDischarge, 7, 1000);
    ASSERT_TRUE(sim.ChannelState(0, 2).working);
    EXPECT_TRUE(Ask(0xFE, kCmdStopAll).empty());
    EXPECT_FALSE(sim.ChannelState(0, 2).working);
    EXPECT_FALSE(sim.ChannelState(1, 7).working);
    // Nothing is outstanding after a broadcast: the next frame may follow at once.
    EXPECT_EQ(Ask(0, kCmdSample, {0})[2], 0x00);
    EXPECT_TRUE(sim.Violations().empty()) << sim.ViolationReport();
}

TEST_F(SimLine, SampleReportsWorkingChannelsAndSignedCurrents)
{
    SUnitConfig unit = SUnitConfig::ForFirmware(5, 0x68);
    unit.currentRangeMa = 1000;
    unit.voltageRangeV = 5;
    sim.AddUnit(unit);
    // Full scale is 16128, so 8064 is half of the 1000 mA range, and 1613 / 16128 * 1000 is about
    // 100 mA.
    EXPECT_EQ(Command(5, kCmdCCCharge, 1, 8064).size(), 6u);   // 500 mA
    EXPECT_EQ(Command(5, kCmdCCDischarge, 6, 1613).size(), 6u); // 100 mA
    // A discharge with code 0 still counts as working, so the channel appears in the work mask;
    // its voltage serves as the resting level for the comparisons below.
    Command(5, kCmdCCDischarge, 3, 0);                           // rest
    const Bytes s = Ask(5, kCmdSample, {0});
    ASSERT_EQ(s.size(), 54u);
    // Channels 1, 6 and 3 give 0x40, 0x02 and 0x10, together 0x52.
    EXPECT_EQ(s[2], 0x80 >> 1 | 0x80 >> 6 | 0x80 >> 3);
    EXPECT_EQ(s[3], 0);
    EXPECT_EQ(Code(s, 4 + 6 * 1), 8064);
    EXPECT_EQ(Code(s, 4 + 6 * 6), -1613);
    EXPECT_EQ(Code(s, 4 + 6 * 3), 0);
    // Charging lifts the terminal voltage above the resting cell's.
    EXPECT_GT(Code(s, 6 + 6 * 1), Code(s, 6 + 6 * 3));
    EXPECT_LT(Code(s, 6 + 6 * 6), Code(s, 6 + 6 * 3));

    // The stop for channel 1 uses 0x02, counted from the low bit, and clears 0x40 in the work
    // mask. The disable mask is counted from the low bit too, so channel 0 shows as 0x01.
    Ask(5, kCmdStop, {0x02});
    sim.SetChannelDisabled(5, 0, true);
    const Bytes t = Ask(5, kCmdSample, {0});
    EXPECT_EQ(t[2], 0x80 >> 6 | 0x80 >> 3);
    EXPECT_EQ(t[3], 0x01);
    EXPECT_EQ(sim.CommandCount(5, kCmdSample), 2u);
    EXPECT_TRUE(sim.Violations().empty()) << sim.ViolationReport();
}

TEST_F(SimLine, BatteryFollowsTheCommandOnTheScaledClock)
{
    SUnitConfig unit = SUnitConfig::ForFirmware(0, 0x68);
    unit.battery.capacityMah = 2000;
    unit.battery.stateOfCharge = 0.5;
    sim.AddUnit(unit);
    sim.SetTimeScale(3600); // one simulated second is an hour of the cell
    // 500 mA for one hour of the cell moves 500 of 2000 mAh, a quarter, which takes 0.5 to 0.75 on
    // charge and to 0.25 on discharge. The three channels start at the same moment, so one Advance
    // serves them all.
    Command(0, kCmdCCCharge, 0, 8064);          // 500 mA
    Command(0, kCmdCCDischarge, 1, 8064);       // 500 mA
    // Mask 0x04 is channel 2, 80 1F is 0x1F80 = 8064 for the current, and EC 34 is 0x34EC = 13548
    // for the voltage limit.
    Ask(0, kCmdCCCVCharge, {0x04, 0x80, 0x1F, 0xEC, 0x34}); // 500 mA to 4.2 V (13548)
    sim.Advance(1s);
    EXPECT_NEAR(sim.ChannelState(0, 0).stateOfCharge, 0.75, 1e-3);
    EXPECT_NEAR(sim.ChannelState(0, 1).stateOfCharge, 0.25, 1e-3);
    // Ten more hours at the full 500 mA would far exceed the 1000 mAh still free in the cell, so
    // the voltage limit must have taken over and reduced the current.
    sim.Advance(10s);
    const SChannelState cv = sim.ChannelState(0, 2);
    EXPECT_EQ(cv.command, kCmdCCCVCharge);
    EXPECT_NEAR(cv.volts, 4.2, 0.01);
    EXPECT_LT(cv.milliamps, 50.0); // tapered off at the voltage limit
    EXPECT_GE(cv.milliamps, 0.0);
    EXPECT_TRUE(sim.Violations().empty()) << sim.ViolationReport();
}

TEST_F(SimLine, ScriptGivesOneEntryPerSampleAndHoldsTheLast)
{
    SUnitConfig unit = SUnitConfig::ForFirmware(0, 4097);
    sim.AddUnit(unit);
    Command(0, kCmdCCCharge, 4, 100);
    // The three numbers land in the channel's three code fields in this order; the true in the
    // second entry makes the channel report as closed although no stop was sent.
    sim.SetScript(0, 4, {SScriptSample{10, 20, 30}, SScriptSample{11, 21, 31, true}});
    const Bytes a = Ask(0, kCmdSample, {2});
    const Bytes b = Ask(0, kCmdSample, {2});
    const Bytes c = Ask(0, kCmdSample, {2});
    EXPECT_EQ(Code(a, 6 + 6 * 4), 10);
    EXPECT_EQ(Code(a, 8 + 6 * 4), 20);
    EXPECT_EQ(Code(a, 10 + 6 * 4), 30);
    EXPECT_EQ(a[4], 0x80 >> 4);
    EXPECT_EQ(Code(b, 6 + 6 * 4), 11);
    EXPECT_EQ(b[4], 0); // reported closed
    EXPECT_EQ(Code(c, 6 + 6 * 4), 11);
    // Three samples were taken but the position stays at 2, the number of entries; the third
    // sample repeats the second entry.
    EXPECT_EQ(sim.ScriptPosition(0, 4), 2u);

    const SScriptSample v = SScriptSample::FromValues(4.2, -500, unit);
    EXPECT_EQ(v.voltageCode, 13548); // 4.2 / 5 * 16128, rounded
    EXPECT_EQ(v.currentCode, -8064);
}

TEST_F(SimLine, FrameBeforeTheTimeOutIsFlagged)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    Ask(4, kCmdQuery); // nobody answers: 60 ticks
    sim.Advance(250ms);
    Ask(5, kCmdQuery);
    ASSERT_EQ(Kinds(), (std::vector<EViolationKind>{EViolationKind::TooEarly}));
    // Empties the log so that the next list holds just what follows. The wait itself runs on from
    // the latest frame, which is why 300 ms more are needed.
    sim.ClearRecords();

    sim.Advance(300ms);
    Ask(6, kCmdQuery); // on time
    sim.Advance(300ms);
    // The unit exists but says nothing, so the request is no NoSuchUnit, and the longer wait for a
    // sample applies: 1400 ms is too early, 1500 ms is not.
    sim.SetSilent(0, true);
    Ask(0, kCmdSample, {0}); // 300 ticks
    sim.Advance(1400ms);
    Ask(0, kCmdSample, {1});
    EXPECT_EQ(Kinds(), (std::vector<EViolationKind>{EViolationKind::TooEarly})) << sim.ViolationReport();
    sim.Advance(1500ms);
    sim.SetSilent(0, false);
    EXPECT_EQ(Ask(0, kCmdSample, {1}).size(), 54u);
    // Still the one violation from before: the frame after 1500 ms was on time and the unit
    // answered it.
    EXPECT_EQ(sim.Violations().size(), 1u) << sim.ViolationReport();
}

TEST_F(SimLine, FrameWhileAReplyIsUnderwayIsFlaggedUnlessItsBytesPausedTooLong)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    SFault split;
    split.kind = EFaultKind::SplitReply;
    // The first 10 of the 54 bytes come at once and the other 44 follow after the gap of 3 s.
    split.chunks = {10};
    split.chunkGap = 3s;
    split.count = 2;
    sim.InjectFault(split);

    Ask(0, kCmdSample, {0});
    sim.Advance(2s); // second piece due at 3 s: the station still waits (restart 500 ticks)
    Ask(0, kCmdSample, {0});
    EXPECT_EQ(Kinds(), (std::vector<EViolationKind>{EViolationKind::TooEarly})) << sim.ViolationReport();
    sim.ClearRecords();

    // Lets the outstanding pieces come due and then takes them out, so the next request starts on
    // a quiet line and gets its own bytes alone.
    sim.Advance(10s);
    sim.TakeOutput();
    Ask(0, kCmdSample, {0}); // new reply split again; its first piece at once
    sim.Advance(2600ms);     // 500 ticks after the first piece: timed out legally
    Ask(0, kCmdSample, {0});
    EXPECT_TRUE(sim.Violations().empty()) << sim.ViolationReport();
}

TEST_F(SimLine, ReplyFaults)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 4097));
    const Bytes clean = Ask(0, kCmdQuery);
    ASSERT_EQ(clean.size(), 25u);
    // Takes the fault by value to tie it to the query, then returns all bytes the query brings
    // within a second. The first Advance gets past the wait that a dropped reply may have left. A
    // fault with the default count is used up by one reply, so the calls do not affect each other.
    auto faulted = [&](SFault f) {
        f.command = kCmdQuery;
        sim.InjectFault(f);
        sim.Advance(1s);
        sim.Feed(CSimWireFormat::Request(0, kCmdQuery));
        Bytes out = sim.TakeOutput();
        sim.Advance(1s);
        Bytes rest = sim.TakeOutput();
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    };
    EXPECT_TRUE(faulted(SFault{EFaultKind::DropReply}).empty());

    Bytes expected = clean;
    // In the 25-byte reply the check is byte 23 and the end byte 24. Both corruptions invert all
    // bits, which turns 0x5A into 0xA5.
    expected[23] ^= 0xFF;
    EXPECT_EQ(faulted(SFault{EFaultKind::CorruptCheck}), expected);
    expected = clean;
    expected[24] = 0xA5;
    EXPECT_EQ(faulted(SFault{EFaultKind::CorruptEnd}), expected);
    expected = clean;
    // The check byte stays that of address 0, so this reply has a wrong address and also fails its
    // XOR check.
    expected[1] = 1;
    EXPECT_EQ(faulted(SFault{EFaultKind::CorruptAddress}), expected);

    SFault noise{EFaultKind::Noise};
    noise.noise = {0x11, 0x13};
    expected = Bytes{0x11, 0x13};
    expected.insert(expected.end(), clean.begin(), clean.end());
    EXPECT_EQ(faulted(noise), expected);

    SFault delay{EFaultKind::DelayReply};
    delay.delay = 200ms;
    sim.InjectFault(delay);
    sim.Advance(1s);
    sim.Feed(CSimWireFormat::Request(0, kCmdQuery));
    EXPECT_TRUE(sim.TakeOutput().empty());
    // With no general reply delay set, the fault's 200 ms is the whole time until the reply is
    // due.
    EXPECT_EQ(sim.NextOutputTime(), sim.Now() + 200ms);
    sim.Advance(200ms);
    EXPECT_EQ(sim.TakeOutput(), clean);
    EXPECT_TRUE(sim.Violations().empty()) << sim.ViolationReport();
}

TEST_F(SimLine, CrcCorruptionOfA59ByteSampleHitsTheCrc)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 4097));
    const Bytes clean = Ask(0, kCmdSample, {2});
    sim.InjectFault(SFault{EFaultKind::CorruptCheck});
    // No time passes between the two samples and no channel works, so the fault is the one
    // difference between them.
    const Bytes bad = Ask(0, kCmdSample, {2});
    ASSERT_EQ(bad.size(), 59u);
    Bytes expected = clean;
    // The CRC takes bytes 54 to 57, and the fault inverts its first byte. The place second from
    // the end, used in the XOR frames, would be the CRC's last byte here.
    expected[54] ^= 0xFF;
    EXPECT_EQ(bad, expected);
}

TEST_F(SimLine, FaultsMatchAddressCommandSkipAndCount)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    sim.AddUnit(SUnitConfig::ForFirmware(1, 0x68));
    SFault drop{EFaultKind::DropReply};
    drop.address = 1;
    drop.command = kCmdSample;
    // Of the samples to unit 1 the first passes, the second and third are dropped, and the rest
    // are answered again.
    drop.skip = 1;
    drop.count = 2;
    sim.InjectFault(drop);
    std::vector<bool> answered;
    for (int i = 0; i < 5; ++i) {
        // Samples to unit 0 do not match the fault's address, so they use up neither its skip nor
        // its count.
        EXPECT_FALSE(Ask(0, kCmdSample, {0}).empty());
        answered.push_back(!Ask(1, kCmdSample, {0}).empty());
        sim.Advance(2s);
    }
    EXPECT_EQ(answered, (std::vector<bool>{true, false, false, true, true}));
    // A lost reply does not undo what the unit did.
    sim.InjectFault(SFault{EFaultKind::DropReply});
    EXPECT_TRUE(Command(0, kCmdCCCharge, 0, 100).empty());
    EXPECT_TRUE(sim.ChannelState(0, 0).working);
}

TEST_F(SimLine, ResetUnitStopsItsChannelsAndMayKeepItQuiet)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    Command(0, kCmdCCCharge, 0, 100);
    Command(0, kCmdCCCharge, 5, 100);
    // Prepared here but injected after the first sample, which shows channels 0 and 5 working as
    // 0x80 | 0x04 before the reset.
    SFault reset{EFaultKind::ResetUnit};
    reset.command = kCmdSample;
    const Bytes s = Ask(0, kCmdSample, {0});
    ASSERT_EQ(s.size(), 54u);
    EXPECT_EQ(s[2], 0x80 | 0x80 >> 5);
    sim.InjectFault(reset);
    EXPECT_EQ(Ask(0, kCmdSample, {0})[2], 0); // reset before it answered

    Command(0, kCmdCCCharge, 0, 100);
    // The unit stops its channels at once and stays quiet for 1 s. The 1500 ms below cover both
    // this and the time-out of the sample it leaves unanswered.
    sim.ResetUnit(0, 1s);
    EXPECT_FALSE(sim.ChannelState(0, 0).working);
    EXPECT_TRUE(Ask(0, kCmdSample, {0}).empty());
    sim.Advance(1500ms);
    EXPECT_EQ(Ask(0, kCmdSample, {1}).size(), 54u);
    EXPECT_TRUE(sim.Violations().empty()) << sim.ViolationReport();
}

TEST_F(SimLine, SilentUnitNeitherAnswersNorActs)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    SFault silent{EFaultKind::Silent};
    // A count of -1 does not run out, so the fault lasts until ClearFaults.
    silent.count = -1;
    sim.InjectFault(silent);
    EXPECT_TRUE(Command(0, kCmdCCCharge, 0, 100).empty());
    // Here the command is not carried out at all, whereas with DropReply the channel starts and
    // just the answer is lost.
    EXPECT_FALSE(sim.ChannelState(0, 0).working);
    sim.Advance(2s);
    EXPECT_TRUE(Ask(0, kCmdQuery).empty());
    sim.ClearFaults();
    sim.Advance(2s);
    EXPECT_EQ(Ask(0, kCmdQuery).size(), 15u);
}

TEST_F(SimLine, HangUpEndsTheLine)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    SFault hang{EFaultKind::HangUp};
    // The first query is answered and the second ends the line.
    hang.skip = 1;
    sim.InjectFault(hang);
    EXPECT_EQ(Ask(0, kCmdQuery).size(), 15u);
    EXPECT_TRUE(Ask(0, kCmdQuery).empty());
    EXPECT_TRUE(sim.HungUp());
    EXPECT_TRUE(Ask(0, kCmdQuery).empty());
    // The query that triggers the hang-up is still recorded, but the one sent afterwards is not,
    // hence 2 and not 3.
    EXPECT_EQ(sim.ReceivedFrames().size(), 2u);
}

TEST_F(SimLine, WirePacingReleasesRepliesAtTheLineRate)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    sim.SetWirePacing(true);
    sim.Feed(CSimWireFormat::Request(0, kCmdSample, {0}));
    // 7 request bytes, then 54 reply bytes, 11 bits each at 9600 baud.
    EXPECT_EQ(sim.NextOutputTime(), SimTime{1146 * (7 + 54)});
    // One microsecond short of 61 byte times nothing is handed out: the reply comes whole once its
    // last byte has passed, not byte by byte. At 1146 us each that is 69906 us.
    sim.Advance(SimTime{1146 * (7 + 54) - 1});
    EXPECT_TRUE(sim.TakeOutput().empty());
    sim.Advance(1us);
    EXPECT_EQ(sim.TakeOutput().size(), 54u);
}

TEST_F(SimLine, PacedBytesCountAsTheyPassTheLine)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    sim.SetWirePacing(true);
    sim.Feed(CSimWireFormat::Request(0, kCmdSample, {0}));
    // 7 request bytes, then 54 reply bytes, 1146 us each.
    const struct {
        long byteTimes; // since the request arrived
        double passed;
    } moments[] = {{0, 0}, {3, 3}, {7, 7}, {34, 34}, {61, 61}, {100, 61}};
    long at = 0;
    for (const auto& m : moments) {
        // The table gives times since the request, so the clock moves by the difference from the
        // row before.
        sim.Advance(SimTime{1146 * (m.byteTimes - at)});
        at = m.byteTimes;
        EXPECT_DOUBLE_EQ(sim.WireBytesPassed(), m.passed) << m.byteTimes << " byte times";
        // Bytes released or not, the count is the same.
        sim.TakeOutput();
        EXPECT_DOUBLE_EQ(sim.WireBytesPassed(), m.passed) << m.byteTimes << " byte times, released";
    }
}

TEST_F(SimLine, UnpacedBytesCountOnArrivalAndRelease)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    sim.SetReplyDelay(2ms);
    sim.Feed(CSimWireFormat::Request(0, kCmdSample, {0}));
    // Without pacing the whole request counts the moment it is fed, and the reply's 54 bytes are
    // in the count once they have been taken out.
    EXPECT_DOUBLE_EQ(sim.WireBytesPassed(), 7);
    sim.Advance(2ms);
    sim.TakeOutput();
    EXPECT_DOUBLE_EQ(sim.WireBytesPassed(), 7 + 54);
}

TEST_F(SimLine, ObserversSeeFramesAndViolations)
{
    std::vector<Bytes> frames;
    std::vector<EViolationKind> violations;
    // The lambdas hold references to the local vectors, so nothing may be fed after these go out
    // of scope.
    sim.SetFrameObserver([&](const SReceivedFrame& f) { frames.push_back(f.bytes); });
    sim.SetViolationObserver([&](const SViolation& v) { violations.push_back(v.kind); });
    Ask(9, kCmdSample, {0});
    // The frame reaches its observer although no unit has address 9.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], CSimWireFormat::Request(9, kCmdSample, {0}));
    EXPECT_EQ(violations, (std::vector<EViolationKind>{EViolationKind::NoSuchUnit}));
}

TEST_F(SimLine, StatisticsCountBytesAndTheGapAfterEachReply)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    sim.SetReplyDelay(2ms);
    // The frames arrive at 0, 5 and 8 ms and the replies leave at 2 and 7 ms, so the gaps are 3
    // and 1 ms: 4 in total, 3 at most. The third request has no reply released yet, hence 69 bytes
    // out and 2 replies.
    sim.Feed(CSimWireFormat::Request(0, kCmdQuery)); // reply due at 2 ms
    sim.Advance(2ms);
    EXPECT_EQ(sim.TakeOutput().size(), 15u);
    sim.Advance(3ms);
    sim.Feed(CSimWireFormat::Request(0, kCmdSample, {0})); // 3 ms after the reply
    sim.Advance(2ms);
    EXPECT_EQ(sim.TakeOutput().size(), 54u);
    sim.Advance(1ms);
    sim.Feed(CSimWireFormat::Request(0, kCmdSample, {0}));
    const SLineStatistics st = sim.Statistics();
    EXPECT_EQ(st.bytesIn, 6u + 7u + 7u);
    EXPECT_EQ(st.bytesOut, 15u + 54u);
    EXPECT_EQ(st.frames, 3u);
    EXPECT_EQ(st.replies, 2u);
    EXPECT_EQ(st.firstFrame, 0ms);
    EXPECT_EQ(st.lastFrame, 8ms);
    EXPECT_EQ(st.gaps, 2u);
    EXPECT_EQ(st.gapTotal, 4ms);
    EXPECT_EQ(st.gapMax, 3ms);

    // From here new frames are counted but not stored; the three already kept remain.
    sim.SetKeepFrames(false);
    sim.Advance(2ms);
    sim.Feed(CSimWireFormat::Request(0, kCmdQuery));
    EXPECT_EQ(sim.ReceivedFrames().size(), 3u);
    EXPECT_EQ(sim.Statistics().frames, 4u);
}

TEST_F(SimLine, StatisticsCountHowLateEachReplyWasHandedOn)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    sim.SetReplyDelay(2ms);
    const struct {
        SimTime taken; // after the request
        // Time from when the reply was due, 2 ms after its request, to when it was taken: 5 ms
        // makes 3 ms late.
        SimTime late;
    } replies[] = {{2ms, 0ms}, {5ms, 3ms}, {2500us, 500us}};
    SimTime total{0};
    for (const auto& r : replies) {
        sim.Feed(CSimWireFormat::Request(0, kCmdQuery));
        sim.Advance(r.taken);
        EXPECT_EQ(sim.TakeOutput().size(), 15u);
        total += r.late;
        EXPECT_EQ(sim.Statistics().releaseLateTotal, total) << r.taken.count();
    }
    // The last reply was 500 us late, which must not replace the larger value before it.
    EXPECT_EQ(sim.Statistics().releaseLateMax, 3ms);
}

TEST_F(SimLine, PowerAndResistanceCodesAreReadOnTheUnitsRanges)
{
    SUnitConfig unit = SUnitConfig::ForFirmware(0, 0x68);
    unit.currentRangeMa = 1000;
    unit.voltageRangeV = 5;
    sim.AddUnit(unit);
    Command(0, kCmdCPDischarge, 0, 3226); // 3226 / 16128 of 1000 mA x 5 V: 1000 mW
    Command(0, kCmdCRDischarge, 1, 4032); // 5000 mOhm as the station codes it
    const SChannelState power = sim.ChannelState(0, 0);
    EXPECT_LT(power.milliamps, 0.0);
    // Discharge current is negative, so it is turned around first; mA times V gives mW directly.
    EXPECT_NEAR(-power.milliamps * power.volts, 1000.0, 1.0);
    const SChannelState load = sim.ChannelState(0, 1);
    EXPECT_LT(load.milliamps, 0.0);
    // V / mA is kOhm, and the factor 1e6 turns that into mOhm.
    EXPECT_NEAR(load.volts / -load.milliamps * 1e6, 5000.0, 1.0);
}

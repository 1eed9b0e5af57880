// A line engine on a real COM transport (a pseudo-terminal of the unit
// simulator) with the full unit control: hand-fed ticks, a manual clock one
// second a tick, scripted samples.
#include <gtest/gtest.h>

#include <chrono>

#include "ChannelTestSupport.h"
#include "SimPtyLine.h"
#include "engine/Channel.h"
#include "engine/ProtocolPolicy.h"
#include "engine/SerialsPolicy.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitCtrlFactory.h"
#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/EventCode.h"
#include "records/EventLog.h"
#include "records/LogFile.h"
#include "tests/support/TempDir.h"
#include "tools/unitsim/UnitSimulator.h"

namespace {

using Bytes = std::vector<u8>;

// Keeps only the codes, in order of arrival. The test that installs it must detach it before it
// goes out of scope, because the event log holds a plain pointer to it.
class CEventCounter : public IEventSink {
public:
    void AddLogItem(u64, u32 code, const std::string&) override { codes.push_back(code); }
    std::vector<u32> codes;
};

// What the cell behind a channel reports while the unit runs a command,
// `seconds` after the unit took it.
struct SReading {
    double volts;
    // Positive while charging and negative while discharging, as the cells below report it.
    double milliamps;
};
using Plant = SReading (*)(const unitsim::SChannelState& unit, int seconds);

// Wires a simulator, a line, a manual clock and a recorder together. The usual order is AddUnit,
// Script, Connect, StartChannel, then ticks until the channel reaches the wanted state. Settings
// must be written before Connect and protection limits set before StartChannel, since that is when
// they are picked up.
class LineEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        AppPaths::SetAppFolder(m_app.Path());
        unitsim::SStationTiming timing;
        timing.tick = unitsim::SimTime{0}; // ticks are hand-fed, faster than real time
        sim.SetStationTiming(timing);
        Clock::Install(&clock);
        CLogFile::Instance().Init(m_logs / "log_");
    }
    void TearDown() override
    {
        // The teardown order matters: the line goes before the simulator it was built on, and the
        // global clock pointer is cleared before the clock member is destroyed.
        CEventLog::Instance().SetEventSink(nullptr); // a test's own sink is gone
        line.reset();
        sim.Stop();
        Clock::Install(nullptr);
        CLogFile::Instance().Init("");
        AppPaths::SetAppFolder(m_saved);
    }

    // The settings file the channels read when the search makes them.
    void WriteSettings(const std::string& lines)
    {
        WriteWholeFile(m_app / "ZorControl.ini", "[SYSTEM]\r\n" + lines);
    }

    std::string DebugLog() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }

    // Starts the simulator with its units and searches them.
    void Connect(int maxAddress = 0)
    {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        CSerialsPolicy::MapPort("COM9", sim.SlavePath());
        line = std::make_unique<CPtyLine>("COM9", sim);
        line->m_nMaxAddress = maxAddress;
        line->SetUnitFactory(&factory);
        ASSERT_TRUE(line->Open("COM9", 9600));
        line->StartQuery();
        // The search runs with the clock standing still, so it uses up no test time. The bound of
        // 2000 ticks turns a search that never ends into a failure.
        for (int i = 0; i < 2000 && !line->m_bSampling; ++i) Tick(false);
        ASSERT_TRUE(line->m_bSampling);
    }

    // Valid only after Connect, for a unit the search has found; the result of the cast is not
    // checked.
    CUnitCtrl& Unit(int index) { return *dynamic_cast<CUnitCtrl*>(line->GetUnit(index)); }

    // Clone receives protect, record and start as they are now, so a test changes those members
    // first. The channel is not yet running on return; the tests tick until IsRunning holds.
    void StartChannel(int unit, int k, const CStepList& steps)
    {
        CChannel* chl = Unit(unit).GetChannel(k);
        ASSERT_TRUE(chl->Clone(steps, protect, record, start));
        chl->Start(m_app.Path(), m_app / "t.vqa", "", L"", "0");
    }

    // One tick; then, while a reply is awaited, the bytes of the line.
    void Tick(bool advance = true)
    {
        // The clock moves before the line is ticked, so the tick already sees the new second.
        if (advance) clock.Advance(std::chrono::seconds(1));
        line->TickAndRead();
    }

    template <class Pred>
    bool TickUntil(Pred pred, int maxTicks = 5000)
    {
        // The condition is tested before each tick and once more after the last one, so a
        // condition that already holds costs no tick.
        for (int i = 0; i < maxTicks; ++i) {
            if (pred()) return true;
            Tick();
        }
        return pred();
    }

    // Replaces the script of channel k of unit 0 with a single sample. The values are coded with
    // config, which therefore has to match the unit that was added.
    void Script(int k, double volts, double milliamps, bool closed = false)
    {
        auto s = unitsim::SScriptSample::FromValues(volts, milliamps, config);
        s.reportClosed = closed;
        sim.SetScript(0, k, {s});
    }

    // Ticks with channel k of unit 0 reporting what `plant` gives, until
    // `done` holds.
    template <class Pred>
    bool RunPlant(Plant plant, Pred done, int k = 0, int maxTicks = 3000)
    {
        // The seconds given to the plant restart at 0 whenever the unit has received another
        // channel command, including one that was sent again. With a charge taken at second 0,
        // Cell reports 4.0 V for seconds 0 to 4 and 4.21 V from second 5. Both counters are
        // fixture members, so a second RunPlant carries on where the first one left off.
        for (int i = 0; i < maxTicks; ++i) {
            if (done()) return true;
            const size_t commands = ChannelCommandCount();
            if (commands != m_nSeenCommands) {
                m_nSeenCommands = commands;
                m_nPlantSeconds = 0;
            }
            const SReading r = plant(sim.ChannelState(0, k), m_nPlantSeconds++);
            Script(k, r.volts, r.milliamps);
            Tick();
        }
        return done();
    }

    // Adds up the commands that start or stop a step on unit 0. The sum covers all of its
    // channels, so RunPlant suits a test that runs one channel. A rest is included, as it goes out
    // as a discharge with zero current.
    size_t ChannelCommandCount() const
    {
        size_t n = 0;
        for (u8 command : {unitsim::kCmdCCDischarge, unitsim::kCmdCCCharge, unitsim::kCmdCVCharge, unitsim::kCmdStop,
                           unitsim::kCmdCCCVCharge, unitsim::kCmdCPDischarge, unitsim::kCmdCRDischarge})
            n += sim.CommandCount(0, command);
        return n;
    }

    // The channel commands the unit received (query, detail and sample
    // requests left out).
    std::vector<Bytes> ChannelFrames() const
    {
        std::vector<Bytes> out;
        // The order of reception is kept, so the tests can compare the whole sequence, repeats
        // included.
        for (const auto& f : sim.ReceivedFrames())
            if (f.command != 0x00 && f.command != 0x06 && f.command != 0x2F) out.push_back(f.bytes);
        return out;
    }

    unitsim::CUnitSimulator sim;
    // Serves both as the unit to add and as the coding for scripted values. A test that needs
    // another firmware replaces it before AddUnit and Script.
    unitsim::SUnitConfig config = unitsim::SUnitConfig::ForFirmware(0, 0x68);
    // A fixed start time makes the runs independent of the real date.
    CManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1700000000))};
    // Declared before the factory, which keeps its address and must be destroyed first.
    CFakeRecorder recorder;
    CUnitCtrlFactory factory{&recorder};
    std::unique_ptr<CPtyLine> line;
    st_Protect protect;
    st_Record record;
    st_Start start;

private:
    // Number of channel commands at the last look; a change tells RunPlant that a new step or a
    // stop has begun.
    size_t m_nSeenCommands = 0;
    int m_nPlantSeconds = 0;
    TempDir m_app;
    TempDir m_logs;
    std::string m_saved = AppPaths::AppFolder();
};

// The bytes 0x80 0x1F are 8064, low byte first: 500 mA at 16128 for 1000 mA.
const Bytes kChargeFrame{0xFF, 0x00, 0x04, 0x02, 0x01, 0x80, 0x1F, 0x98, 0x5A};
// The same command as a discharge, but with a current of zero.
const Bytes kRestFrame{0xFF, 0x00, 0x04, 0x01, 0x01, 0x00, 0x00, 0x04, 0x5A};
const Bytes kDischargeFrame{0xFF, 0x00, 0x04, 0x01, 0x01, 0x80, 0x1F, 0x9B, 0x5A};
const Bytes kStopFrame{0xFF, 0x00, 0x02, 0x05, 0x01, 0x06, 0x5A};

// Walks one program through its steps by changing the scripted sample by hand. Step numbers count
// from 0, so the charge is 0, the rest 1 and the discharge 2.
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
    // At 4.0 V the charge is below its cut-off of 42000, which is 4.2 V in steps of 0.1 mV, so ten
    // seconds must not end it.
    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_EQ(0, chl.GetWorkingStepID());
    Script(0, 4.21, 500);
    // The step number alone is not enough: the unit must also have acknowledged the command before
    // the next sample is scripted.
    ASSERT_TRUE(TickUntil([&] { return chl.GetWorkingStepID() == 1 && !chl.IsStepCommandPending(); }));
    Script(0, 4.1, 0);
    for (int i = 0; i < 30; ++i) Tick();
    EXPECT_EQ(1, chl.GetWorkingStepID()); // the rest lasts its minute
    ASSERT_TRUE(TickUntil([&] { return chl.GetWorkingStepID() == 2 && !chl.IsStepCommandPending(); }));
    Script(0, 3.5, -500);
    for (int i = 0; i < 10; ++i) Tick();
    // 2.99 V is just below the discharge cut-off of 30000, so the channel goes on to the End step,
    // which sends the stop.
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
    // The limit has to be in protect before StartChannel hands it to the channel.
    protect.bVolUpperOn = 1;
    protect.fVolUpper = 4.3f;
    StartChannel(0, 0, MakeProgram({CcStep(1, 500, 0, 10), TypeStep(ZorStep::stEnd)}));
    CChannel& chl = *Unit(0).GetChannel(0);
    ASSERT_TRUE(TickUntil([&] { return chl.IsRunning(); }));
    unitsim::SFault drop;
    drop.kind = unitsim::EFaultKind::DropReply;
    drop.command = unitsim::kCmdStop;
    // Only the first reply to a stop is lost. The unit gets the stop twice, yet the recorder must
    // hold a single safety stop event.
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
    // The rest is sent as a discharge command with zero current, so this fault hits the rest and
    // not the charge before it.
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
    // The unit reports the channel closed although its charge should go on, which makes the
    // channel ask for a resume.
    Script(0, 4.0, 500, true);
    ASSERT_TRUE(TickUntil([&] { return chl.IsNeedResume(); }));
    Script(0, 4.0, 500);
    ASSERT_TRUE(TickUntil([&] { return !chl.IsNeedResume(); }));
    // Exactly one repeat is expected: the command is sent again once and not with each sample.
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
    // Drops whatever was logged while connecting and starting, so that only events of the silent
    // period count.
    events.codes.clear();
    sim.SetSilent(0, true);
    // Ten failures in a row are tolerated without an event. The eleventh logs evCommError once,
    // and the channel still counts as running.
    ASSERT_TRUE(TickUntil([&] { return chl.GetCommErrors() == 10; }, 20000));
    EXPECT_TRUE(events.codes.empty());
    ASSERT_TRUE(TickUntil([&] { return chl.GetCommErrors() == 11; }, 2000));
    EXPECT_EQ(std::vector<u32>{evCommError}, events.codes);
    EXPECT_TRUE(chl.IsRunning());
    // The sink is a local object, so it is detached before the test returns.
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
    // The frames of channel 1 carry 0x02 in the fifth byte where those of channel 0 carry 0x01.
    const Bytes charge1{0xFF, 0x00, 0x04, 0x02, 0x02, 0x80, 0x1F, 0x9B, 0x5A};
    const Bytes rest1{0xFF, 0x00, 0x04, 0x01, 0x02, 0x00, 0x00, 0x07, 0x5A};
    const Bytes stop1{0xFF, 0x00, 0x02, 0x05, 0x02, 0x05, 0x5A};
    // Both channels step in the same sample cycles, channel 0 first; the
    // unit acknowledges each command before the next is written.
    EXPECT_EQ((std::vector<Bytes>{kChargeFrame, charge1, kRestFrame, rest1, kStopFrame, stop1}), ChannelFrames());
    EXPECT_EQ("", sim.ViolationReport());
}

// ---------------------------------------------------------------- whole programs

using unitsim::SChannelState;

// A cell that reaches the charge cut-off (4.2 V) and the discharge cut-off
// (3.0 V) five seconds into each step.
SReading Cell(const SChannelState& unit, int s)
{
    switch (unit.command) {
    case unitsim::kCmdCCCharge: return {s < 5 ? 4.0 : 4.21, 500};
    // A code of zero means the unit is resting, so the cell shows no current and a voltage that
    // ends nothing.
    case unitsim::kCmdCCDischarge: return unit.code1 == 0 ? SReading{4.1, 0} : SReading{s < 5 ? 3.5 : 2.99, -500};
    default: return {4.0, 0};
    }
}

// Peaks at 4.2100 V and falls 1.5 mV: Vi 42099, then 42084.
SReading PeakingCell(const SChannelState& unit, int s)
{
    if (unit.command != unitsim::kCmdCCCharge) return {4.0, 0};
    // The fall from 42099 to 42084 is 15, which passes the set limit of 10 in the delta V case.
    return {s < 3 ? 4.2 : s < 6 ? 4.21 : 4.2085, 500};
}

// Holds 4.0 V, drives the current the unit was told.
SReading SteadyCell(const SChannelState& unit, int)
{
    // The inverse of the frame coding: 8064 / 16128 * 1000 gives 500 mA.
    const double ma = unit.code1 / 16128.0 * 1000.0;
    switch (unit.command) {
    case unitsim::kCmdCCCharge: return {4.0, ma};
    case unitsim::kCmdCCDischarge: return {4.0, -ma};
    default: return {4.0, 0};
    }
}

// At its constant voltage the current falls below 50 mA after five seconds.
SReading TaperingCell(const SChannelState& unit, int s)
{
    if (unit.command != unitsim::kCmdCVCharge && unit.command != unitsim::kCmdCCCVCharge) return {4.0, 0};
    // The 40 mA come back as 399 in steps of 0.1 mA, below the 500 that stands for the 50 mA
    // limit.
    return s < 5 ? SReading{4.1, 300} : SReading{4.2, 40};
}

// Above 4.3 V from the start.
SReading HighCell(const SChannelState& unit, int)
{
    // The voltage is too high even before the start, so only the protection delay keeps the
    // channel from stopping at once.
    return {4.35, unit.command == unitsim::kCmdCCCharge ? 500.0 : 0.0};
}

// Falls to 2.95 V five seconds into a discharge.
SReading DrainedCell(const SChannelState& unit, int s)
{
    return unit.command == unitsim::kCmdCCDischarge ? SReading{s < 5 ? 3.5 : 2.95, -500} : SReading{3.5, 0};
}

// Frames of channel 0 of unit 0: charge, rest, discharge, stop.
const Bytes C = kChargeFrame;
const Bytes R = kRestFrame;
const Bytes D = kDischargeFrame;
const Bytes S = kStopFrame;
// CV 4.2 V (13548), and CC-CV 500 mA (8064) up to 4.2 V.
const Bytes kCvFrame{0xFF, 0x00, 0x04, 0x04, 0x01, 0xEC, 0x34, 0xD9, 0x5A};
const Bytes kCcCvFrame{0xFF, 0x00, 0x06, 0x0B, 0x01, 0x80, 0x1F, 0xEC, 0x34, 0x4B, 0x5A};

// Builds the expected frames of a cycled program: Repeat({C, R, D}, 2, S) gives C R D C R D S.
std::vector<Bytes> Repeat(std::vector<Bytes> pass, int times, const Bytes& last)
{
    std::vector<Bytes> out;
    for (int i = 0; i < times; ++i) out.insert(out.end(), pass.begin(), pass.end());
    out.push_back(last);
    return out;
}

// One program with the cell it runs on and everything the run must leave behind: the frames at the
// unit, the recorded events, a log line and the time of the last record.
struct SProgramCase {
    const char* name;
    u32 firmware;
    // Text placed below the [SYSTEM] heading of the settings file.
    const char* settings;
    std::vector<st_Step> steps;
    // Called for every case without a null test, so a case without limits passes NoLimits.
    void (*limits)(st_Protect&);
    Plant plant;
    bool loseFirstStopReply; // the unit takes the stop, its reply is lost
    std::vector<Bytes> frames;
    // The last event also decides the expected end state: evFinish for a finished channel,
    // evSafetyStop for a protection stop.
    std::vector<u32> events;
    const char* logLine;  // a line the debug log holds
    u32 lastRecordTime;   // step time of the last data record; 0: any
};

// GoogleTest finds this overload by its name and prints the case name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const SProgramCase& c, std::ostream* os)
{
    *os << c.name;
}

const st_Step kCharge = CcStep(1, 500, 42000);
const st_Step kDischarge = CcStep(2, 500, 30000);
const st_Step kEnd = TypeStep(ZorStep::stEnd);

void NoLimits(st_Protect&) {}

// These lambdas capture nothing, so they convert to the plain function pointer in SProgramCase.
const auto kVoltageLower = [](st_Protect& p) { p.bVolLowerOn = 1, p.fVolLower = 3.0f; };
// One range guards both directions: with 450 mA set, a charge stops at 5000 >= 4500 and a
// discharge at -5000 <= -4500.
const auto kCurrentLimit = [](st_Protect& p) { p.bCurRangeOn = 1, p.fCurRange = 450.0f; };
const auto kDelayedUpper = [](st_Protect& p) { p.bVolUpperOn = 1, p.fVolUpper = 4.3f, p.bDelayOn = 1, p.nDelay = 10; };

// Objects in one file are initialised from top to bottom, so the frames and steps used here must
// stay above the table. CycleStep(1, 2) gives two passes in all with CYCLE_SETTING=0 and three
// with 1. Nested cycles multiply: with the setting on, the inner discharge runs three times in
// each of three outer passes, nine times in total. In the capacity case 7 s give 35000, short of
// 36000, while 9 s give 45000, or 12.5 tenths of a mAh, logged as 12.
const SProgramCase kProgramCases[] = {
    // Charge, rest, discharge and a cycle back to the charge with 2 passes.
    {"CycleSettingOnRunsThreeTimes", 0x68, "CYCLE_SETTING=1\r\n",
     {kCharge, RestStep(1), kDischarge, CycleStep(1, 2), kEnd}, NoLimits, Cell, false, Repeat({C, R, D}, 3, S),
     {evStartOk, evFinish}, "", 6},
    {"CycleSettingOffRunsTwice", 0x68, "CYCLE_SETTING=0\r\n",
     {kCharge, RestStep(1), kDischarge, CycleStep(1, 2), kEnd}, NoLimits, Cell, false, Repeat({C, R, D}, 2, S),
     {evStartOk, evFinish}, "", 6},
    // 1 charge, 2 discharge, 3 back to 2, 4 rest, 5 back to 1, 6 End.
    {"NestedCyclesSettingOff", 0x68, "CYCLE_SETTING=0\r\n",
     {kCharge, kDischarge, CycleStep(2, 2), RestStep(1), CycleStep(1, 2), kEnd}, NoLimits, Cell, false,
     Repeat({C, D, D, R}, 2, S), {evStartOk, evFinish}, "", 60},
    {"NestedCyclesSettingOn", 0x68, "CYCLE_SETTING=1\r\n",
     {kCharge, kDischarge, CycleStep(2, 2), RestStep(1), CycleStep(1, 2), kEnd}, NoLimits, Cell, false,
     Repeat({C, D, D, D, R}, 3, S), {evStartOk, evFinish}, "", 60},
    // End conditions other than time and voltage.
    {"DeltaVEndsTheCharge", 0x68, "", {WithDeltaV(CcStep(1, 500), 10), kEnd}, NoLimits, PeakingCell, false,
     {C, S}, {evStartOk, evFinish}, "ChargeCurrent Current dV=15 >= Set dV=10 dV条件满足.", 7},
    // 500 mA: 5000 scaled a second; 1 mAh x 10 is 36000, reached at the
    // first sample after 7.2 s (samples come every other second).
    {"CapacityEndsTheCharge", 0x68, "", {WithCapacity(CcStep(1, 500), 1), kEnd}, NoLimits, SteadyCell, false,
     {C, S}, {evStartOk, evFinish}, "stChargeCurrent Times=9s CurCap=12 >= 10 容量限制到达.", 9},
    {"CurrentEndsTheConstantVoltageCharge", 0x68, "", {CvStep(50), kEnd}, NoLimits, TaperingCell, false,
     {kCvFrame, S}, {evStartOk, evFinish}, "stChargeVoltage Times=7s,Cur=399 <= StepCur=500  工步电流低于指定电流.", 7},
    {"CcCvOnFirmware104", 0x68, "", {CcCvStep(500, 42000, 50), kEnd}, NoLimits, TaperingCell, false,
     {kCcCvFrame, S}, {evStartOk, evFinish}, "CC_CV_CHG Times=7s,Cur=399 <= StepCur=500  工步电流低于指定电流.", 7},
    {"CcCvOnFirmware4097", 4097, "", {CcCvStep(500, 42000, 50), kEnd}, NoLimits, TaperingCell, false,
     {kCcCvFrame, S}, {evStartOk, evFinish}, "CC_CV_CHG Times=7s,Cur=399 <= StepCur=500  工步电流低于指定电流.", 7},
    // Protection limits: one stop, one event; the stop is sent again until
    // the unit acknowledges it.
    {"VoltageLowerLimit", 0x68, "", {CcStep(2, 500), kEnd}, kVoltageLower, DrainedCell, true, {D, S, S},
     {evStartOk, evSafetyStop}, "VoltageLower Proected CurVol =29501 <= 30000 !", 7},
    {"CurrentUpperLimit", 0x68, "", {CcStep(1, 500), kEnd}, kCurrentLimit, SteadyCell, true, {C, S, S},
     {evStartOk, evSafetyStop}, "CurrentUpper Proected lCur =5000 >= 4500 !", 0},
    {"CurrentLowerLimit", 0x68, "", {CcStep(2, 500), kEnd}, kCurrentLimit, SteadyCell, true, {D, S, S},
     {evStartOk, evSafetyStop}, "CurrentLower Proected lCur =-5000 <= -4500 !", 0},
    // No limit is tested for the first 10 s of the test.
    {"ProtectionDelay", 0x68, "", {CcStep(1, 500), kEnd}, kDelayedUpper, HighCell, false, {C, S},
     {evStartOk, evSafetyStop}, "DelayProtect =10 !", 11},
};

class LineProgramTest : public LineEndToEndTest, public testing::WithParamInterface<SProgramCase> {};

// Runs one table entry from start to stop. The settings, the firmware and the limits are each put
// in place before the step that reads them: Connect, AddUnit and StartChannel.
TEST_P(LineProgramTest, RunsToItsEnd)
{
    const SProgramCase& c = GetParam();
    WriteSettings(c.settings);
    config = unitsim::SUnitConfig::ForFirmware(0, c.firmware);
    sim.AddUnit(config);
    Script(0, 4.0, 0);
    Connect();
    c.limits(protect);
    if (c.loseFirstStopReply) {
        unitsim::SFault drop;
        drop.kind = unitsim::EFaultKind::DropReply;
        drop.command = unitsim::kCmdStop;
        // The loss is armed before the start but matches only a stop, so the step commands before
        // it are acknowledged as usual.
        drop.count = 1;
        sim.InjectFault(drop);
    }
    StartChannel(0, 0, MakeProgram(c.steps));
    CChannel& chl = *Unit(0).GetChannel(0);
    // A channel that has not started is not running either, so the start is awaited first;
    // otherwise the wait for the end would return at once.
    ASSERT_TRUE(RunPlant(c.plant, [&] { return chl.IsRunning(); }));
    ASSERT_TRUE(RunPlant(c.plant, [&] { return !chl.IsRunning(); }));

    // The whole sequence is compared, so a missing, extra or reordered command fails the case.
    EXPECT_EQ(c.frames, ChannelFrames());
    EXPECT_EQ(c.events, recorder.Events());
    EXPECT_EQ(c.events.back() == evFinish, chl.IsFinished());
    EXPECT_EQ(c.events.back() == evSafetyStop, chl.IsProtectStop());
    EXPECT_FALSE(chl.IsStartRequested());
    EXPECT_EQ(unitsim::kCmdStop, sim.ChannelState(0, 0).command);
    if (*c.logLine) {
        const std::string log = DebugLog();
        EXPECT_NE(std::string::npos, log.find(c.logLine)) << log.substr(log.find("CChannel::Test"));
    }
    if (c.lastRecordTime) {
        EXPECT_EQ(c.lastRecordTime, recorder.DataTimes().back());
    }
    EXPECT_EQ("", sim.ViolationReport());
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, LineProgramTest, testing::ValuesIn(kProgramCases),
                         [](const testing::TestParamInfo<SProgramCase>& info) { return info.param.name; });

// The orderly close of a line whose channel runs: the tick and the read
// thread are stopped while a sample request is outstanding. The broadcast
// stop must not go out into the unit's reply on the half-duplex line.
class LineCloseTest : public LineEndToEndTest {
protected:
    // The caller chooses how the reply goes missing or late; the command it applies to is filled
    // in here, which is why the fault is taken by value.
    void CloseWhileASampleIsOutstanding(unitsim::SFault fault)
    {
        sim.AddUnit(config);
        Script(0, 4.0, 500);
        Connect();
        StartChannel(0, 0, MakeProgram({CcStep(1, 500, 0, 10), TypeStep(ZorStep::stEnd)}));
        ASSERT_TRUE(TickUntil([&] { return Unit(0).GetChannel(0)->IsRunning(); }));
        fault.command = unitsim::kCmdSample;
        sim.InjectFault(fault);
        // From here on the simulator holds the station to its real pace.
        sim.SetStationTiming(unitsim::SStationTiming{});
        // Samples were already requested while the channel started, so the new request is
        // recognised by the count going above this value.
        const size_t samples = sim.CommandCount(0, unitsim::kCmdSample);
        // OnTimer is called directly instead of Tick, so no reply is read here and the request
        // stays open.
        for (int i = 0; i < 50 && !line->m_bWaitReply; ++i) line->OnTimer();
        ASSERT_TRUE(line->m_bWaitReply);
        ASSERT_EQ(unitsim::kCmdSample, line->m_nReqCmd);
        // The request must have reached the simulator before the close begins, or there would be
        // no reply for the stop to run into.
        ASSERT_TRUE(sim.WaitUntil([&] { return sim.CommandCount(0, unitsim::kCmdSample) > samples; },
                                  std::chrono::seconds(10)));

        line->StopAllForClose();
        ASSERT_TRUE(sim.WaitUntil([&] { return sim.CommandCount(0, unitsim::kCmdStopAll) == 1; },
                                  std::chrono::seconds(10)));
        EXPECT_FALSE(sim.ChannelState(0, 0).working);
        EXPECT_EQ("", sim.ViolationReport());
        // The open request has been settled, by its reply or by its time-out, and not just left
        // behind.
        EXPECT_FALSE(line->m_bWaitReply);
    }
};

TEST_F(LineCloseTest, BroadcastStopWaitsForTheReplyOnItsWay)
{
    unitsim::SFault late(unitsim::EFaultKind::DelayReply);
    // Long enough for the close to begin while the reply is still on its way.
    late.delay = std::chrono::milliseconds(300);
    CloseWhileASampleIsOutstanding(late);
}

TEST_F(LineCloseTest, BroadcastStopWaitsForTheTimeOutOfALostReply)
{
    // No reply will come, so the wait can end only through the time-out.
    CloseWhileASampleIsOutstanding(unitsim::SFault(unitsim::EFaultKind::DropReply));
}

// A pause step sends a stop and records a user stop, not a finish, and the channel goes on only
// when it is resumed.
TEST_F(LineEndToEndTest, PauseStepWaitsForTheOperator)
{
    sim.AddUnit(config);
    Script(0, 4.0, 0);
    Connect();
    StartChannel(0, 0, MakeProgram({kCharge, TypeStep(ZorStep::stPause), RestStep(1), kEnd}));
    CChannel& chl = *Unit(0).GetChannel(0);
    ASSERT_TRUE(RunPlant(Cell, [&] { return chl.IsRunning(); }));
    ASSERT_TRUE(RunPlant(Cell, [&] { return !chl.IsRunning(); }));
    EXPECT_TRUE(chl.IsUserStop());
    EXPECT_FALSE(chl.IsFinished());
    EXPECT_TRUE(chl.IsPauseStep());
    EXPECT_EQ((std::vector<Bytes>{C, S}), ChannelFrames());
    EXPECT_EQ(std::vector<u32>({evStartOk, evUserStop}), recorder.Events());
    // The display data is refreshed first, since the copy taken next shows the state of the last
    // update.
    Unit(0).UpdateChlDisplay(0);
    const st_ChlDisplay shown = Unit(0).GetChlDisplay(0);
    EXPECT_STREQ("暂停", shown.szStatus);
    EXPECT_EQ(1, shown.bStopped);
    // A paused channel stays where it is.
    RunPlant(Cell, [] { return false; }, 0, 30);
    // Thirty more ticks have added no frame to the charge and the stop.
    EXPECT_EQ(2u, ChannelFrames().size());

    // Bit 0 selects channel 0. The program continues with the rest after the pause, so the charge
    // frame is not sent a second time.
    Unit(0).ResumeChannels(0x01);
    ASSERT_TRUE(RunPlant(Cell, [&] { return chl.GetWorkingStepID() == 2 && !chl.IsStepCommandPending(); }));
    ASSERT_TRUE(RunPlant(Cell, [&] { return !chl.IsRunning(); }));
    EXPECT_TRUE(chl.IsFinished());
    EXPECT_EQ((std::vector<Bytes>{C, S, R, S}), ChannelFrames());
    EXPECT_EQ(std::vector<u32>({evStartOk, evUserStop, evResume, evFinish}), recorder.Events());
    EXPECT_EQ("", sim.ViolationReport());
}

TEST_F(LineEndToEndTest, DisabledChannelKeepsItsStepAndValues)
{
    sim.AddUnit(config);
    Script(0, 4.0, 0);
    Connect();
    StartChannel(0, 0, MakeProgram({kCharge, kEnd}));
    CChannel& chl = *Unit(0).GetChannel(0);
    ASSERT_TRUE(TickUntil([&] { return chl.IsRunning(); }));
    Script(0, 4.0, 500);
    for (int i = 0; i < 5; ++i) Tick();
    // Kept as the last value from before the channel is disabled, to be compared with the value
    // afterwards.
    const i32 voltage = chl.GetIntVoltage();
    ASSERT_EQ(39998, voltage); // 4.0 V as the unit codes it

    // The unit reports the channel disabled, with a voltage past the cut-off.
    sim.SetChannelDisabled(0, 0, true);
    Script(0, 4.21, 500);
    // 4.21 V would end the charge on an enabled channel; twenty ticks give it ample chance to do
    // so.
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_EQ(0x01u, chl.GetDisableMask());
    EXPECT_EQ(voltage, chl.GetIntVoltage());
    EXPECT_EQ(0, chl.GetWorkingStepID());
    EXPECT_TRUE(chl.IsRunning());
    EXPECT_EQ(std::vector<Bytes>{C}, ChannelFrames());

    // The script still reports 4.21 V, so the first samples accepted again end the charge and the
    // program finishes with one stop.
    sim.SetChannelDisabled(0, 0, false);
    ASSERT_TRUE(TickUntil([&] { return !chl.IsRunning(); }));
    EXPECT_TRUE(chl.IsFinished());
    EXPECT_EQ((std::vector<Bytes>{C, S}), ChannelFrames());
    EXPECT_EQ("", sim.ViolationReport());
}

} // namespace

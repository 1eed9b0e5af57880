/*
 * Plays the unit side of one serial line: request bytes are cut into frames, checked and answered
 * by the addressed unit, and the reply bytes wait in a queue until they are due. The same path
 * runs in two ways: by hand with Feed, Advance and TakeOutput on a clock that moves only when
 * told, or between Start and Stop on a thread that serves a pseudo-terminal in real time. One
 * mutex guards the units, the queue and the records; methods ending in Locked expect it to be
 * held. Observers are called after it is released.
 */
#include "UnitSimulator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "SimPseudoTerminal.h"
#include "SimRequestReader.h"
#include "SimUnit.h"
#include "SimWireFormat.h"

namespace unitsim {

namespace {

// 9600 baud, 8 data bits, 2 stop bits: 11 bits a byte.
constexpr SimTime kByteTime{1146};

std::string HexBytes(const std::vector<std::uint8_t>& bytes)
{
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The blank goes before each byte but the first; with two digits and the closing zero it
        // just fills the four characters of b.
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

double Ms(SimTime t)
{
    return static_cast<double>(t.count()) / 1000.0;
}

} // namespace

const char* ViolationName(EViolationKind kind)
{
    // Without a default label a compiler can warn of a kind that has no text here. A value outside
    // the enumeration ends at the question mark.
    switch (kind) {
    case EViolationKind::StrayBytes: return "stray bytes";
    case EViolationKind::BadLength: return "bad length";
    case EViolationKind::BadEndByte: return "bad end byte";
    case EViolationKind::BadCheck: return "bad check value";
    case EViolationKind::BadMask: return "bad channel mask";
    case EViolationKind::UnsupportedCommand: return "unsupported command";
    case EViolationKind::BadSampleFlag: return "bad sample flag";
    case EViolationKind::NoSuchUnit: return "no such unit";
    case EViolationKind::BadBroadcast: return "bad broadcast";
    case EViolationKind::TooEarly: return "sent too early";
    }
    return "?";
}

SScriptSample SScriptSample::FromValues(double volts, double milliamps, const SUnitConfig& unit)
{
    auto code = [](double value, double range) -> std::int16_t {
        if (range <= 0)
            return 0;
        // The full range maps to 16128: 4.2 V on a 5 V range is 0.84 * 16128 = 13547.52, so 13548.
        // The clamp has to come before the cast, as converting a double that does not fit 16 bits
        // is undefined; it acts from about twice the range on.
        return static_cast<std::int16_t>(std::clamp(std::round(value / range * kFullScale), -32768.0, 32767.0));
    };
    SScriptSample s;
    s.voltageCode = code(volts, unit.voltageRangeV);
    s.currentCode = code(milliamps, unit.currentRangeMa);
    // Without a second range the second code repeats the first, instead of the 0 that code gives
    // for a range of 0.
    s.current2Code = unit.currentRange2Ma ? code(milliamps, unit.currentRange2Ma) : s.currentCode;
    return s;
}

CUnitSimulator::CUnitSimulator() : m_pReader(std::make_unique<CSimRequestReader>())
{
}

CUnitSimulator::~CUnitSimulator()
{
    // A std::thread that is destroyed while joinable ends the program, so the serving thread is
    // joined here if the caller has not done it.
    Stop();
}

// ---------------------------------------------------------------- set-up

void CUnitSimulator::AddUnit(const SUnitConfig& config)
{
    std::lock_guard<std::mutex> g(m_Lock);
    // A second unit at the same address replaces the first one and all it held.
    m_Units[config.address] = std::make_unique<CSimUnit>(config, ModelNowLocked(ClockNowLocked()));
}

bool CUnitSimulator::HasUnit(std::uint8_t address) const
{
    std::lock_guard<std::mutex> g(m_Lock);
    return FindUnitLocked(address) != nullptr;
}

void CUnitSimulator::SetBattery(std::uint8_t address, int channel, const SBatteryConfig& battery)
{
    std::lock_guard<std::mutex> g(m_Lock);
    // An unknown address or a channel outside 0..7 is passed over silently, here and in the
    // channel setters below.
    if (CSimUnit* u = FindUnitLocked(address); u && channel >= 0 && channel < kChannelsPerUnit)
        u->Channel(channel).SetBattery(battery, ModelNowLocked(ClockNowLocked()));
}

void CUnitSimulator::SetChannelDisabled(std::uint8_t address, int channel, bool disabled)
{
    std::lock_guard<std::mutex> g(m_Lock);
    if (CSimUnit* u = FindUnitLocked(address); u && channel >= 0 && channel < kChannelsPerUnit)
        u->Channel(channel).SetDisabled(disabled);
}

void CUnitSimulator::SetScript(std::uint8_t address, int channel, std::vector<SScriptSample> script)
{
    std::lock_guard<std::mutex> g(m_Lock);
    if (CSimUnit* u = FindUnitLocked(address); u && channel >= 0 && channel < kChannelsPerUnit)
        u->Channel(channel).SetScript(std::move(script));
}

void CUnitSimulator::ClearScript(std::uint8_t address, int channel)
{
    std::lock_guard<std::mutex> g(m_Lock);
    if (CSimUnit* u = FindUnitLocked(address); u && channel >= 0 && channel < kChannelsPerUnit)
        u->Channel(channel).ClearScript();
}

std::size_t CUnitSimulator::ScriptPosition(std::uint8_t address, int channel) const
{
    std::lock_guard<std::mutex> g(m_Lock);
    if (CSimUnit* u = FindUnitLocked(address); u && channel >= 0 && channel < kChannelsPerUnit)
        return u->Channel(channel).ScriptPosition();
    return 0;
}

void CUnitSimulator::SetTimeScale(double scale)
{
    std::lock_guard<std::mutex> g(m_Lock);
    const SimTime now = ClockNowLocked();
    // The model time reached so far becomes the new base, so a change of scale makes no jump. With
    // scale 1 for 10 s and then 100, the model stands at 10 + 2 * 100 = 210 s when the clock shows
    // 12 s. The base has to be taken before the scale changes, or the past would be counted at the
    // new scale.
    m_dModelBase = ModelNowLocked(now);
    m_ScaleSince = now;
    m_dTimeScale = scale;
}

void CUnitSimulator::SetReplyDelay(SimTime delay)
{
    std::lock_guard<std::mutex> g(m_Lock);
    m_ReplyDelay = delay;
}

void CUnitSimulator::SetWirePacing(bool on)
{
    std::lock_guard<std::mutex> g(m_Lock);
    m_bWirePacing = on;
}

void CUnitSimulator::SetExactRelease(bool on)
{
    std::lock_guard<std::mutex> g(m_Lock);
    m_bExactRelease = on;
}

void CUnitSimulator::SetStationTiming(const SStationTiming& timing)
{
    std::lock_guard<std::mutex> g(m_Lock);
    m_Timing = timing;
}

// ---------------------------------------------------------------- faults

void CUnitSimulator::InjectFault(const SFault& fault)
{
    std::lock_guard<std::mutex> g(m_Lock);
    // The two numbers after the fault are counters that run down; the fault itself stays as it was
    // given.
    m_Faults.push_back(SActiveFault{fault, fault.skip, fault.count});
}

void CUnitSimulator::ClearFaults()
{
    std::lock_guard<std::mutex> g(m_Lock);
    m_Faults.clear();
    // Silence is kept in the unit and outlives the fault that caused it, so it is lifted here.
    // This also ends a silence from SetSilent or ResetUnit; channels that a reset stopped stay
    // stopped.
    for (auto& [address, unit] : m_Units) {
        unit->m_bSilent = false;
        unit->m_SilentUntil = SimTime{0};
    }
}

void CUnitSimulator::ResetUnit(std::uint8_t address, SimTime silence)
{
    std::lock_guard<std::mutex> g(m_Lock);
    if (CSimUnit* u = FindUnitLocked(address)) {
        const SimTime now = ClockNowLocked();
        // Only the channels and the silence change: reply bytes already in the queue still go out.
        u->StopAll(ModelNowLocked(now));
        u->m_SilentUntil = now + silence;
    }
}

void CUnitSimulator::SetSilent(std::uint8_t address, bool silent)
{
    std::lock_guard<std::mutex> g(m_Lock);
    if (CSimUnit* u = FindUnitLocked(address))
        u->m_bSilent = silent;
}

void CUnitSimulator::HangUp()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    m_bHungUp = true;
    ++m_nGeneration;
    // Without a serving thread the flag is enough: Feed then ignores its bytes and TakeOutput
    // drops what is queued. The flag stays set until the next Start.
    if (!m_bRunning || !m_pPty)
        return;
    lock.unlock();
    Wake();
    lock.lock();
    // The serving thread closes the terminal; wait so the caller can rely on it.
    m_Changed.wait_for(lock, std::chrono::seconds(2), [this] { return !m_pPty || !m_pPty->IsOpen(); });
}

// Several faults can fire on one request, in the order they were injected, and each keeps its own
// counters. With skip 2 and count 1 the first two matching requests only lower skipLeft, the third
// fires the fault and brings countLeft to 0. A count of -1 is never lowered and so never runs out.
std::vector<SFault> CUnitSimulator::FireFaultsLocked(std::uint8_t address, std::uint8_t command)
{
    std::vector<SFault> fired;
    for (SActiveFault& f : m_Faults) {
        if ((f.fault.address >= 0 && f.fault.address != address) ||
            (f.fault.command >= 0 && f.fault.command != command) || f.countLeft == 0)
            continue;
        if (f.skipLeft > 0) {
            --f.skipLeft;
            continue;
        }
        if (f.countLeft > 0)
            --f.countLeft;
        fired.push_back(f.fault);
    }
    // Used-up faults go after the loop, since erasing inside it would invalidate the iteration.
    std::erase_if(m_Faults, [](const SActiveFault& f) { return f.countLeft == 0; });
    return fired;
}

// ---------------------------------------------------------------- records

std::vector<SReceivedFrame> CUnitSimulator::ReceivedFrames() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Frames;
}

std::vector<SViolation> CUnitSimulator::Violations() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Violations;
}

std::string CUnitSimulator::ViolationReport() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    std::string report;
    char head[64];
    for (const SViolation& v : m_Violations) {
        std::snprintf(head, sizeof head, "%.3f ms ", Ms(v.time));
        report += head;
        report += ViolationName(v.kind);
        report += ": " + v.text + " [" + HexBytes(v.bytes) + "]\n";
    }
    return report;
}

void CUnitSimulator::ClearRecords()
{
    std::lock_guard<std::mutex> g(m_Lock);
    m_Frames.clear();
    m_Violations.clear();
    m_Stats = SLineStatistics{};
    // The bytes still passing are no longer in bytesIn, so WireBytesPassed must not subtract them.
    // The outstanding request, the queued replies and the counts kept in the units are left alone.
    m_InPassedAt = SimTime{0};
}

std::size_t CUnitSimulator::CommandCount(std::uint8_t address, std::uint8_t command) const
{
    std::lock_guard<std::mutex> g(m_Lock);
    const CSimUnit* u = FindUnitLocked(address);
    // Counts what the unit took: a request that it refused or that came while it was silent is not
    // in it, one whose reply was dropped is.
    return u ? u->CountOf(command) : 0;
}

SChannelState CUnitSimulator::ChannelState(std::uint8_t address, int channel) const
{
    std::lock_guard<std::mutex> g(m_Lock);
    CSimUnit* u = FindUnitLocked(address);
    if (!u || channel < 0 || channel >= kChannelsPerUnit)
        return SChannelState{};
    return u->Channel(channel).State(ModelNowLocked(ClockNowLocked()));
}

std::uint32_t CUnitSimulator::LastSampleFlag(std::uint8_t address) const
{
    std::lock_guard<std::mutex> g(m_Lock);
    const CSimUnit* u = FindUnitLocked(address);
    return u ? u->LastSampleFlag() : 0xFF;
}

bool CUnitSimulator::HungUp() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    return m_bHungUp;
}

SLineStatistics CUnitSimulator::Statistics() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Stats;
}

// Gives the bytes that have really crossed the wire by now, in fractions, so that a reading in the
// middle of a frame does not jump by the whole frame. Without pacing the bytes take no wire time
// and the plain counters are the answer.
double CUnitSimulator::WireBytesPassed() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    double passed = static_cast<double>(m_Stats.bytesIn + m_Stats.bytesOut);
    if (!m_bWirePacing)
        return passed;
    const SimTime now = ClockNowLocked();
    const auto bytesOver = [](SimTime span) { return static_cast<double>(span.count()) / static_cast<double>(kByteTime.count()); };
    // The station's last bytes are counted on arrival but still passing.
    if (m_InPassedAt > now)
        passed -= bytesOver(m_InPassedAt - now);
    // A reply's bytes pass during the wire time that ends when they are due.
    for (const SOutChunk& chunk : m_Out) {
        // A chunk of 10 bytes takes 11460 us. At 5730 us before it is due, half of its time has
        // run and 5 bytes count. Once released it leaves m_Out and is counted in bytesOut instead,
        // so no byte counts twice.
        const SimTime begins = chunk.due - kByteTime * static_cast<long>(chunk.bytes.size());
        if (begins >= now)
            continue;
        // The limit is for a chunk that is due but not yet released: it counts in full and no
        // further.
        passed += std::min(static_cast<double>(chunk.bytes.size()), bytesOver(now - begins));
    }
    return std::max(0.0, passed);
}

void CUnitSimulator::SetKeepFrames(bool keep)
{
    std::lock_guard<std::mutex> g(m_Lock);
    m_bKeepFrames = keep;
}

void CUnitSimulator::SetFrameObserver(std::function<void(const SReceivedFrame&)> observer)
{
    std::lock_guard<std::mutex> g(m_Lock);
    m_FrameObserver = std::move(observer);
}

void CUnitSimulator::SetViolationObserver(std::function<void(const SViolation&)> observer)
{
    std::lock_guard<std::mutex> g(m_Lock);
    m_ViolationObserver = std::move(observer);
}

// Takes the new records out under the lock and calls the observers without it, so an observer may
// call the simulator's other methods; the mutex is not recursive. While the line is served this
// runs on the serving thread, so an observer must not call Stop, which joins that thread.
void CUnitSimulator::FlushObservers()
{
    std::vector<SReceivedFrame> frames;
    std::vector<SViolation> violations;
    std::function<void(const SReceivedFrame&)> onFrame;
    std::function<void(const SViolation&)> onViolation;
    {
        std::lock_guard<std::mutex> g(m_Lock);
        frames.swap(m_NewFrames);
        violations.swap(m_NewViolations);
        onFrame = m_FrameObserver;
        onViolation = m_ViolationObserver;
    }
    if (onFrame) {
        for (const auto& f : frames)
            onFrame(f);
    }
    if (onViolation) {
        for (const auto& v : violations)
            onViolation(v);
    }
}

void CUnitSimulator::AddViolationLocked(SimTime time, EViolationKind kind, std::string text,
                                        std::vector<std::uint8_t> bytes)
{
    SViolation v{time, kind, std::move(text), std::move(bytes)};
    // The second list only fills while there is an observer.
    if (m_ViolationObserver)
        m_NewViolations.push_back(v);
    m_Violations.push_back(std::move(v));
}

// ---------------------------------------------------------------- clock

SimTime CUnitSimulator::ClockNowLocked() const
{
    // While the line is served the clock is real time since m_Epoch; otherwise it stands where
    // Advance or the last Stop left it.
    if (m_bRunning)
        return std::chrono::duration_cast<SimTime>(std::chrono::steady_clock::now() - m_Epoch);
    return m_ManualNow;
}

double CUnitSimulator::ModelNowLocked(SimTime now) const
{
    // The clock counts microseconds and the model seconds, hence the division by a million.
    return m_dModelBase + static_cast<double>((now - m_ScaleSince).count()) / 1e6 * m_dTimeScale;
}

SimTime CUnitSimulator::Now() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    return ClockNowLocked();
}

void CUnitSimulator::Advance(SimTime duration)
{
    std::lock_guard<std::mutex> g(m_Lock);
    // Has no effect while the line is served. Moving the clock sends nothing by itself; TakeOutput
    // then hands out what has become due.
    if (!m_bRunning)
        m_ManualNow += duration;
}

// ---------------------------------------------------------------- bytes in

void CUnitSimulator::Feed(const std::uint8_t* data, std::size_t length)
{
    {
        std::lock_guard<std::mutex> g(m_Lock);
        FeedLocked(data, length, ClockNowLocked());
    }
    m_Changed.notify_all();
    FlushObservers();
}

void CUnitSimulator::FeedLocked(const std::uint8_t* data, std::size_t length, SimTime now)
{
    if (m_bHungUp || length == 0)
        return;
    ++m_nGeneration;
    m_Stats.bytesIn += length;
    // The bytes queue behind those still passing: 8 bytes on an idle wire pass until 8 * 1146 =
    // 9168 us from now, and 8 more that arrive at once until 18336 us.
    m_InPassedAt = std::max(m_InPassedAt, now) + kByteTime * static_cast<long>(length);
    m_pReader->Push(data, length, now);
    for (SReaderItem& item : m_pReader->Drain()) {
        if (!item.isFrame) {
            // Bytes that form no frame start no wait, so the outstanding request stays as it is.
            AddViolationLocked(item.frame.time, item.problem, item.text, std::move(item.frame.bytes));
            continue;
        }
        if (m_FrameObserver)
            m_NewFrames.push_back(item.frame);
        if (m_bKeepFrames)
            m_Frames.push_back(item.frame);
        // Both of these look at the request before this one, so they have to run before
        // AwaitLocked replaces m_Outstanding, here or in HandleFrameLocked.
        CountFrameLocked(item.frame);
        CheckTimingLocked(item.frame);
        if (item.hasProblem) {
            // No unit takes it; the station still waits for its time-out.
            AddViolationLocked(item.frame.time, item.problem, item.text, item.frame.bytes);
            AwaitLocked(item.frame, true);
            continue;
        }
        HandleFrameLocked(item.frame);
        // The frame set off a hang-up, so the frames behind it in the same batch are lost with the
        // line.
        if (m_bHungUp)
            break;
    }
}

void CUnitSimulator::CountFrameLocked(const SReceivedFrame& frame)
{
    ++m_Stats.frames;
    if (m_Stats.firstFrame.count() < 0)
        m_Stats.firstFrame = frame.time;
    m_Stats.lastFrame = frame.time;
    const SOutstanding& o = m_Outstanding;
    // Only a reply whose last chunk was due before this frame gives a gap; a frame after a
    // time-out or into a running reply is left out of the figures.
    if (o.active && !o.chunkDue.empty() && o.chunkDue.back() <= frame.time) {
        const SimTime gap = frame.time - o.chunkDue.back();
        ++m_Stats.gaps;
        m_Stats.gapTotal += gap;
        m_Stats.gapMax = std::max(m_Stats.gapMax, gap);
    }
}

// With the default tick of 5 ms these are 300 ms for a query, 4.5 s for a detail version and 1.5 s
// for the other commands. Stop-all gets no reply, so there is nothing to wait for.
SimTime CUnitSimulator::TimeoutOf(std::uint8_t command) const
{
    switch (command) {
    case kCmdQuery: return m_Timing.tick * m_Timing.queryTicks;
    case kCmdDetailVersion: return m_Timing.tick * m_Timing.detailTicks;
    case kCmdStopAll: return SimTime{0};
    default: return m_Timing.tick * m_Timing.commandTicks;
    }
}

// Over a pseudo-terminal a frame is seen once the kernel has passed its
// bytes on and this thread has run: on a loaded machine up to a tenth of a
// second after the station wrote it, so its time bounds the write only from
// above. The early-frame test therefore reckons from what is sure: the
// station wrote a request after the one before it, and after that one's wait
// ended (its reply out, or its time-out run from that one's own earliest
// write). A hand-fed frame comes when it is written.
void CUnitSimulator::AwaitLocked(const SReceivedFrame& frame, bool active)
{
    std::optional<SimTime> earliest = m_Outstanding.earliest;
    if (!m_bRunning) {
        earliest = frame.time;
    } else if (m_Outstanding.active) {
        // If the last request was written at 100 ms at the earliest and times out after 300 ms,
        // this one was written no earlier than 400 ms less the tolerance of 10 ms, so 390 ms. The
        // bound only moves forward. Before a first reply has ended there is none, and no frame can
        // be judged by a time-out.
        if (const std::optional<SimTime> end = WaitEndLocked(frame.time)) {
            const SimTime waited = *end - m_Timing.tolerance;
            earliest = earliest ? std::max(*earliest, waited) : waited;
        }
    }
    // The list of chunk times starts empty; ScheduleLocked adds to it when this request is
    // answered.
    m_Outstanding = SOutstanding{active, frame.address, frame.command, frame.time, earliest,
                                 TimeoutOf(frame.command), {}};
}

// The earliest moment the station may end its wait for the outstanding
// request, judged at a frame seen at `seen`; none when nothing bounds it.
std::optional<SimTime> CUnitSimulator::WaitEndLocked(SimTime seen) const
{
    const SOutstanding& o = m_Outstanding;
    std::optional<SimTime> timedOut;
    if (o.earliest)
        timedOut = *o.earliest + o.timeout;
    if (!o.chunkDue.empty() && o.chunkDue.back() <= seen) {
        const SimTime replied = o.chunkDue.back();
        // The station goes on after the reply or after its time-out, whichever comes first, so the
        // earlier one is the bound.
        return timedOut ? std::min(replied, *timedOut) : replied;
    }
    SimTime lastChunk{-1};
    for (SimTime due : o.chunkDue) {
        // The reply is still running: find the last chunk that was out when the frame was seen.
        if (due <= seen)
            lastChunk = std::max(lastChunk, due);
    }
    if (lastChunk.count() < 0)
        return timedOut;
    // Reply bytes restart the count. Over a pseudo-terminal they may have
    // reached the station only after its time-out had run.
    const SimTime paused = lastChunk + m_Timing.tick * m_Timing.restartTicks;
    // By hand the chunk arrived when it was due, so the restarted count alone decides: by default
    // 500 ticks of 5 ms, 2.5 s after the chunk.
    if (!m_bRunning)
        return paused;
    // Without an earliest write there is no telling whether the time-out came before the chunk, so
    // nothing is claimed.
    return timedOut ? std::optional<SimTime>(std::min(paused, *timedOut)) : std::nullopt;
}

void CUnitSimulator::CheckTimingLocked(const SReceivedFrame& frame)
{
    const SOutstanding& o = m_Outstanding;
    if (!o.active)
        return;
    if (!o.chunkDue.empty() && o.chunkDue.back() <= frame.time)
        return; // the whole reply was out
    const std::optional<SimTime> end = WaitEndLocked(frame.time);
    // With the end of the wait at 400 ms and a tolerance of 10 ms, a frame at 390 ms passes and
    // one at 389 ms is reported.
    if (!end || frame.time + m_Timing.tolerance >= *end)
        return;
    const SimTime deadline = *end;
    char text[200];
    std::snprintf(text, sizeof text,
                  "frame %.3f ms after request 0x%02X to %u, before its %s (due %.3f ms later)",
                  Ms(frame.time - o.received), o.command, o.address,
                  o.chunkDue.empty() ? "time-out" : "reply ended or timed out",
                  Ms(deadline - frame.time));
    AddViolationLocked(frame.time, EViolationKind::TooEarly, text, frame.bytes);
}

CSimUnit* CUnitSimulator::FindUnitLocked(std::uint8_t address) const
{
    const auto it = m_Units.find(address);
    return it == m_Units.end() ? nullptr : it->second.get();
}

// Takes a well-formed request through broadcast, unit lookup, the unit's own check, faults and
// silence, in that order, and only then lets the unit act. Each stage can end it without a reply,
// and the station then waits for its time-out.
void CUnitSimulator::HandleFrameLocked(const SReceivedFrame& frame)
{
    const std::uint8_t address = frame.address;
    const std::uint8_t command = frame.command;
    const SimTime now = frame.time;
    const double model = ModelNowLocked(now);
    // This has to come before an answer is scheduled, since it empties the chunk list that the
    // answer fills. After a stop-all the next frame may follow at once.
    AwaitLocked(frame, command != kCmdStopAll);

    if (address == kBroadcastAddress || command == kCmdStopAll) {
        if (address == kBroadcastAddress && command == kCmdStopAll && frame.bytes[2] == 1) {
            for (auto& [a, unit] : m_Units) {
                // A silent unit does not hear the broadcast either: its channels run on and the
                // request is not counted.
                if (unit->m_bSilent || now < unit->m_SilentUntil)
                    continue;
                unit->CountRequest(command);
                unit->StopAll(model);
            }
            return;
        }
        char text[96];
        std::snprintf(text, sizeof text, "command 0x%02X to address %u with length %u", command,
                      address, frame.bytes[2]);
        AddViolationLocked(now, EViolationKind::BadBroadcast, text, frame.bytes);
        return;
    }

    CSimUnit* unit = FindUnitLocked(address);
    if (!unit) {
        // A query to an address without a unit is no violation; it just gets no answer.
        if (command != kCmdQuery) {
            char text[64];
            std::snprintf(text, sizeof text, "command 0x%02X to address %u", command, address);
            AddViolationLocked(now, EViolationKind::NoSuchUnit, text, frame.bytes);
        }
        return;
    }
    if (auto problem = unit->Check(frame.bytes)) {
        AddViolationLocked(now, problem->kind, problem->text, frame.bytes);
        // A bad mask is recorded, but the unit still takes the request.
        if (problem->kind != EViolationKind::BadMask)
            return; // a unit does not take it
    }

    // The counters of the faults run down even when the unit is silent, but not for a request that
    // was refused above.
    const std::vector<SFault> faults = FireFaultsLocked(address, command);
    bool deaf = unit->m_bSilent;
    bool lost = false;
    for (const SFault& f : faults) {
        switch (f.kind) {
        case EFaultKind::ResetUnit:
            unit->StopAll(model);
            // With a silence of 0 the test below is already false, so the unit stops its channels
            // and still answers this very request.
            unit->m_SilentUntil = now + f.resetSilence;
            break;
        case EFaultKind::HangUp:
            // Only the flag is set here: the serving thread closes the terminal at the start of
            // its next round.
            m_bHungUp = true;
            deaf = true;
            break;
        case EFaultKind::Silent:
            deaf = true;
            break;
        case EFaultKind::DropReply:
            // A dropped reply differs from a deaf unit: the command is carried out and counted,
            // and only the answer is missing.
            lost = true;
            break;
        default:
            break;
        }
    }
    if (deaf || now < unit->m_SilentUntil)
        return;

    unit->CountRequest(command);
    std::vector<std::uint8_t> reply;
    switch (command) {
    case kCmdQuery:
        reply = unit->QueryReply();
        break;
    case kCmdDetailVersion:
        reply = unit->DetailVersionReply();
        break;
    case kCmdSample:
        // The flag is in byte 4 when the length byte leaves room for it; a shorter sample request
        // counts as flag 0.
        unit->NoteSampleFlag(frame.bytes[2] >= 2 ? frame.bytes[4] : 0);
        reply = unit->SampleReply(model);
        break;
    default:
        reply = unit->ChannelCommand(frame.bytes, model);
        break;
    }
    if (!lost)
        AnswerLocked(frame, *unit, std::move(reply), faults);
}

// ---------------------------------------------------------------- bytes out

void CUnitSimulator::AnswerLocked(const SReceivedFrame& frame, const CSimUnit& unit,
                                  std::vector<std::uint8_t> reply, const std::vector<SFault>& faults)
{
    SimTime due = frame.time + m_ReplyDelay;
    // frame.time is the arrival of the first byte, so a unit can only answer once the rest of the
    // request has passed: 9168 us for 8 bytes.
    if (m_bWirePacing)
        due += kByteTime * static_cast<long>(frame.bytes.size());
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
    std::vector<std::size_t> chunks;
    SimTime gap{0};
    for (const SFault& f : faults) {
        switch (f.kind) {
        case EFaultKind::CorruptCheck: {
            std::size_t offset = 0;
            std::size_t size = 0;
            // The place of the check value depends on the firmware and on whether this is a sample
            // reply; a size of 0 means there is none to spoil.
            CSimWireFormat::CheckPosition(reply, unit.Firmware(), frame.command == kCmdSample, &offset, &size);
            if (size)
                reply[offset] ^= 0xFF;
            break;
        }
        case EFaultKind::CorruptEnd:
            reply.back() ^= 0xFF;
            break;
        case EFaultKind::CorruptAddress:
            if (reply.size() > 1)
                reply[1] = static_cast<std::uint8_t>(reply[1] + 1);
            break;
        case EFaultKind::Noise: {
            static const std::vector<std::uint8_t> kNoise = {0x00, 0xFF, 0x5A, 0x0D, 0x0A};
            const auto& noise = f.noise.empty() ? kNoise : f.noise;
            // Noise is collected here and added after the loop, so the corrupting faults hit the
            // reply's own bytes whatever the order of the faults.
            auto& where = f.noiseAfter ? after : before;
            where.insert(where.end(), noise.begin(), noise.end());
            break;
        }
        case EFaultKind::DelayReply:
            due += f.delay;
            break;
        case EFaultKind::SplitReply:
            chunks = f.chunks;
            gap = f.chunkGap;
            break;
        default:
            break;
        }
    }
    reply.insert(reply.begin(), before.begin(), before.end());
    reply.insert(reply.end(), after.begin(), after.end());

    std::size_t pos = 0;
    for (std::size_t size : chunks) {
        size = std::min(size, reply.size() - pos);
        // Sizes 3 and 4 cut a reply of 15 bytes into 3, 4 and 8. A size of 0, or one that reaches
        // the end, stops the cutting, so that the last chunk below is never empty and each reply
        // has exactly one chunk that ends it.
        if (size == 0 || pos + size == reply.size())
            break;
        ScheduleLocked(std::vector<std::uint8_t>(reply.begin() + static_cast<std::ptrdiff_t>(pos),
                                                 reply.begin() + static_cast<std::ptrdiff_t>(pos + size)),
                       due, false);
        pos += size;
        due += gap;
    }
    ScheduleLocked(std::vector<std::uint8_t>(reply.begin() + static_cast<std::ptrdiff_t>(pos), reply.end()),
                   due, true);
}

void CUnitSimulator::ScheduleLocked(std::vector<std::uint8_t> bytes, SimTime due, bool endsReply)
{
    if (m_bWirePacing) {
        // The chunk starts when it is ready and the line is free, and is due when its last byte
        // has passed. After a chunk of 3 bytes, which takes 3438 us, a gap of 2000 us is hidden:
        // the next one follows directly.
        due = std::max(due, m_LineFreeAt) + kByteTime * static_cast<long>(bytes.size());
        m_LineFreeAt = due;
    }
    m_Outstanding.chunkDue.push_back(due);
    // Keeps m_Out sorted by due time, which the release loop and the waiting time of the thread
    // rely on. upper_bound puts a chunk behind others due at the same moment, so their bytes keep
    // their order.
    const auto at = std::upper_bound(m_Out.begin(), m_Out.end(), due,
                                     [](SimTime d, const SOutChunk& c) { return d < c.due; });
    m_Out.insert(at, SOutChunk{due, std::move(bytes), endsReply});
}

std::vector<std::uint8_t> CUnitSimulator::ReleaseDueLocked(SimTime now)
{
    std::vector<std::uint8_t> out;
    std::size_t n = 0;
    // The queue is sorted, so the first chunk that is not due ends the search.
    while (n < m_Out.size() && m_Out[n].due <= now) {
        out.insert(out.end(), m_Out[n].bytes.begin(), m_Out[n].bytes.end());
        m_Stats.bytesOut += m_Out[n].bytes.size();
        if (m_Out[n].endsReply) {
            ++m_Stats.replies;
            // Taken only from the chunk that ends a reply, so the total divided by replies is the
            // mean lateness of a reply.
            const SimTime late = now - m_Out[n].due;
            m_Stats.releaseLateTotal += late;
            m_Stats.releaseLateMax = std::max(m_Stats.releaseLateMax, late);
        }
        ++n;
    }
    m_Out.erase(m_Out.begin(), m_Out.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

std::vector<std::uint8_t> CUnitSimulator::TakeOutput()
{
    std::lock_guard<std::mutex> g(m_Lock);
    if (m_bHungUp) {
        m_Out.clear();
        return {};
    }
    return ReleaseDueLocked(ClockNowLocked());
}

bool CUnitSimulator::HasPendingOutput() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    return !m_Out.empty();
}

SimTime CUnitSimulator::NextOutputTime() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    // A time of -1 stands for an empty queue, as 0 is a valid due time.
    return m_Out.empty() ? SimTime{-1} : m_Out.front().due;
}

// ---------------------------------------------------------------- pseudo-terminal

bool CUnitSimulator::Start(std::string* error)
{
    std::lock_guard<std::mutex> g(m_Lock);
    // m_bRunning stays set after a hang-up, so Stop has to come before Start can open a new
    // terminal.
    if (m_bRunning)
        return true;
    auto pty = std::make_unique<CSimPseudoTerminal>();
    if (!pty->Open(error))
        return false;
    // The descriptor lets Stop and HangUp end a ppoll that has no time limit. It does not block,
    // so neither writing nor reading it can hold a thread up.
    m_nWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nWakeFd < 0) {
        if (error)
            *error = "eventfd failed";
        return false;
    }
    m_pPty = std::move(pty);
    m_Unwritten.clear();
    m_bHungUp = false;
    // The clock goes on from where the hand-driven clock stood.
    m_Epoch = std::chrono::steady_clock::now() - m_ManualNow;
    m_bRunning = true;
    // The new thread first waits for m_Lock, so it sees the state set up above complete. Chunks
    // queued by hand before the start are still in m_Out and are served too.
    m_Thread = std::thread(&CUnitSimulator::ThreadMain, this);
    return true;
}

void CUnitSimulator::Stop()
{
    {
        std::lock_guard<std::mutex> g(m_Lock);
        if (!m_bRunning && !m_Thread.joinable())
            return;
        // Has to come before the flag changes, since ClockNowLocked chooses its clock by the flag.
        // The clock then stands here until Advance moves it or Start goes on from it.
        m_ManualNow = ClockNowLocked();
        m_bRunning = false;
    }
    // Outside the lock, because the thread needs it to see the flag and leave its loop; joining
    // with the lock held would never end.
    Wake();
    if (m_Thread.joinable())
        m_Thread.join();
    // The terminal and the descriptor go only after the join, as the thread polls both without the
    // lock.
    std::lock_guard<std::mutex> g(m_Lock);
    m_pPty.reset();
    if (m_nWakeFd >= 0)
        ::close(m_nWakeFd);
    m_nWakeFd = -1;
    ++m_nGeneration;
    m_Changed.notify_all();
}

bool CUnitSimulator::Running() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    // After a hang-up the terminal is closed although m_bRunning is still set, hence all three
    // tests.
    return m_bRunning && m_pPty && m_pPty->IsOpen();
}

std::string CUnitSimulator::SlavePath() const
{
    std::lock_guard<std::mutex> g(m_Lock);
    return m_pPty ? m_pPty->SlavePath() : std::string();
}

void CUnitSimulator::Wake()
{
    if (m_nWakeFd >= 0) {
        const std::uint64_t one = 1;
        // The write adds to a counter, so a wake-up that comes before the thread reaches ppoll is
        // kept, and several together wake it once.
        [[maybe_unused]] ssize_t n = ::write(m_nWakeFd, &one, sizeof one);
    }
}

// Each round works out under the lock how long to sleep, sleeps without it, then takes it again to
// read requests and write the replies that are due. Other threads can use the simulator during the
// sleep.
void CUnitSimulator::ThreadMain()
{
    {
        std::lock_guard<std::mutex> g(m_Lock);
        // The wake-up ahead of a reply is not put off to merge timers.
        if (m_bExactRelease)
            ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    }
    std::uint8_t buffer[4096];
    for (;;) {
        pollfd fds[2] = {};
        timespec timeout{};
        timespec* pTimeout = nullptr;
        {
            std::lock_guard<std::mutex> g(m_Lock);
            if (!m_bRunning)
                break;
            if (m_bHungUp) {
                // Closed here and not in HangUp, so that the descriptor cannot go away while this
                // thread is polling it. Queued replies are dropped with the line.
                m_pPty->Close();
                m_Out.clear();
                ++m_nGeneration;
                m_Changed.notify_all();
                break;
            }
            fds[0].fd = m_pPty->MasterFd();
            // Room for writing is asked for only while bytes are left over; a terminal that can
            // take bytes would otherwise end each ppoll at once.
            fds[0].events = static_cast<short>(POLLIN | (m_Unwritten.empty() ? 0 : POLLOUT));
            fds[1].fd = m_nWakeFd;
            fds[1].events = POLLIN;
            // With an empty queue pTimeout stays null, and ppoll sleeps until bytes or a wake-up
            // come.
            if (!m_Out.empty()) {
                SimTime wait = std::max(SimTime{0}, m_Out.front().due - ClockNowLocked());
                // Woken ahead, the thread waits out the rest awake.
                if (m_bExactRelease)
                    wait = wait > kReleaseLead ? wait - kReleaseLead : SimTime{0};
                // 1250000 us become 1 s and 250000000 ns; tv_nsec has to stay below one second.
                timeout.tv_sec = static_cast<time_t>(wait.count() / 1000000);
                timeout.tv_nsec = static_cast<long>(wait.count() % 1000000) * 1000;
                pTimeout = &timeout;
            }
        }
        if (::ppoll(fds, 2, pTimeout, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN) {
            std::uint64_t v;
            // One read sets the counter back to 0; left unread, it would end the next ppoll at
            // once.
            [[maybe_unused]] ssize_t n = ::read(m_nWakeFd, &v, sizeof v);
        }
        {
            std::lock_guard<std::mutex> g(m_Lock);
            // Stop may have come during the sleep, and from then on the clock is the hand-driven
            // one.
            if (!m_bRunning)
                break;
            if (fds[0].revents & POLLIN) {
                for (;;) {
                    const ssize_t n = m_pPty->Read(buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    // The time is taken anew for each block, so a later block does not carry the
                    // time of the first.
                    FeedLocked(buffer, static_cast<std::size_t>(n), ClockNowLocked());
                }
            }
            // Tested again because a fault in the bytes just read may have hung up the line;
            // nothing more is written then.
            if (!m_bHungUp) {
                std::vector<std::uint8_t> due = ReleaseDueLocked(ClockNowLocked());
                m_Unwritten.insert(m_Unwritten.end(), due.begin(), due.end());
                while (!m_Unwritten.empty()) {
                    const ssize_t n = m_pPty->Write(m_Unwritten.data(), m_Unwritten.size());
                    if (n <= 0)
                        break;
                    // A write may take only part of the bytes. The rest stays at the front, ahead
                    // of later replies, and goes out when the terminal has room.
                    m_Unwritten.erase(m_Unwritten.begin(), m_Unwritten.begin() + n);
                }
            }
            ++m_nGeneration;
        }
        // Waiters are woken after the lock is released, so they do not run straight into it.
        m_Changed.notify_all();
        FlushObservers();
    }
    m_Changed.notify_all();
}

bool CUnitSimulator::WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // Counts the frames kept since the last ClearRecords, not those that come after this call, and
    // needs SetKeepFrames to be on.
    return m_Changed.wait_for(lock, timeout, [&] { return m_Frames.size() >= count; });
}

bool CUnitSimulator::WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> g(m_Lock);
            // The generation is read before pred runs, so a change that comes while pred is
            // working makes the wait below return at once instead of being missed.
            seen = m_nGeneration;
        }
        // Called without the lock, so pred can use the simulator's own methods. It runs at least
        // once, even with a time-out of 0, and once more after the last wait.
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // Re-test at least every few milliseconds: pred may watch the station too.
        const auto slice = std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Changed.wait_until(lock, slice, [&] { return m_nGeneration != seen; });
    }
}

} // namespace unitsim

// realtime_bench: the station's own engine (CStation, as the headless driver
// runs it) in real time against the unit simulator paced at 9600 baud on
// pseudo-terminals. Every channel of every unit runs a long charge step that
// records at a fixed interval. Once every channel runs, the warm-up lasts at
// least --warmup seconds and until every unit has had its first sample with
// its channels running (a 250-unit line needs about 18 s for its first
// round; a run that waits for it in vain says so). Over a measuring window
// after the warm-up it
// gives the wire use of each line, the samples each unit gets a second next
// to what the wire allows, the CPU time of the whole station process per
// sample (ticks, read steps, recorder, status writer), and the lateness of
// the lines' ticks.
//
// Besides, the ramp after the start: from the moment a line's simulator
// receives the first step command of the start, the line's wire use in
// consecutive 1 s windows over --ramp seconds (long enough for a 250-unit
// line's start and its first round of samples after it); a run gives the
// time from that command to the end of the first window at 97 % or more
// (the slowest line's), the lowest window after it and how many fell below
// 97 % after it. There the bytes count as they
// pass the line, so that a reply does not fall whole into one window. Where
// the wire idled over the ramp: the mean time from a reply's last byte to
// the next request, how much of it the simulator took to hand the reply on
// (it wakes ahead of each reply to hand it on when due), and how much the
// station's read step held it (from the reply in whole to the request it
// wrote); the rest is the pseudo-terminal carrying the bytes both ways and
// waking the threads.
//
// The simulators run in a child process, so their CPU time is not counted.
//
//   realtime_bench [--lines N] [--units U] [--firmware F] [--record S]
//                  [--warmup S] [--seconds S] [--ramp S] [--runs R]
//                  [--dir FOLDER] [--idle] [--no-backup] [--file-budget N]
//
// With --idle the units are found and restored and no test starts: the CPU
// share is then what idle lines cost. --file-budget sets how many test files
// may stay open before the channels park theirs after each use (default:
// half the process's limit, as in the station).
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/IStationEvents.h"
#include "engine/ReplyTurnaround.h"
#include "engine/Station.h"
#include "engine/TickLateness.h"
#include "engine/UnitChlMask.h"
#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/EventLog.h"
#include "records/LogFile.h"
#include "records/OpenFileBudget.h"
#include "tests/support/LongChargeJob.h"
#include "tools/unitsim/SimSampleTally.h"
#include "tools/unitsim/SimWireRamp.h"
#include "tools/unitsim/UnitSimulator.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// 9600 baud, 11 bits a byte (start, 8 data, 2 stop).
constexpr double kWireBytesPerSecond = 9600.0 / 11.0;
// The share of the wire a line in full use reaches.
constexpr double kFullWire = 0.97;
constexpr int kFirstCom = 101;

struct SOptions {
    int lines = 1;
    int units = 20;
    unsigned firmware = 0x68;
    int recordSeconds = 1;
    int warmupSeconds = 10;
    int seconds = 30;
    // Seconds of 1 s windows after a line's first step command.
    int rampSeconds = 90;
    int runs = 3;
    std::string dir = "/tmp";
    // The units are found and restored, no test is started: what idle
    // lines cost.
    bool idle = false;
    // The channels write no backup file (ENABLEBAKFILE_SETTING=0): one open
    // file a channel instead of two.
    bool noBackup = false;
    // Open test files allowed before channels park theirs after each use;
    // 0: half the process's limit, as the station has it.
    std::size_t fileBudget = 0;
};

bool Parse(int argc, char** argv, SOptions& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--idle" || arg == "--no-backup") {
            (arg == "--idle" ? o.idle : o.noBackup) = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--lines") o.lines = std::atoi(value);
        else if (arg == "--units") o.units = std::atoi(value);
        else if (arg == "--firmware") o.firmware = static_cast<unsigned>(std::strtoul(value, nullptr, 0));
        else if (arg == "--record") o.recordSeconds = std::atoi(value);
        else if (arg == "--warmup") o.warmupSeconds = std::atoi(value);
        else if (arg == "--seconds") o.seconds = std::atoi(value);
        else if (arg == "--ramp") o.rampSeconds = std::atoi(value);
        else if (arg == "--runs") o.runs = std::atoi(value);
        else if (arg == "--dir") o.dir = value;
        else if (arg == "--file-budget") o.fileBudget = static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
        else return false;
    }
    return o.lines >= 1 && o.lines <= 64 && o.units >= 1 && o.units <= 250 && o.seconds > 0 && o.runs > 0 &&
           o.rampSeconds > 0 && o.rampSeconds <= 600;
}

// What the simulators saw of one line up to a moment.
struct SLineCount {
    double bytes = 0;   // both ways
    double samples = 0; // sample requests answered
    double violations = 0;
    int unitsSampled = 0; // units with a sample since the last mark
};

// A warm-up that waits for the first samples gives up after this long.
constexpr auto kFirstSampleLimit = std::chrono::seconds(120);

// The bytes (both ways) that passed a line from its first step command on:
// before that command and at the end of each 1 s window after it.
struct SRampReadings {
    bool begun = false;
    SteadyClock::time_point start; // the first step command's arrival
    double startBytes = 0;         // the bytes before it
    std::vector<std::pair<double, double>> ends; // seconds after the start, bytes
    // Up to the last window's end: the requests that followed a whole reply
    // and the time from its last byte to them, and how long after their
    // last byte the simulator handed the replies on (its part of that time).
    double gaps = 0;
    double gapSeconds = 0;
    double replies = 0;
    double releaseLateSeconds = 0;
};

// ---------------------------------------------------------------- ramp (child)

// One line's ramp: begun on the simulator's thread, its windows ended on the
// ramp thread, read on the command thread.
class CLineRamp {
public:
    // Every frame the line receives, on the simulator's thread: the first
    // step command begins the ramp at its arrival.
    void Observe(const unitsim::CUnitSimulator& sim, const unitsim::SReceivedFrame& frame)
    {
        if (m_bBegun.load(std::memory_order_acquire) || !unitsim::CSimWireRamp::IsStepCommand(frame.command)) return;
        const SteadyClock::time_point now = SteadyClock::now();
        const unitsim::SimTime since = sim.Now() - frame.time;
        // The line was quiet before the command (the last reply had
        // passed), and the count holds the command itself.
        const unitsim::SLineStatistics stats = sim.Statistics();
        const std::uint64_t bytes = stats.bytesIn + stats.bytesOut;
        std::lock_guard<std::mutex> g(m_Lock);
        m_Readings.start = now - since;
        m_Readings.startBytes = static_cast<double>(bytes - std::min<std::uint64_t>(bytes, frame.bytes.size()));
        m_Readings.begun = true;
        m_StartStats = stats;
        m_bBegun.store(true, std::memory_order_release);
    }
    // Ends the window due by now, if any; gives the end of the next one.
    SteadyClock::time_point EndDueWindow(const unitsim::CUnitSimulator& sim, int windows, SteadyClock::time_point wake)
    {
        if (!m_bBegun.load(std::memory_order_acquire)) return wake;
        std::lock_guard<std::mutex> g(m_Lock);
        const auto ended = static_cast<int>(m_Readings.ends.size());
        if (ended >= windows) return wake;
        const SteadyClock::time_point due = m_Readings.start + std::chrono::seconds(ended + 1);
        const SteadyClock::time_point now = SteadyClock::now();
        if (now < due) return std::min(wake, due);
        m_Readings.ends.emplace_back(std::chrono::duration<double>(now - m_Readings.start).count(),
                                     sim.WireBytesPassed());
        const unitsim::SLineStatistics stats = sim.Statistics();
        auto seconds = [](unitsim::SimTime t) { return std::chrono::duration<double>(t).count(); };
        m_Readings.gaps = static_cast<double>(stats.gaps - m_StartStats.gaps);
        m_Readings.gapSeconds = seconds(stats.gapTotal - m_StartStats.gapTotal);
        m_Readings.replies = static_cast<double>(stats.replies - m_StartStats.replies);
        m_Readings.releaseLateSeconds = seconds(stats.releaseLateTotal - m_StartStats.releaseLateTotal);
        return std::min(wake, m_Readings.start + std::chrono::seconds(ended + 2));
    }
    SRampReadings Readings() const
    {
        std::lock_guard<std::mutex> g(m_Lock);
        return m_Readings;
    }

private:
    std::atomic<bool> m_bBegun{false};
    mutable std::mutex m_Lock;
    SRampReadings m_Readings;
    unitsim::SLineStatistics m_StartStats;
};

// ---------------------------------------------------------------- simulators (child)

// Serves the lines until "q" arrives on `commands`; "s" writes one count line
// per line to `answers`; "m" marks the moment from which the units' samples
// are counted; "r" writes one line of ramp readings per line. The slave
// paths go first, one a line.
[[noreturn]] void RunSimulators(const SOptions& o, int commands, int answers)
{
    std::vector<std::unique_ptr<unitsim::CUnitSimulator>> sims;
    std::vector<std::unique_ptr<unitsim::CSimSampleTally>> samples;
    std::vector<std::unique_ptr<CLineRamp>> ramps;
    std::string paths;
    for (int l = 0; l < o.lines; ++l) {
        auto sim = std::make_unique<unitsim::CUnitSimulator>();
        for (int u = 0; u < o.units; ++u) {
            unitsim::SUnitConfig config = unitsim::SUnitConfig::ForFirmware(static_cast<std::uint8_t>(u), o.firmware);
            config.battery.capacityMah = 1'000'000; // the charge step never ends
            sim->AddUnit(config);
        }
        sim->SetWirePacing(true);
        // Replies leave when due: the time to the next request is the
        // station's and the line's, not the simulator's wake-up.
        sim->SetExactRelease(true);
        sim->SetKeepFrames(false);
        samples.push_back(std::make_unique<unitsim::CSimSampleTally>());
        ramps.push_back(std::make_unique<CLineRamp>());
        auto* tally = samples.back().get();
        auto* ramp = ramps.back().get();
        const unitsim::CUnitSimulator* line = sim.get();
        sim->SetFrameObserver([tally, ramp, line](const unitsim::SReceivedFrame& frame) {
            tally->Observe(frame);
            ramp->Observe(*line, frame);
        });
        std::string error;
        if (!sim->Start(&error)) {
            std::fprintf(stderr, "realtime_bench: simulator: %s\n", error.c_str());
            std::_Exit(2);
        }
        paths += sim->SlavePath() + "\n";
        sims.push_back(std::move(sim));
    }
    // The windows end on a thread of their own, at whole seconds after each
    // line's first step command.
    std::atomic<bool> quit{false};
    std::thread windows([&] {
        while (!quit.load()) {
            SteadyClock::time_point wake = SteadyClock::now() + 20ms;
            for (size_t l = 0; l < sims.size(); ++l) wake = ramps[l]->EndDueWindow(*sims[l], o.rampSeconds, wake);
            std::this_thread::sleep_until(wake);
        }
    });
    FILE* out = fdopen(answers, "w");
    std::fputs(paths.c_str(), out);
    std::fflush(out);
    char command = 0;
    while (::read(commands, &command, 1) == 1 && command != 'q') {
        if (command == 'm') {
            for (auto& tally : samples) tally->Mark();
            continue;
        }
        if (command == 'r') {
            for (const auto& ramp : ramps) {
                const SRampReadings r = ramp->Readings();
                std::fprintf(out, "%d %lld %.3f %.0f %.6f %.0f %.6f %zu", r.begun ? 1 : 0,
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                        r.start.time_since_epoch())
                                                        .count()),
                             r.startBytes, r.gaps, r.gapSeconds, r.replies, r.releaseLateSeconds, r.ends.size());
                for (const auto& [seconds, bytes] : r.ends) std::fprintf(out, " %.6f %.3f", seconds, bytes);
                std::fprintf(out, "\n");
            }
            std::fflush(out);
            continue;
        }
        for (size_t l = 0; l < sims.size(); ++l) {
            const unitsim::SLineStatistics stats = sims[l]->Statistics();
            std::fprintf(out, "%llu %llu %zu %d\n", static_cast<unsigned long long>(stats.bytesIn + stats.bytesOut),
                         static_cast<unsigned long long>(samples[l]->Samples()), sims[l]->Violations().size(),
                         samples[l]->UnitsSampledSinceMark());
        }
        std::fflush(out);
    }
    quit.store(true);
    windows.join();
    for (auto& sim : sims) sim->Stop();
    std::_Exit(0);
}

class CSimulators {
public:
    bool Start(const SOptions& o)
    {
        int down[2];
        int up[2];
        if (::pipe(down) != 0 || ::pipe(up) != 0) return false;
        m_pid = ::fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            ::close(down[1]);
            ::close(up[0]);
            RunSimulators(o, down[0], up[1]);
        }
        ::close(down[0]);
        ::close(up[1]);
        m_commands = down[1];
        m_answers = fdopen(up[0], "r");
        char line[512];
        for (int l = 0; l < o.lines; ++l) {
            if (!std::fgets(line, sizeof(line), m_answers)) return false;
            std::string path = line;
            path.erase(path.find_last_not_of("\r\n") + 1);
            m_Paths.push_back(path);
        }
        return true;
    }
    std::vector<SLineCount> Counts()
    {
        std::vector<SLineCount> counts(m_Paths.size());
        (void)!::write(m_commands, "s", 1);
        for (auto& count : counts) {
            unsigned long long bytes = 0;
            unsigned long long samples = 0;
            unsigned long violations = 0;
            int sampled = 0;
            if (std::fscanf(m_answers, "%llu %llu %lu %d", &bytes, &samples, &violations, &sampled) != 4) break;
            count.bytes = static_cast<double>(bytes);
            count.samples = static_cast<double>(samples);
            count.violations = static_cast<double>(violations);
            count.unitsSampled = sampled;
        }
        return counts;
    }
    // The units' samples count from now.
    void Mark() { (void)!::write(m_commands, "m", 1); }
    // Each line's ramp so far.
    std::vector<SRampReadings> Ramps()
    {
        std::vector<SRampReadings> ramps(m_Paths.size());
        (void)!::write(m_commands, "r", 1);
        for (auto& r : ramps) {
            int begun = 0;
            long long start = 0;
            double startBytes = 0;
            std::size_t count = 0;
            if (std::fscanf(m_answers, "%d %lld %lf %lf %lf %lf %lf %zu", &begun, &start, &startBytes, &r.gaps,
                            &r.gapSeconds, &r.replies, &r.releaseLateSeconds, &count) != 8)
                break;
            r.begun = begun != 0;
            r.start = SteadyClock::time_point(
                std::chrono::duration_cast<SteadyClock::duration>(std::chrono::nanoseconds(start)));
            r.startBytes = startBytes;
            for (std::size_t w = 0; w < count; ++w) {
                double seconds = 0;
                double bytes = 0;
                if (std::fscanf(m_answers, "%lf %lf", &seconds, &bytes) != 2) break;
                r.ends.emplace_back(seconds, bytes);
            }
        }
        return ramps;
    }
    void Stop()
    {
        if (m_pid <= 0) return;
        (void)!::write(m_commands, "q", 1);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_commands);
        std::fclose(m_answers);
        m_pid = 0;
    }
    ~CSimulators() { Stop(); }
    const std::vector<std::string>& Paths() const { return m_Paths; }

private:
    pid_t m_pid = 0;
    int m_commands = -1;
    FILE* m_answers = nullptr;
    std::vector<std::string> m_Paths;
};

// ---------------------------------------------------------------- station (parent)

class CBenchEvents : public IStationEvents {
public:
    void OnEventsWaiting() override {}
    void OnStatusText(const std::string&) override {}
    void OnLineSearched(const std::string&, int) override {}
    void OnLineCleared(const std::string&) override {}
    void OnUnitsRestored(const std::string& line, int unitCount) override { m_Restored.push_back({line, unitCount}); }
    void OnLineClosed(const std::string& line) override { std::fprintf(stderr, "closed %s\n", line.c_str()); }
    void OnAlert(const std::string& text, const std::string&) override
    {
        std::fprintf(stderr, "alert: %s\n", text.c_str());
    }
    std::vector<std::pair<std::string, int>> m_Restored;
};

struct SRunResult {
    double wireUse = 0;         // mean over the lines
    double wireUseMin = 0;      // the lowest line
    double samplesPerUnit = 0;  // a second, mean over all units
    double sampleLimit = 0;     // what the wire allows a unit a second
    double cpuPerSample = 0;    // µs
    double cpuShare = 0;        // cores
    double lateP50 = 0, lateP99 = 0, lateP999 = 0, lateMax = 0; // ms
    double violations = 0;
    double warmup = 0;         // s, from every channel running to the measuring
    int unitsSampled = 0;      // units that had their first sample before it
    int units = 0;
    // The ramp after the start. rampFull: from the first step command to
    // the end of the first 1 s window at full use, the slowest line's;
    // rampLowest: the lowest window after it, over the lines (NaN when no
    // window followed one); rampBest: the best window of the lines that
    // never got there, the lowest of them; rampBelow: the most windows of
    // a line that fell below full use after its first full one.
    int rampLines = 0;         // lines whose first step command came
    int rampLinesFull = 0;     // lines that got to full use within the ramp
    int rampBelow = 0;
    double rampFull = 0;       // s
    double rampLowest = 0;     // share
    double rampBest = 0;       // share
    // Over the ramp, all lines: the mean time from a reply's last byte to
    // the request after it, and the simulator's mean lateness in handing a
    // reply on (µs).
    double rampGap = 0;
    double rampReleaseLate = 0;
    // The station's part of it, from the start to the ramp's end: from the
    // read step's beginning (the reply in whole) to its request (µs).
    double rampReadStep = 0;
    double rampReadStepMax = 0;
};

// The run's ramp figures from each line's readings; each line's windows go
// to stderr.
void RampFigures(const std::vector<SRampReadings>& lines, SteadyClock::time_point setupBegin, int run,
                 SRunResult& result)
{
    result.rampFull = 0;
    result.rampLowest = std::nan("");
    result.rampBest = std::nan("");
    double gaps = 0, gapSeconds = 0, replies = 0, lateSeconds = 0;
    for (size_t l = 0; l < lines.size(); ++l) {
        const SRampReadings& readings = lines[l];
        const std::string com = "COM" + std::to_string(kFirstCom + static_cast<int>(l));
        if (!readings.begun) {
            std::fprintf(stderr, "run %d: %s: no step command came\n", run + 1, com.c_str());
            continue;
        }
        ++result.rampLines;
        gaps += readings.gaps;
        gapSeconds += readings.gapSeconds;
        replies += readings.replies;
        lateSeconds += readings.releaseLateSeconds;
        unitsim::CSimWireRamp ramp(kWireBytesPerSecond, kFullWire);
        ramp.Begin(readings.startBytes);
        for (const auto& [seconds, bytes] : readings.ends) ramp.EndWindow(seconds, bytes);
        std::fprintf(stderr, "run %d: %s: first step command at %.1f s; wire use of the 1 s windows after it (%%):",
                     run + 1, com.c_str(), std::chrono::duration<double>(readings.start - setupBegin).count());
        double best = 0;
        for (std::size_t w = 0; w < ramp.Windows(); ++w) {
            std::fprintf(stderr, " %.1f", ramp.Use(w) * 100);
            best = std::max(best, ramp.Use(w));
        }
        std::fprintf(stderr, "\n");
        if (const std::optional<double> full = ramp.FullAfter()) {
            ++result.rampLinesFull;
            result.rampFull = std::max(result.rampFull, *full);
            result.rampBelow = std::max(result.rampBelow, static_cast<int>(ramp.BelowFullAfterFull()));
            if (const std::optional<double> lowest = ramp.LowestAfterFull())
                result.rampLowest = std::isnan(result.rampLowest) ? *lowest : std::min(result.rampLowest, *lowest);
        } else {
            result.rampBest = std::isnan(result.rampBest) ? best : std::min(result.rampBest, best);
        }
    }
    result.rampGap = gaps > 0 ? gapSeconds / gaps * 1e6 : 0;
    result.rampReleaseLate = replies > 0 ? lateSeconds / replies * 1e6 : 0;
}

std::string RunFolder(const SOptions& o, int run)
{
    return o.dir + "/realtime_bench_" + std::to_string(::getpid()) + "_" + std::to_string(run);
}

bool RunOnce(const SOptions& o, const std::string& app, int run, SRunResult& result)
{
    std::filesystem::remove_all(app);
    CSimulators sims;
    if (!sims.Start(o)) {
        std::fprintf(stderr, "realtime_bench: the simulators did not start\n");
        return false;
    }
    std::filesystem::create_directories(app);
    std::string ini = std::string("[SYSTEM]\r\nENABLEBAKFILE_SETTING=") + (o.noBackup ? "0" : "1") + "\r\n[PORTS]\r\n";
    std::string device = "[DEVICE]\r\n";
    for (int l = 0; l < o.lines; ++l) {
        const std::string com = "COM" + std::to_string(kFirstCom + l);
        ini += com + "=" + sims.Paths()[l] + "\r\n";
        device += com + "=" + std::to_string(o.units - 1) + "\r\n";
    }
    {
        FILE* f = std::fopen((app + "/ZorControl.ini").c_str(), "wb");
        if (!f) return false;
        std::fputs((ini + device).c_str(), f);
        std::fclose(f);
    }
    AppPaths::MakeFolders(app);
    AppPaths::SetAppFolder(app);
    AppPaths::SetStateFolder(app + "/state");
    CLogFile::CreateLogDir(app + "/Log");
    CLogFile::Instance().Init(app + "/Log/RQ_VOK_");

    CQueryDevice::Sources sources;
    sources.strTtyClass = app + "/.no-kernel-ports";
    sources.strFtdiLibrary.clear();
    CBenchEvents events;
    st_StepJob job = LongChargeJob();
    job.nRecTime = static_cast<u32>(o.recordSeconds);
    bool ok = true;
    {
        CStation station(sources);
        station.SetEvents(&events);
        station.Open();
        // Search, restore and start every line, then wait until every
        // channel runs.
        int started = 0;
        // Each channel's start creates and flushes its files on this thread.
        const auto setupEnd = SteadyClock::now() + std::chrono::seconds(120 + o.units * 2) +
                              std::chrono::milliseconds(20 * o.lines * o.units * 8);
        auto allRunning = [&] {
            const SStationSnapshot snapshot = station.TakeSnapshot();
            int running = 0;
            for (const auto& line : snapshot.lines)
                for (const auto& unit : line.units)
                    for (const auto& chl : unit.channels) running += chl.bRunning ? 1 : 0;
            return running == o.lines * o.units * 8;
        };
        const auto setupBegin = SteadyClock::now();
        auto since = [&] { return std::chrono::duration<double>(SteadyClock::now() - setupBegin).count(); };
        auto nextLook = SteadyClock::now();
        while (SteadyClock::now() < setupEnd) {
            station.DispatchEvents();
            for (const auto& [line, count] : events.m_Restored) {
                st_UnitChlMask selection;
                for (int u = 0; u < count; ++u) selection.Set(u, 0xFF);
                if (!o.idle) station.Start(line, job, selection, std::wstring(), std::string());
                ++started;
                if (started == o.lines) {
                    std::fprintf(stderr, "run %d: %.1f s: every line started\n", run + 1, since());
                    CReplyTurnaround::Instance().Reset();
                }
            }
            events.m_Restored.clear();
            // A snapshot of every channel is itself work: looked at seldom.
            if (started == o.lines && SteadyClock::now() >= nextLook) {
                if (o.idle || allRunning()) break;
                nextLook = SteadyClock::now() + 2s;
            }
            std::this_thread::sleep_for(50ms);
        }
        std::fprintf(stderr, "run %d: %.1f s: every channel runs\n", run + 1, since());
        if (started != o.lines || (!o.idle && !allRunning())) {
            std::fprintf(stderr, "realtime_bench: run %d: not every channel runs (%d of %d lines started)\n", run,
                         started, o.lines);
            ok = false;
        }
        auto pump = [&](std::chrono::seconds span) {
            const auto end = SteadyClock::now() + span;
            while (SteadyClock::now() < end) {
                station.DispatchEvents();
                std::this_thread::sleep_for(20ms);
            }
        };
        if (ok) {
            // A unit's first sample after the start opens its files' first
            // records: the measuring begins once every unit has had it.
            sims.Mark();
            const auto warmupBegin = SteadyClock::now();
            pump(std::chrono::seconds(o.warmupSeconds));
            auto sampledUnits = [&] {
                int sampled = 0;
                for (const SLineCount& count : sims.Counts()) sampled += count.unitsSampled;
                return sampled;
            };
            result.units = o.lines * o.units;
            result.unitsSampled = sampledUnits();
            while (!o.idle && result.unitsSampled < result.units &&
                   SteadyClock::now() - warmupBegin < kFirstSampleLimit) {
                pump(1s);
                result.unitsSampled = sampledUnits();
            }
            result.warmup = std::chrono::duration<double>(SteadyClock::now() - warmupBegin).count();
            if (!o.idle && result.unitsSampled < result.units)
                std::fprintf(stderr, "realtime_bench: run %d: measured although only %d of %d units had a sample\n",
                             run + 1, result.unitsSampled, result.units);
            const auto before = sims.Counts();
            rusage r0{};
            ::getrusage(RUSAGE_SELF, &r0);
            CTickLateness::Instance().Reset();
            const auto t0 = SteadyClock::now();
            pump(std::chrono::seconds(o.seconds));
            const auto after = sims.Counts();
            rusage r1{};
            ::getrusage(RUSAGE_SELF, &r1);
            const double span = std::chrono::duration<double>(SteadyClock::now() - t0).count();
            auto cpu = [](const rusage& r) {
                return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                       static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
            };
            const double cpuSeconds = cpu(r1) - cpu(r0);
            double bytes = 0;
            double samples = 0;
            result.wireUseMin = 1e9;
            for (int l = 0; l < o.lines; ++l) {
                const double lineBytes = after[l].bytes - before[l].bytes;
                bytes += lineBytes;
                samples += after[l].samples - before[l].samples;
                result.wireUseMin = std::min(result.wireUseMin, lineBytes / (kWireBytesPerSecond * span));
                result.violations += after[l].violations;
            }
            result.wireUse = bytes / (kWireBytesPerSecond * span * o.lines);
            result.samplesPerUnit = samples / (span * o.lines * o.units);
            // Every byte on the wire went to samples: the wire's limit for
            // one unit is a whole line's bytes at the bytes of a cycle.
            const double bytesPerSample = samples > 0 ? bytes / samples : 0;
            result.sampleLimit = bytesPerSample > 0 ? kWireBytesPerSecond / bytesPerSample / o.units : 0;
            result.cpuPerSample = samples > 0 ? cpuSeconds / samples * 1e6 : 0;
            result.cpuShare = cpuSeconds / span;
            const CTickLateness& late = CTickLateness::Instance();
            result.lateP50 = late.Percentile(0.50).count() / 1000.0;
            result.lateP99 = late.Percentile(0.99).count() / 1000.0;
            result.lateP999 = late.Percentile(0.999).count() / 1000.0;
            result.lateMax = late.Max().count() / 1000.0;
            // Each line's ramp, once its windows are all there (they are
            // long over unless the ramp outlasts the warm-up and measuring).
            if (!o.idle) {
                const auto rampEnd = SteadyClock::now() + std::chrono::seconds(o.rampSeconds + 5);
                std::vector<SRampReadings> ramps = sims.Ramps();
                auto complete = [&] {
                    return std::all_of(ramps.begin(), ramps.end(), [&](const SRampReadings& r) {
                        return r.begun && static_cast<int>(r.ends.size()) >= o.rampSeconds;
                    });
                };
                while (!complete() && SteadyClock::now() < rampEnd) {
                    pump(1s);
                    ramps = sims.Ramps();
                }
                RampFigures(ramps, setupBegin, run, result);
                const CReplyTurnaround& held = CReplyTurnaround::Instance();
                result.rampReadStep = static_cast<double>(held.Mean().count());
                result.rampReadStepMax = static_cast<double>(held.Max().count());
            }
        }
        // The run is a process of its own: the close (every data file
        // flushed, thousands of them) is not waited for.
        if (ok) return true;
        station.Close();
    }
    sims.Stop();
    return ok;
}

// One run in a child process of its own; its figures come back through a
// pipe. The run's folder is removed afterwards, in the background.
bool RunInChild(const SOptions& o, int run, SRunResult& result)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return false;
    const std::string app = RunFolder(o, run);
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // A process group of its own with its simulators, ended as a whole.
        ::setpgid(0, 0);
        ::close(pipeFds[0]);
        SRunResult r;
        const bool ok = RunOnce(o, app, run, r);
        if (ok) (void)!::write(pipeFds[1], &r, sizeof(r));
        // Lines, simulators and files are left to the end of the process.
        ::kill(0, SIGKILL);
        std::_Exit(ok ? 0 : 1);
    }
    ::close(pipeFds[1]);
    const bool ok = ::read(pipeFds[0], &result, sizeof(result)) == static_cast<ssize_t>(sizeof(result));
    ::close(pipeFds[0]);
    ::waitpid(pid, nullptr, 0);
    const std::string remove = "rm -rf '" + app + "' &";
    (void)!std::system(remove.c_str());
    return ok;
}

void PrintSpread(const char* name, std::vector<double> values, const char* format)
{
    std::sort(values.begin(), values.end());
    std::printf("%-44s", name);
    if (values.empty()) {
        std::printf("%12s\n", "none");
        return;
    }
    for (double v : {values.front(), values[values.size() / 2], values.back()}) std::printf(format, v);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    SOptions o;
    if (!Parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: realtime_bench [--lines N] [--units U] [--firmware F] [--record S] "
                             "[--warmup S] [--seconds S] [--ramp S] [--runs R] [--dir FOLDER] [--idle] [--no-backup] "
                             "[--file-budget N]\n");
        return 2;
    }
    if (!CCrc32Dll::Instance().Load()) return 255;
    // Every running channel holds its data file and its backup; beyond the
    // budget of open files they are parked after each use.
    const std::size_t limit = COpenFileBudget::RaiseSoftLimit();
    if (o.fileBudget != 0) COpenFileBudget::SetBudget(o.fileBudget);
    const std::size_t wanted = static_cast<std::size_t>(o.lines) * o.units * 8 * (o.noBackup ? 1 : 2);
    if (wanted > COpenFileBudget::Budget())
        std::fprintf(stderr, "realtime_bench: %zu open files allowed, %zu test files: files parked after each use\n",
                     limit, wanted);
    CEventLog::Instance().LoadMessageTable();
    std::vector<SRunResult> results;
    for (int run = 0; run < o.runs; ++run) {
        SRunResult r;
        if (!RunInChild(o, run, r)) return 1;
        std::printf("run %d: wire %.1f %% (lowest line %.1f %%), %.4f samples/unit/s of %.4f, %.1f us CPU/sample, "
                    "%.3f cores, ticks late p50 %.3f p99 %.3f p99.9 %.3f max %.1f ms, violations %.0f; "
                    "measured after %.1f s of warm-up",
                    run + 1, r.wireUse * 100, r.wireUseMin * 100, r.samplesPerUnit, r.sampleLimit, r.cpuPerSample,
                    r.cpuShare, r.lateP50, r.lateP99, r.lateP999, r.lateMax, r.violations, r.warmup);
        if (o.idle) std::printf("\n");
        else if (r.unitsSampled < r.units)
            std::printf(", NOT every unit had its first sample (%d of %d): the figures include the first round\n",
                        r.unitsSampled, r.units);
        else std::printf(", every unit had its first sample\n");
        if (!o.idle) {
            std::printf("run %d: ramp: ", run + 1);
            if (r.rampLines < o.lines)
                std::printf("NO step command came on %d of %d lines; ", o.lines - r.rampLines, o.lines);
            if (r.rampLinesFull < r.rampLines)
                std::printf("wire NOT at %.0f %% within %d s of the first step command on %d of %d lines (best 1 s "
                            "window %.1f %%)",
                            kFullWire * 100, o.rampSeconds, r.rampLines - r.rampLinesFull, r.rampLines,
                            r.rampBest * 100);
            else if (r.rampLines > 0) {
                std::printf("wire at %.0f %% %.2f s after the first step command (end of the first 1 s window at "
                            "it%s), lowest 1 s window after it within %d s: ",
                            kFullWire * 100, r.rampFull, o.lines > 1 ? ", slowest line" : "", o.rampSeconds);
                if (std::isnan(r.rampLowest)) std::printf("none came");
                else std::printf("%.1f %%, %d of them below %.0f %%", r.rampLowest * 100, r.rampBelow,
                                 kFullWire * 100);
            }
            if (r.rampLines > 0)
                std::printf("; from a reply's last byte to the next request %.0f us on average, of it %.0f us the "
                            "simulator's lateness and %.0f us the station's read step (longest %.1f ms)",
                            r.rampGap, r.rampReleaseLate, r.rampReadStep, r.rampReadStepMax / 1000);
            std::printf("\n");
        }
        std::fflush(stdout);
        results.push_back(r);
    }
    std::printf("\n%d line(s) x %d units, firmware %u, %s, %d s measured after at least %d s, %d runs\n", o.lines, o.units,
                o.firmware,
                o.idle ? "no test running"
                       : ("records every " + std::to_string(o.recordSeconds) + " s" + (o.noBackup ? ", no backup files" : "")).c_str(),
                o.seconds, o.warmupSeconds, o.runs);
    std::printf("%-44s%12s%12s%12s\n", "figure", "min", "median", "max");
    auto column = [&](auto get) {
        std::vector<double> v;
        for (const auto& r : results) v.push_back(get(r));
        return v;
    };
    PrintSpread("wire use, mean of the lines (%)", column([](auto& r) { return r.wireUse * 100; }), "%12.1f");
    PrintSpread("wire use, lowest line (%)", column([](auto& r) { return r.wireUseMin * 100; }), "%12.1f");
    PrintSpread("samples per unit per s / wire limit (%)",
                column([](auto& r) { return r.sampleLimit > 0 ? r.samplesPerUnit / r.sampleLimit * 100 : 0; }),
                "%12.1f");
    PrintSpread("samples per unit per s", column([](auto& r) { return r.samplesPerUnit; }), "%12.4f");
    PrintSpread("CPU per sample, whole process (us)", column([](auto& r) { return r.cpuPerSample; }), "%12.1f");
    PrintSpread("CPU of the process (cores)", column([](auto& r) { return r.cpuShare; }), "%12.3f");
    PrintSpread("tick lateness p50 (ms)", column([](auto& r) { return r.lateP50; }), "%12.3f");
    PrintSpread("tick lateness p99 (ms)", column([](auto& r) { return r.lateP99; }), "%12.3f");
    PrintSpread("tick lateness p99.9 (ms)", column([](auto& r) { return r.lateP999; }), "%12.3f");
    PrintSpread("tick lateness max (ms)", column([](auto& r) { return r.lateMax; }), "%12.1f");
    PrintSpread("simulator violations", column([](auto& r) { return r.violations; }), "%12.0f");
    PrintSpread("warm-up (s)", column([](auto& r) { return r.warmup; }), "%12.1f");
    if (!o.idle) {
        // Over the runs in which every line got to full use.
        auto reached = [&](auto get) {
            std::vector<double> v;
            for (const auto& r : results)
                if (r.rampLines == o.lines && r.rampLinesFull == o.lines && !std::isnan(get(r))) v.push_back(get(r));
            return v;
        };
        PrintSpread("ramp: first step command to 97 % wire (s)", reached([](auto& r) { return r.rampFull; }),
                    "%12.2f");
        PrintSpread("ramp: lowest 1 s window after it (%)", reached([](auto& r) { return r.rampLowest * 100; }),
                    "%12.1f");
        PrintSpread("ramp: 1 s windows below 97 % after it",
                    reached([](auto& r) { return static_cast<double>(r.rampBelow); }), "%12.0f");
        PrintSpread("ramp: reply to next request, mean (us)", column([](auto& r) { return r.rampGap; }), "%12.0f");
        PrintSpread("ramp: of it the simulator's lateness (us)", column([](auto& r) { return r.rampReleaseLate; }),
                    "%12.0f");
        PrintSpread("ramp: of it the station's read step (us)", column([](auto& r) { return r.rampReadStep; }),
                    "%12.0f");
        PrintSpread("ramp: longest read step (ms)", column([](auto& r) { return r.rampReadStepMax / 1000; }),
                    "%12.1f");
        std::printf("(ramp: wire use in 1 s windows from a line's first step command, over %d s%s)\n",
                    o.rampSeconds, o.lines > 1 ? "; the slowest line, the lowest window of all lines" : "");
        const int never = static_cast<int>(std::count_if(results.begin(), results.end(), [&](const SRunResult& r) {
            return r.rampLines < o.lines || r.rampLinesFull < o.lines;
        }));
        if (never > 0)
            std::printf("the wire did NOT reach %.0f %% within %d s of the first step command in %d of %d runs\n",
                        kFullWire * 100, o.rampSeconds, never, o.runs);
    }
    const int unsampled = static_cast<int>(std::count_if(results.begin(), results.end(), [](const SRunResult& r) {
        return r.unitsSampled < r.units;
    }));
    if (!o.idle && unsampled > 0)
        std::printf("NOT every unit had its first sample before the measuring in %d of %d runs\n", unsampled, o.runs);
    return 0;
}

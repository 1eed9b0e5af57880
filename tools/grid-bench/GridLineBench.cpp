// The grid beside a real line: the station's engine on the unit simulator's
// pseudo-terminal (paced at 9600 baud), 250 units with every channel
// charging, and the grid bound to that line. The line's 5 ms tick is driven
// here on the same schedule as the engine's own timer (absolute deadlines on
// the monotonic clock), so that its lateness can be read. Phases with the
// grid hidden and with the grid shown and refreshed every 900 ms alternate in
// one run; the report gives the tick lateness of each and the GUI thread's
// time per refresh and paint. Before them every channel is started from the
// window's event loop with the grid shown, as the grid's start command does,
// the window's walk events installed as the main frame installs them ("nopump":
// without); the report gives the longest stall of the event loop meanwhile
// (the gaps between the turns of a 5 ms timer).
//
//   grid_line_bench [seconds per phase (15)] [phase pairs (2)] [units (250)] [nopump]
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/IStationEvents.h"
#include "engine/OneDevice.h"
#include "engine/Devices.h"
#include "engine/Station.h"
#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/LogFile.h"
#include "records/StepJob.h"
#include "records/ZorStep.h"
#include "tests/support/LongChargeJob.h"
#include "tools/unitsim/UnitSimulator.h"
#include "window/qt/WalkEventPump.h"
#include "window/qt/WatchUnitView.h"

namespace {

using Clock = std::chrono::steady_clock;

class Events : public IStationEvents {
public:
    void OnEventsWaiting() override {}
    void OnStatusText(const std::string&) override {}
    void OnLineSearched(const std::string&, int) override {}
    void OnLineCleared(const std::string&) override {}
    void OnUnitsRestored(const std::string&, int count) override { restored = count; }
    void OnLineClosed(const std::string&) override {}
    void OnAlert(const std::string& text, const std::string&) override { std::printf("alert: %s\n", text.c_str()); }
    int restored = -1;
};

// The line's tick on its own thread, as the engine's timer runs it, with
// the lateness of every tick noted under the phase it fell in.
class MeasuredTick {
public:
    explicit MeasuredTick(COneDevice& line) : m_line(line) {}
    ~MeasuredTick() { Stop(); }
    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    std::atomic<int> phase{-1};
    std::vector<double> late[2]; // microseconds, per phase
    std::vector<double> work[2];
    std::mutex lock;

private:
    void Run()
    {
        const auto period = std::chrono::milliseconds(5);
        auto deadline = Clock::now() + period;
        while (!m_stop) {
            std::this_thread::sleep_until(deadline);
            const auto woke = Clock::now();
            m_line.OnTimer();
            const auto done = Clock::now();
            const int p = phase.load();
            if (p >= 0) {
                std::lock_guard<std::mutex> guard(lock);
                late[p].push_back(std::chrono::duration<double, std::micro>(woke - deadline).count());
                work[p].push_back(std::chrono::duration<double, std::micro>(done - woke).count());
            }
            deadline += period;
            // As the engine's timer: more than a period behind starts afresh.
            if (Clock::now() - deadline > period) deadline = Clock::now() + period;
        }
    }
    COneDevice& m_line;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// The station as the grid's source, timing each snapshot.
class TimedSource : public ILineSnapshotSource {
public:
    explicit TimedSource(ILineSnapshotSource& source) : m_source(source) {}
    bool TakeLineSnapshot(const std::string& line, SLineView& view) override
    {
        const auto start = Clock::now();
        const bool found = m_source.TakeLineSnapshot(line, view);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        return found;
    }
    std::vector<double> ms;

private:
    ILineSnapshotSource& m_source;
};

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, static_cast<size_t>(p / 100.0 * double(values.size())));
    return values[i];
}

void Report(const char* what, const std::vector<double>& values, const char* unit)
{
    std::printf("%-34s n=%-6zu p50 %8.1f  p99 %8.1f  p99.9 %8.1f  max %8.1f %s\n", what, values.size(),
                Percentile(values, 50), Percentile(values, 99), Percentile(values, 99.9),
                values.empty() ? 0.0 : *std::max_element(values.begin(), values.end()), unit);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 15;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 2;
    const int units = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 250) : 250;
    const bool pumpEvents = !(argc > 4 && std::string(argv[4]) == "nopump");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (!CCrc32Dll::Instance().Load()) {
        std::printf("no CRC32.so beside the program\n");
        return 1;
    }

    char pattern[] = "/tmp/grid-line-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    const std::filesystem::path folder(made);
    AppPaths::SetAppFolder(folder.string());
    AppPaths::SetStateFolder((folder / "state").string());
    CLogFile::CreateLogDir((folder / "Log").string());
    CLogFile::Instance().Init((folder / "Log/RQ_VOK_").string());
    std::filesystem::create_directories(folder / "no-tty");

    unitsim::CUnitSimulator sim;
    for (int a = 0; a < units; ++a) sim.AddUnit(unitsim::SUnitConfig::ForFirmware(u8(a), 0x68));
    sim.SetWirePacing(true);
    sim.SetKeepFrames(false);
    std::string error;
    if (!sim.Start(&error)) {
        std::printf("simulator: %s\n", error.c_str());
        return 1;
    }
    std::ofstream((folder / "ZorControl.ini").string())
        << "[PORTS]\r\nCOM1=" << sim.SlavePath() << "\r\n[DEVICE]\r\nCOM1=" << units - 1 << "\r\n";

    CQueryDevice::Sources sources;
    sources.strTtyClass = (folder / "no-tty").string();
    sources.strFtdiLibrary.clear();
    Events events;
    {
        CStation station(sources);
        station.SetEvents(&events);
        const auto openStart = Clock::now();
        if (!station.Open()) {
            std::printf("the line did not open\n");
            return 1;
        }
        while (events.restored < 0 && Clock::now() - openStart < std::chrono::minutes(5)) {
            station.DispatchEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::printf("units found and restored      %d in %.1f s\n", events.restored,
                    std::chrono::duration<double>(Clock::now() - openStart).count());
        if (events.restored != units) return 1;

        TimedSource timed(station);
        CWatchUnitView view(timed);
        view.resize(1024, 768);
        view.EnableRefresh(false);
        view.SetLine("COM1");
        std::vector<double> guiMs;
        QTimer refresh;
        refresh.setInterval(900);
        QObject::connect(&refresh, &QTimer::timeout, [&] {
            QElapsedTimer timer;
            timer.start();
            view.Refresh();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            guiMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        });

        // The start from the event loop, the grid shown and refreshing.
        CWalkEventPump pump;
        if (pumpEvents) station.SetWalkEvents(&pump);
        st_UnitChlMask all{};
        for (int u = 0; u < units; ++u) all.Set(u, 0xFF);
        view.show();
        refresh.start();
        QTimer beat;
        beat.setTimerType(Qt::PreciseTimer);
        beat.setInterval(5);
        auto lastBeat = Clock::now();
        double longestGap = 0;
        int beats = 0;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - lastBeat).count());
            lastBeat = now;
            ++beats;
        });
        double startSeconds = 0;
        QTimer::singleShot(0, &app, [&] {
            lastBeat = Clock::now();
            beat.start();
            const auto begin = Clock::now();
            station.Start("COM1", LongChargeJob(), all, std::wstring(), std::string());
            startSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
            // The beat due after the walk's last unit still counts.
            QTimer::singleShot(20, &app, &QCoreApplication::quit);
        });
        app.exec();
        beat.stop();
        refresh.stop();
        view.hide();
        const size_t refreshesDuringStart = guiMs.size();
        std::printf("start of %d channels          %.2f s from the event loop, walk events %s\n", units * 8,
                    startSeconds, pumpEvents ? "handled after each unit" : "not handled");
        std::printf("event loop during the start   longest stall %.1f ms, %d turns of a 5 ms timer, "
                    "%zu grid refreshes\n",
                    longestGap, beats, refreshesDuringStart);
        guiMs.clear();
        const auto startAt = Clock::now();
        auto running = [&] {
            SLineView view;
            station.TakeLineSnapshot("COM1", view);
            int count = 0;
            for (const SUnitView& unit : view.units)
                for (const SChannelView& channel : unit.channels) count += channel.bRunning;
            return count;
        };
        while (running() < units * 8 && Clock::now() - startAt < std::chrono::minutes(5)) {
            station.DispatchEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::printf("channels running              %d after %.1f s\n", running(),
                    std::chrono::duration<double>(Clock::now() - startAt).count());

        // From here the line's tick runs on the measured schedule.
        COneDevice& line = *station.Devices()->FindComDevice("COM1");
        line.KillTimer();
        MeasuredTick tick(line);
        tick.Start();

        timed.ms.clear();
        QTimer dispatch;
        dispatch.setInterval(50);
        QObject::connect(&dispatch, &QTimer::timeout, [&] { station.DispatchEvents(); });
        dispatch.start();

        for (int pair = 0; pair < pairs; ++pair)
            for (int shown = 0; shown < 2; ++shown) {
                if (shown) {
                    view.show();
                    refresh.start();
                } else {
                    refresh.stop();
                    view.hide();
                }
                tick.phase = shown;
                QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
                app.exec();
                tick.phase = -1;
            }
        refresh.stop();
        tick.Stop();

        std::printf("units / channels on the line  %d / %d\n", units, units * 8);
        std::printf("phases                        %d x %d s hidden, %d x %d s shown, alternating\n", pairs, seconds,
                    pairs, seconds);
        Report("tick lateness, grid hidden", tick.late[0], "us");
        Report("tick lateness, grid shown", tick.late[1], "us");
        Report("tick work, grid hidden", tick.work[0], "us");
        Report("tick work, grid shown", tick.work[1], "us");
        Report("GUI refresh + paint", guiMs, "ms");
        Report("  of which the line's snapshot", timed.ms, "ms");
        line.StartTimer();
        station.Close();
    }
    sim.Stop();
    std::filesystem::remove_all(folder);
    return 0;
}

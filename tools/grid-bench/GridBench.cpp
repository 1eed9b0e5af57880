// The GUI thread's time per grid refresh and paint for one line of 250 units
// (2,000 channels), every channel's values changing between refreshes as
// they do on a sampling line. Runs on the offscreen platform.
//
//   grid_bench [benchmark options]
#include <QApplication>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "window/qt/WatchUnitView.h"

namespace {

constexpr int kUnits = 250;

// A line whose channels charge, discharge and rest, with values that move
// at every snapshot.
class MovingLine : public ILineSnapshotSource {
public:
    MovingLine()
    {
        m_line.strName = "COM1";
        m_line.bSampling = true;
        for (int u = 0; u < kUnits; ++u) {
            SUnitView unit;
            unit.nIndex = u;
            unit.byAddress = static_cast<u8>(u);
            unit.nFirmware = 0x68;
            unit.nVoltRange = 5;
            unit.nCurRange = u % 2 ? 20000 : 500;
            unit.bHasChannels = true;
            for (int k = 0; k < 8; ++k) {
                SChannelView& channel = unit.channels[k];
                channel.bRunning = k != 7;
                channel.display.bWorking = k != 7;
                channel.display.byStepKind = static_cast<u8>(k % 4);
            }
            m_line.units.push_back(unit);
        }
    }
    bool TakeLineSnapshot(const std::string&, SLineView& view) override
    {
        ++m_nTick;
        for (SUnitView& unit : m_line.units)
            for (SChannelView& channel : unit.channels) {
                st_ChlDisplay& d = channel.display;
                if (!d.bWorking) continue;
                std::snprintf(d.szVoltage, sizeof(d.szVoltage), "3.%04d", (m_nTick * 7 + unit.nIndex) % 10000);
                std::snprintf(d.szCurrent, sizeof(d.szCurrent), "%d.0", 500 + m_nTick % 10);
                std::snprintf(d.szCapacity, sizeof(d.szCapacity), "%d.5", m_nTick % 5000);
            }
        view = m_line;
        return true;
    }

private:
    SLineView m_line;
    int m_nTick = 0;
};

struct Grid {
    MovingLine source;
    CWatchUnitView view{source};
    Grid()
    {
        view.resize(800, 900);
        view.show();
        view.SetLine("COM1");
        QApplication::processEvents();
    }
};

// One timer tick: the snapshot, the texts of what changed, the invalidation,
// and the paint of the cells in view and the indicators.
void RefreshAndPaint(benchmark::State& state)
{
    Grid grid;
    for (auto _ : state) {
        grid.view.Refresh();
        QApplication::processEvents();
    }
}
BENCHMARK(RefreshAndPaint)->Unit(benchmark::kMillisecond);

// The same in the middle of the line (rows 120 on).
void RefreshAndPaintScrolled(benchmark::State& state)
{
    Grid grid;
    grid.view.verticalScrollBar()->setValue(120 * 90);
    QApplication::processEvents();
    for (auto _ : state) {
        grid.view.Refresh();
        QApplication::processEvents();
    }
}
BENCHMARK(RefreshAndPaintScrolled)->Unit(benchmark::kMillisecond);

// The refresh alone (snapshot copy, formatting, invalidation).
void RefreshOnly(benchmark::State& state)
{
    Grid grid;
    for (auto _ : state) {
        grid.view.Refresh();
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(RefreshOnly)->Unit(benchmark::kMillisecond);

// A whole repaint of the view, as after scrolling or uncovering it.
void FullPaint(benchmark::State& state)
{
    Grid grid;
    grid.view.Refresh();
    for (auto _ : state) {
        grid.view.viewport()->repaint();
    }
}
BENCHMARK(FullPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Wall time of a start, per channel: a unit's eight channels started with a
// two-step program by the unit-list operation the window calls, files on
// disk (data file, backup, step file and its copy, name and status files)
// as the station keeps them, with its status writer running; each channel's
// previous test's files are still open, as after a test that ended.
//   start_bench [google benchmark flags]
// The files go to a fresh folder under $ZOR_BENCH_DIR (default /tmp).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "engine/Channel.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/LineDataDirs.h"
#include "engine/UnitChlMask.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitListOps.h"
#include "engine/UnitSeg.h"
#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/LogFile.h"
#include "records/StepJob.h"
#include "records/ZorStep.h"

namespace {

constexpr int kUnits = 4;

st_StepJob ChargeJob()
{
    st_StepJob job;
    job.nStartStep = 1;
    job.nStepCount = 2;
    job.Steps[0].nType = ZorStep::stChargeCurrent;
    job.Steps[0].dValue = 500;
    job.Steps[0].bCurSet = 1;
    job.Steps[0].dVoltage = 4.2;
    job.Steps[0].bVolSet = 1;
    job.Steps[1].nType = ZorStep::stEnd;
    job.bRecTimeOn = 1;
    job.nRecTime = 60;
    return job;
}

// A line of kUnits units in its own folder, with the station's recorder.
struct SBenchLine {
    explicit SBenchLine(const std::string& folder)
    {
        AppPaths::SetAppFolder(folder);
        AppPaths::SetStateFolder(folder + "/state");
        // Every channel keeps its backup, as on a station.
        std::ofstream(folder + "/ZorControl.ini") << "[SYSTEM]\r\nENABLEBAKFILE_SETTING=1\r\n";
        CLineDataDirs::CreateDataDirs("COM1");
        recorder.EnableStatusWriter();
        for (int u = 0; u < kUnits; ++u) {
            st_UnitQueryInfo info;
            info.byAddress = static_cast<u8>(u);
            info.nCurRange = 1000;
            info.nVoltRange = 5;
            info.byLayout = 15;
            info.byVersion = 0x68;
            auto unit = std::make_unique<CUnitCtrl>(1, info, CLineDataDirs::LineFolder("COM1"), &now);
            unit->SetRecorder(&recorder);
            line.m_Units.push_back(std::move(unit));
        }
    }

    u64 now = 1700000000;
    CChannelDataRecorder recorder;
    CUnitSeg line;
};

void BM_StartChannels(benchmark::State& state)
{
    const char* base = std::getenv("ZOR_BENCH_DIR");
    const std::string folder = std::string(base && *base ? base : "/tmp") + "/start_bench." + std::to_string(getpid());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        SBenchLine bench(folder);
        CUnitListOps ops(bench.line);
        const st_StepJob job = ChargeJob();
        st_UnitChlMask all;
        for (int u = 0; u < kUnits; ++u) all.Set(u, 0xFF);
        for (auto _ : state) {
            ops.StartSelected(job, all, L"", "0");
            state.PauseTiming();
            // The next start finds the channels idle again.
            for (auto& unit : bench.line.m_Units)
                for (int k = 0; k < CUnitCtrl::kChannels; ++k)
                    static_cast<CUnitCtrl&>(*unit).GetChannel(k)->Stop(true);
            bench.recorder.FlushStatus();
            state.ResumeTiming();
        }
        state.counters["per_channel"] = benchmark::Counter(double(kUnits * CUnitCtrl::kChannels),
                                                           benchmark::Counter::kIsIterationInvariantRate |
                                                               benchmark::Counter::kInvert);
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_StartChannels)->Iterations(20)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    CCrc32Dll::Instance().Load();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

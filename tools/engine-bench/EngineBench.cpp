// Runs 20 simulated units (firmware 6.8, 54-byte samples) on one line for a
// fixed line time and reports how busy the line is and what the engine
// costs per sample.
//
//   engine_bench [line seconds (600)] [units (20)] [command every n samples (20)]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "BenchUnit.h"
#include "SimLine.h"
#include "records/AppPaths.h"
#include "records/Crc32Dll.h"

int main(int argc, char** argv)
{
    const long seconds = argc > 1 ? std::atol(argv[1]) : 600;
    const int units = argc > 2 ? std::atoi(argv[2]) : 20;
    const int commandEvery = argc > 3 ? std::atoi(argv[3]) : 20;
    CCrc32Dll::Instance().Load();
    // The event of the search's end goes to a scratch folder.
    AppPaths::SetAppFolder(AppPaths::StateFolder());

    unitsim::CUnitSimulator sim;
    for (int a = 0; a < units; ++a) sim.AddUnit(unitsim::SUnitConfig::ForFirmware(u8(a), 0x68));
    sim.SetWirePacing(true);

    CBenchUnit::Factory factory(commandEvery);
    CSimLine line(sim);
    line.SetUnitFactory(&factory);
    line.m_nMaxAddress = units - 1;
    line.Open("COM1", 9600);
    line.StartQuery();
    // The search and the detail versions first; then the measured run.
    line.Run(30000);
    const long outBefore = line.BytesToUnits(), inBefore = line.BytesFromUnits(), samplesBefore = CBenchUnit::Samples();
    const long long cpuBefore = line.EngineCpuNs();

    const auto wallStart = std::chrono::steady_clock::now();
    line.Run(seconds * 1000);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

    const long out = line.BytesToUnits() - outBefore, in = line.BytesFromUnits() - inBefore;
    const long samples = CBenchUnit::Samples() - samplesBefore;
    const double capacity = 9600.0 / 11.0 * double(seconds); // bytes: start, 8 data, 2 stop bits
    const double cpuNs = double(line.EngineCpuNs() - cpuBefore);
    std::printf("units on the line          %d (found %d)\n", units, line.GetUnitCount());
    std::printf("line time                  %ld s (run in %.2f s)\n", seconds, wall);
    std::printf("bytes to units / from units %ld / %ld\n", out, in);
    std::printf("line utilisation           %.1f %%\n", 100.0 * double(out + in) / capacity);
    std::printf("samples                    %ld (%.2f per second, each unit every %.2f s)\n", samples,
                double(samples) / double(seconds), double(seconds) * units / double(samples ? samples : 1));
    std::printf("engine CPU per sample      %.2f us\n", cpuNs / 1000.0 / double(samples ? samples : 1));
    const std::string violations = sim.ViolationReport();
    std::printf("simulator violations       %s\n", violations.empty() ? "none" : violations.c_str());
    return violations.empty() && line.GetUnitCount() == units ? 0 : 1;
}

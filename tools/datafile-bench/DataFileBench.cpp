// Speed of the test data files.
//   datafile_bench [google benchmark flags]
//   datafile_bench --pairs N   cat/check and flushed copy/repair, N rounds
//                              of alternating pairs
// Files go to $ZOR_BENCH_DIR (default $TMPDIR or /tmp): the check and repair
// runs need about 1.8 GB there. The check and the repair of a ten-million
// record file (590 MB) are measured in the same run as `cat file >
// /dev/null`, the time it takes simply to read that file.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "records/Clock.h"
#include "records/Crc32Dll.h"
#include "records/FileVqa8.h"

namespace {

constexpr u64 kBigRecords = 10'000'000;
constexpr u32 kSteps = 4;

std::string BenchDir()
{
    if (const char* dir = std::getenv("ZOR_BENCH_DIR"); dir && *dir) return dir;
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir) return dir;
    return "/tmp";
}

st_VqaData Sample(u64 n)
{
    st_VqaData r{};
    r.nRecordIndex = static_cast<u32>(n);
    r.nCycle = 1;
    r.byStep = 1;
    r.byStepType = 1;
    r.nStepTime = static_cast<u32>(n);
    r.nVoltage = 36000 + static_cast<i32>(n % 5000);
    r.nCurrent = -5000;
    r.nCapacity = static_cast<i64>(n) * 5000;
    r.nEnergy = static_cast<i64>(n) * 18000;
    r.nTime = 1709640000 + static_cast<i64>(n);
    return r;
}

bool CreateEmpty(CFileVqa8& file, const std::string& path)
{
    std::vector<st_StepInfoVer1> steps(kSteps);
    for (u32 i = 0; i < kSteps; ++i) steps[i] = {static_cast<u8>(i + 1), 4, {600, 0, 0, 0, 0}};
    st_ChlInfo chl{};
    st_TestInfo test{};
    return file.Open(path.c_str(), CREATE_ALWAYS) &&
           file.CreateVqa(chl, test, steps.data(), kSteps, 0.0f, "", "bench") > 0;
}

// A data file of kBigRecords sound records, written in large blocks.
bool MakeBigFile(const std::string& path)
{
    CFileVqa8 file;
    if (!CreateEmpty(file, path)) return false;
    std::vector<st_VqaData> block(65536);
    for (u64 n = 1; n <= kBigRecords;) {
        const u64 count = std::min<u64>(block.size(), kBigRecords - n + 1);
        for (u64 i = 0; i < count; ++i) {
            block[i] = Sample(n + i);
            StampRecordCrc(&block[i], sizeof(st_VqaData), offsetof(st_VqaData, nCrc));
        }
        if (!file.Write(block.data(), static_cast<u32>(count * sizeof(st_VqaData)))) return false;
        n += count;
    }
    return file.Flush();
}

struct BigFiles {
    std::string main = BenchDir() + "/zor-bench-data.vqa";
    std::string backup = BenchDir() + "/zor-bench-data.bak";
    bool ready = false;

    BigFiles()
    {
        ready = MakeBigFile(backup) &&
                std::system(("cp '" + backup + "' '" + main + "' && sync '" + main + "'").c_str()) == 0;
    }
    ~BigFiles()
    {
        std::remove(main.c_str());
        std::remove(backup.c_str());
    }
    // Spoils one record in the middle of the data file.
    void Damage() const
    {
        const int fd = ::open(main.c_str(), O_WRONLY);
        const u64 at = 2301 + 22 * kSteps + 59 * (kBigRecords / 2) + 16;
        const char bad = 0x5a;
        if (fd < 0 || ::pwrite(fd, &bad, 1, static_cast<off_t>(at)) != 1) std::abort();
        ::close(fd);
    }
};

BigFiles& Big()
{
    static BigFiles files;
    return files;
}

// One due record written to the data file and its backup, which are flushed
// to disk only every 121 s and 181 s, as the channel does.
void BM_AppendDataAndBackup(benchmark::State& state)
{
    const std::string dir = BenchDir();
    CFileVqa8 file, bak;
    if (!CreateEmpty(file, dir + "/zor-bench-append.vqa") || !CreateEmpty(bak, dir + "/zor-bench-append.bak")) {
        state.SkipWithError("cannot create the files");
        return;
    }
    std::time_t lastFlush = Clock::NowSeconds();
    std::time_t lastBakFlush = lastFlush;
    u64 n = 0;
    for (auto _ : state) {
        const st_VqaData record = Sample(++n);
        if (file.WriteVqaData(record) != 59 || bak.WriteVqaData(record) != 59) {
            state.SkipWithError("write failed");
            break;
        }
        const std::time_t now = Clock::NowSeconds();
        if (now - lastFlush > 120) {
            lastFlush = now;
            file.Flush();
        }
        if (now - lastBakFlush > 180) {
            lastBakFlush = now;
            bak.Flush();
        }
    }
    state.SetItemsProcessed(static_cast<i64>(n));
    file.Close();
    bak.Close();
    std::remove((dir + "/zor-bench-append.vqa").c_str());
    std::remove((dir + "/zor-bench-append.bak").c_str());
}
BENCHMARK(BM_AppendDataAndBackup);

void BM_CatBigFile(benchmark::State& state)
{
    if (!Big().ready) {
        state.SkipWithError("cannot make the big file");
        return;
    }
    const std::string command = "cat '" + Big().main + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cat failed");
    state.SetBytesProcessed(static_cast<i64>(state.iterations() * (2301 + 22 * kSteps + 59 * kBigRecords)));
}
BENCHMARK(BM_CatBigFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CheckBigFileWithCheckData(benchmark::State& state)
{
    if (!Big().ready) {
        state.SkipWithError("cannot make the big file");
        return;
    }
    for (auto _ : state) {
        CFileVqa8 file;
        if (!file.Open(Big().main.c_str(), OPEN_EXISTING)) state.SkipWithError("open failed");
        file.SetCheckData(true);
        if (!file.CheckVqa()) state.SkipWithError("check failed");
    }
    state.SetItemsProcessed(static_cast<i64>(state.iterations() * kBigRecords));
}
BENCHMARK(BM_CheckBigFileWithCheckData)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What writing the file anew costs on this disk: a copy flushed to disk.
void BM_CopyBigFileWithFsync(benchmark::State& state)
{
    if (!Big().ready) {
        state.SkipWithError("cannot make the big file");
        return;
    }
    const std::string copy = Big().main + ".copy";
    const std::string command = "dd if='" + Big().main + "' of='" + copy + "' bs=4M conv=fsync status=none";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
    std::remove(copy.c_str());
}
BENCHMARK(BM_CopyBigFileWithFsync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// CopyData of the data file with one bad record from its sound backup: both
// read and verified, the new file written, flushed to disk and renamed.
void BM_RepairBigFileFromBackup(benchmark::State& state)
{
    if (!Big().ready) {
        state.SkipWithError("cannot make the big file");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        Big().Damage();
        CFileVqa8 file, bak;
        if (!file.Open(Big().main.c_str(), OPEN_EXISTING) || !bak.Open(Big().backup.c_str(), OPEN_EXISTING))
            state.SkipWithError("open failed");
        state.ResumeTiming();
        if (!file.CopyData(bak)) state.SkipWithError("repair failed");
    }
    state.SetItemsProcessed(static_cast<i64>(state.iterations() * kBigRecords));
}
BENCHMARK(BM_RepairBigFileFromBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double Seconds(const std::function<bool()>& work, bool* ok)
{
    const auto begin = std::chrono::steady_clock::now();
    if (!work()) *ok = false;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void PrintSpread(const char* name, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::printf("%-40s%10.2f%10.2f%10.2f\n", name, values.front(), values[values.size() / 2], values.back());
}

// `rounds` rounds, each timing `cat` and the check back to back, then a
// flushed copy (what writing the file anew costs on this disk) and the
// repair back to back, so that each figure stands next to its limit under
// the same load.
int RunPairs(int rounds)
{
    if (!Big().ready) {
        std::fprintf(stderr, "cannot make the big file\n");
        return 1;
    }
    const std::string cat = "cat '" + Big().main + "' > /dev/null";
    const std::string copy = Big().main + ".copy";
    const std::string dd = "dd if='" + Big().main + "' of='" + copy + "' bs=4M conv=fsync status=none";
    bool ok = true;
    std::vector<double> checkRatio, repairRatio, catMs, checkMs, ddMs, repairMs;
    for (int round = 0; round < rounds && ok; ++round) {
        const double c = Seconds([&] { return std::system(cat.c_str()) == 0; }, &ok);
        const double k = Seconds(
            [&] {
                CFileVqa8 file;
                if (!file.Open(Big().main.c_str(), OPEN_EXISTING)) return false;
                file.SetCheckData(true);
                return file.CheckVqa();
            },
            &ok);
        const double d = Seconds([&] { return std::system(dd.c_str()) == 0; }, &ok);
        std::remove(copy.c_str());
        Big().Damage();
        const double r = Seconds(
            [&] {
                CFileVqa8 file, bak;
                return file.Open(Big().main.c_str(), OPEN_EXISTING) &&
                       bak.Open(Big().backup.c_str(), OPEN_EXISTING) && file.CopyData(bak);
            },
            &ok);
        std::printf("round %d: cat %.0f ms, check %.0f ms (%.2f x cat); flushed copy %.0f ms, repair %.0f ms "
                    "(%.2f x copy)\n",
                    round + 1, c * 1e3, k * 1e3, k / c, d * 1e3, r * 1e3, r / d);
        std::fflush(stdout);
        catMs.push_back(c * 1e3);
        checkMs.push_back(k * 1e3);
        ddMs.push_back(d * 1e3);
        repairMs.push_back(r * 1e3);
        checkRatio.push_back(k / c);
        repairRatio.push_back(r / d);
    }
    if (!ok) {
        std::fprintf(stderr, "a command, the check or the repair failed\n");
        return 1;
    }
    std::printf("\n%-40s%10s%10s%10s\n", "figure", "min", "median", "max");
    PrintSpread("cat (ms)", catMs);
    PrintSpread("check, CHECKDATA on (ms)", checkMs);
    PrintSpread("check / cat", checkRatio);
    PrintSpread("flushed copy, dd conv=fsync (ms)", ddMs);
    PrintSpread("repair from the backup (ms)", repairMs);
    PrintSpread("repair / flushed copy", repairRatio);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!CCrc32Dll::Instance().Load()) {
        std::fprintf(stderr, "the CRC-32 library is missing beside the program\n");
        return 1;
    }
    // --pairs N: the alternating pairs instead of the benchmark library's runs.
    if (argc == 3 && std::string(argv[1]) == "--pairs") return RunPairs(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

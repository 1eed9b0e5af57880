// Speed and memory of the workbook export.
//   excel_bench [RECORDS [RUNS]]     (default 1000000 records, 3 runs)
// Files go to $ZOR_BENCH_DIR (default $TMPDIR or /tmp): the data file of a
// million records takes 59 MB, its workbook about as much. Each run, in a
// child process of its own so that its peak memory is its own, reads the
// whole file through the data file class (the time it takes simply to read
// it), then exports it; the figures of every run and their spread are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/FileVqa8.h"
#include "records/VqaToExcel.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string BenchDir()
{
    if (const char* dir = std::getenv("ZOR_BENCH_DIR"); dir && *dir) return dir;
    if (const char* dir = std::getenv("TMPDIR"); dir && *dir) return dir;
    return "/tmp";
}

// Charge and discharge steps of an hour each, a record a second, with a log
// record at the start of every step: the export writes every detail column
// and a cycle row every two hours.
st_VqaData Record(u64 n)
{
    st_VqaData r{};
    const u64 step = n / 3600;
    const bool charge = step % 2 == 0;
    r.nRecordIndex = static_cast<u32>(n);
    r.nCycle = static_cast<u32>(step / 2 + 1);
    r.byStep = charge ? 1 : 2;
    r.byStepType = charge ? 1 : 2;
    r.nStepTime = static_cast<u32>(n % 3600);
    r.nVoltage = 36000 + static_cast<i32>(n % 6000);
    r.nCurrent = charge ? 5003 : -5003;
    r.nCapacity = static_cast<i64>(n % 3600) * 5003;
    r.nEnergy = r.nCapacity * 37;
    r.nTime = 1709632800 + static_cast<i64>(n);
    return r;
}

bool MakeFile(const std::string& path, u64 records)
{
    CFileVqa8 file;
    std::vector<st_StepInfoVer1> steps(2);
    for (u32 i = 0; i < 2; ++i) steps[i] = {static_cast<u8>(i + 1), static_cast<u8>(i + 1), {5003, 60, 42000, 0, 0}};
    st_ChlInfo chl{};
    chl.nCurMultiplier = 10;
    st_TestInfo test{};
    if (!file.Open(path.c_str(), CREATE_ALWAYS) || file.CreateVqa(chl, test, steps.data(), 2, 0.0f, "", "bench") <= 0)
        return false;
    std::vector<st_VqaData> block;
    for (u64 n = 0; n < records; ++n) {
        if (n % 3600 == 0) {
            st_VqaData log{};
            log.byKind = Vqa::kLogRecord;
            log.nStepTime = 8;
            log.nCapacity = log.nTime = 1709632800 + static_cast<i64>(n);
            block.push_back(log);
        }
        block.push_back(Record(n));
        if (block.size() >= 65536 || n + 1 == records) {
            if (file.WriteVqaData(block.data(), static_cast<u32>(block.size())) <= 0) return false;
            block.clear();
        }
    }
    return file.Flush();
}

// The whole file read through the data file class: records counted.
u64 ReadAll(const std::string& path)
{
    CFileVqa8 file;
    if (!file.Open(path.c_str(), OPEN_EXISTING) || file.ReadHead() <= 0) return 0;
    std::vector<st_VqaData> records(4096);
    u64 count = 0;
    for (;;) {
        const i32 got = file.ReadRecords(records.data(), 4096);
        if (got <= 0) break;
        count += static_cast<u64>(got) / sizeof(st_VqaData);
    }
    return count;
}

struct SRun {
    double readSeconds = 0;
    double exportSeconds = 0;
    long peakKb = 0;
    long long workbookBytes = 0;
};

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// One run in a child process; the child writes its times into a pipe.
bool RunOnce(const std::string& vqa, const std::string& xlsx, SRun* run)
{
    int pipefd[2];
    if (::pipe(pipefd) != 0) return false;
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        ::close(pipefd[0]);
        double times[2] = {0, 0};
        auto start = Clock::now();
        const u64 read = ReadAll(vqa);
        times[0] = Seconds(start);
        CFileVqa8 file;
        start = Clock::now();
        const bool ok = read > 0 && file.Open(vqa.c_str(), OPEN_EXISTING) &&
                        CVqaToExcel().Run(1, 1, "BENCH", file, xlsx, 10);
        times[1] = Seconds(start);
        const bool sent = ::write(pipefd[1], times, sizeof(times)) == static_cast<ssize_t>(sizeof(times));
        ::_exit(ok && sent ? 0 : 1);
    }
    ::close(pipefd[1]);
    double times[2] = {0, 0};
    const bool got = ::read(pipefd[0], times, sizeof(times)) == static_cast<ssize_t>(sizeof(times));
    ::close(pipefd[0]);
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got) return false;
    struct stat st {};
    ::stat(xlsx.c_str(), &st);
    *run = {times[0], times[1], usage.ru_maxrss, static_cast<long long>(st.st_size)};
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const u64 records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (!CCrc32Dll::Instance().Load()) {
        std::fprintf(stderr, "the CRC-32 library is missing beside the program\n");
        return 1;
    }
    const std::string dir = BenchDir();
    AppPaths::SetStateFolder(dir + "/zor-excel-bench-state");
    const std::string vqa = dir + "/zor-excel-bench.vqa";
    const std::string xlsx = dir + "/zor-excel-bench.xlsx";
    if (!MakeFile(vqa, records)) {
        std::fprintf(stderr, "cannot write %s\n", vqa.c_str());
        return 1;
    }
    std::printf("%llu data records (%llu bytes with the log records), %d runs\n",
                static_cast<unsigned long long>(records), static_cast<unsigned long long>(ReadAll(vqa) * 59), runs);
    std::vector<SRun> all;
    for (int i = 0; i < runs; ++i) {
        SRun run;
        // An export never replaces a workbook: each run's goes first.
        std::remove(xlsx.c_str());
        if (!RunOnce(vqa, xlsx, &run)) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        all.push_back(run);
        std::printf("run %d: read %.3f s, export %.2f s = %.0f records/s, peak memory %ld KiB, workbook %lld bytes\n",
                    i + 1, run.readSeconds, run.exportSeconds, static_cast<double>(records) / run.exportSeconds,
                    run.peakKb, run.workbookBytes);
        std::fflush(stdout);
    }
    auto spread = [&](auto field, const char* what, const char* unit) {
        std::vector<double> v;
        for (const SRun& r : all) v.push_back(field(r));
        std::sort(v.begin(), v.end());
        std::printf("%s: min %.3f, median %.3f, max %.3f %s\n", what, v.front(), v[v.size() / 2], v.back(), unit);
    };
    spread([](const SRun& r) { return r.readSeconds; }, "read", "s");
    spread([](const SRun& r) { return r.exportSeconds; }, "export", "s");
    spread([&](const SRun& r) { return static_cast<double>(records) / r.exportSeconds; }, "export", "records/s");
    spread([](const SRun& r) { return static_cast<double>(r.peakKb) / 1024.0; }, "peak memory", "MiB");
    std::remove(vqa.c_str());
    std::remove(xlsx.c_str());
    return 0;
}

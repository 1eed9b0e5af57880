// Database mode, measured in one run:
//  1. rows a second into a database file through the database manager (the
//     row of a 59-byte record, each in its own transaction);
//  2. a line's 5 ms tick with database mode off and on: one unit whose eight
//     channels all take a sample and write a record at every tick (1600
//     records a second, each with its row, the unit's status saved after
//     each), under an engine lock; how long each tick holds the lock and how
//     late each tick starts.
//   db_bench [seconds per mode, default 10]   files in $ZOR_BENCH_DIR or /tmp
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Channel.h"
#include "engine/ChannelDataRecorder.h"
#include "engine/IUnitCommandLink.h"
#include "engine/UnitCtrl.h"
#include "engine/UnitReplyParser.h"
#include "records/ADBMgr.h"
#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/StepList.h"

namespace {

using Steady = std::chrono::steady_clock;

// Accepts every command and sends nothing, so the channels can run their step logic with no
// hardware on the line.
class CNullLink : public IUnitCommandLink {
public:
    bool SendStepCommand(int, int, u8, u16, u16) override { return true; }
    bool SendStop(int, int) override { return true; }
};

struct SStats {
    double mean = 0, p50 = 0, p99 = 0, max = 0;
};

// Microseconds.
SStats Summarise(std::vector<double> v)
{
    SStats s;
    // With no samples the zeros from SStats are returned, since back() and the indexing below need
    // at least one value.
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    s.mean = sum / double(v.size());
    s.p50 = v[v.size() / 2];
    // Integer division picks the rank: 2000 sorted ticks give index 1980, which leaves 19 larger
    // values above it.
    s.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    s.max = v.back();
    return s;
}

// Widens byte by byte without decoding, so the text must be plain ASCII; a folder name with other
// characters would come out wrong.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Opening the file and adding the index entry for "1_1_1" come before the clock starts, and
// closing comes after it stops, so the rate covers the row inserts alone, plus the small cost of
// timing each one.
void InsertRows(const std::string& folder, int count)
{
    const std::wstring db = Wide(folder + "/rows.vqb");
    CADBMgr& mgr = CADBMgr::Instance();
    mgr.OpenDB(db);
    mgr.InsertIndexData(db, "1_1_1", 1, 1, 1, "", "", 1700000000);
    std::vector<double> each;
    // Room is taken up front so that no reallocation falls inside the timed loop.
    each.reserve(size_t(count));
    st_VqaData r{};
    r.nVoltage = 37012;
    r.nCurrent = 25000;
    const auto begin = Steady::now();
    for (int i = 0; i < count; ++i) {
        r.nRecordIndex = u32(i + 1);
        r.nStepTime = u32(i);
        const auto t0 = Steady::now();
        mgr.InsertRecToDataTable(db, "1_1_1", 1, 1, &r, u32(i), 10, 100);
        each.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count());
    }
    const double seconds = std::chrono::duration<double>(Steady::now() - begin).count();
    mgr.CloseDB(db);
    const SStats s = Summarise(each);
    std::printf("rows into one file: %d rows in %.2f s = %.0f rows/s; per row mean %.1f us, p50 %.1f, p99 %.1f, "
                "max %.0f us\n",
                count, seconds, count / seconds, s.mean, s.p50, s.p99, s.max);
}

CStepList LongCharge()
{
    st_Step s;
    s.nStepNo = 1;
    s.nType = 1;
    s.nCurrent = 5000, s.bCurrentOn = 1;
    s.nTime = 1000000, s.bTimeOn = 1;
    st_Step end;
    end.nStepNo = 2;
    end.nType = 6;
    CStepList steps;
    steps.Add(s);
    steps.Add(end);
    return steps;
}

// A 54-byte sample reply (firmware 6.8) with every channel at 4.0 V, 500 mA.
std::vector<u8> SampleReply()
{
    // Four leading bytes, eight blocks of six bytes at 4 to 51, the check byte at 52 and the end
    // byte at 53. Each word goes low byte first: 8064 is 0x1F80, stored as 80 1F. The third word
    // of a block repeats the first.
    std::vector<u8> b(54, 0);
    b[0] = 0xFF;
    b[2] = 0xFF;
    for (size_t k = 0; k < 8; ++k) {
        const size_t at = 4 + 6 * k;
        b[at] = u8(8064), b[at + 1] = u8(8064 >> 8);
        b[at + 2] = u8(12902), b[at + 3] = u8(12902 >> 8);
        b[at + 4] = b[at], b[at + 5] = b[at + 1];
    }
    u8 x = 0;
    // The XOR leaves out byte 0 and the last two bytes. The eight equal blocks cancel in pairs, so
    // here the result is 0xFF, from byte 2 alone.
    for (size_t i = 1; i <= 51; ++i) x ^= b[i];
    b[52] = x;
    b[53] = 0x5A;
    return b;
}

// Each mode gets its own folder and its own ini file, written and closed before the recorder and
// the unit are made, so the two runs share no data files.
void RunLine(const std::string& folder, bool database, int seconds)
{
    const std::string app = folder + (database ? "/on" : "/off");
    std::filesystem::create_directories(app);
    AppPaths::SetAppFolder(app);
    std::FILE* ini = std::fopen((app + "/ZorControl.ini").c_str(), "wb");
    std::fprintf(ini, "[SYSTEM]\r\nACCESSDBMODE_SETTING=%d\r\n", database ? 1 : 0);
    std::fclose(ini);

    st_UnitQueryInfo info;
    info.byAddress = 0;
    info.nCurRange = 1000;
    info.nVoltRange = 5;
    info.byLayout = 15;
    info.byVersion = 0x68;
    // The unit is given a pointer to this clock, so the loop moves line time by changing it. The
    // clock, the recorder and the link are declared before the unit and so outlive it.
    u64 now = 1700000000;
    CChannelDataRecorder recorder;
    CNullLink link;
    CUnitCtrl unit(1, info, app, &now);
    unit.SetRecorder(&recorder);
    st_Record record;
    record.bTimeOn = 1, record.nTime = 1;
    const std::wstring db = Wide(app + "/line.vqb");
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) {
        CChannel& chl = *unit.GetChannel(k);
        chl.Clone(LongCharge(), st_Protect(), record, st_Start());
        chl.Start(app, app + "/chl" + std::to_string(k) + ".vqa", "2024.03.05 10:00:00", db, "0");
        unit.ChannelCanStartup(link, 0, k);
        // The null link brings no answer back, so the acknowledgement of the start command is
        // delivered by hand.
        unit.OnStepAck(k);
    }
    const std::vector<u8> reply = SampleReply();
    std::mutex engineLock;
    std::vector<double> hold, late;
    // 200 ticks of 5 ms make a second, so the default 10 seconds give 2000 ticks.
    const int ticks = seconds * 200;
    hold.reserve(size_t(ticks));
    late.reserve(size_t(ticks));
    auto deadline = Steady::now();
    for (int i = 0; i < ticks; ++i) {
        // The deadline moves on from the previous deadline, not from the wake-up, so delays don't
        // shift the schedule. After a tick that takes 12 ms from its deadline, the next starts at
        // least 7 ms late and the one after catches up.
        deadline += std::chrono::milliseconds(5);
        std::this_thread::sleep_until(deadline);
        const auto woke = Steady::now();
        late.push_back(std::chrono::duration<double, std::micro>(woke - deadline).count());
        // No other thread takes this mutex, so the hold time shows the work of a tick without any
        // waiting for the lock.
        std::lock_guard<std::mutex> guard(engineLock);
        // One second of line time a tick: every channel's record falls due.
        ++now;
        st_UnitSample sample;
        CUnitReplyParser::JudgeSample(reply.data(), u32(reply.size()), 0, 0x68, &sample);
        unit.UpdateSample(sample);
        for (int k = 0; k < CUnitCtrl::kChannels; ++k) unit.ChannelNextStep(link, 0, k);
        unit.OnTick(true);
        // Read while the guard is still in force, so the figure runs from the wake-up to the end
        // of the unit's work.
        hold.push_back(std::chrono::duration<double, std::micro>(Steady::now() - woke).count());
    }
    long records = 0;
    // The index is taken to stand one ahead of the records written: 2001 counts as 2000.
    for (int k = 0; k < CUnitCtrl::kChannels; ++k) records += long(unit.GetChannel(k)->GetRecordIndex()) - 1;
    const SStats h = Summarise(hold);
    const SStats l = Summarise(late);
    std::printf("database mode %-3s: %d ticks, %.0f records/s; engine lock held per tick mean %.0f us, p50 %.0f, "
                "p99 %.0f, max %.0f us; tick lateness mean %.0f us, p50 %.0f, p99 %.0f, max %.0f us\n",
                database ? "on" : "off", ticks, double(records) / seconds, h.mean, h.p50, h.p99, h.max, l.mean,
                l.p50, l.p99, l.max);
}

} // namespace

int main(int argc, char** argv)
{
    // Text that is not a number gives 0 from atoi and is raised to 1 second, which keeps the tick
    // count above zero.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (!CCrc32Dll::Instance().Load()) {
        std::fprintf(stderr, "CRC32.so not found beside the program\n");
        return 1;
    }
    const char* base = std::getenv("ZOR_BENCH_DIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zor_db_bench_XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = pattern;
    AppPaths::SetStateFolder(folder + "/state");
    InsertRows(folder, 20000);
    RunLine(folder, false, seconds);
    RunLine(folder, true, seconds);
    std::filesystem::remove_all(folder);
    return 0;
}

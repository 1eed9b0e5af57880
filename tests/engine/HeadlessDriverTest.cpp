// The headless driver as a process of its own: the lines of its settings
// searched, a line without units closed by the driver, and the whole station
// killed at random moments: it runs a cycling program on four channels of two
// simulated units and is killed with SIGKILL again and again; every new driver
// on the same folder resumes the running channels by itself, also when a
// unit's first query reply is lost, and the data files keep every record
// written before each kill, none twice; in database mode the database file
// too.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "records/AppPaths.h"
#include "records/Crc32Dll.h"
#include "records/EventCode.h"
#include "records/EventLog.h"
#include "records/StepFile.h"
#include "records/StepJobFile.h"
#include "records/UnitFile.h"
#include "records/UnitStatusFile.h"
#include "records/ZorStep.h"
#include "tests/records/VqaTestFiles.h"
#include "tests/support/DbQuery.h"
#include "tests/support/TempDir.h"
#include "tools/unitsim/UnitSimulator.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr u32 kRecTime = 2; // seconds between records
constexpr int kKills = 12;

// One run of zor_headless with its stdout read line by line.
class CDriverProcess {
public:
    ~CDriverProcess()
    {
        if (m_pid > 0) Kill();
    }

    // The driver to run: the build's own unless a test gave it a folder of
    // its own (its crash report is written beside it).
    void UseProgram(const std::string& program) { m_program = program; }

    bool Start(const std::vector<std::string>& args)
    {
        const std::string& program = m_program;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            m_pid = 0;
            return false;
        }
        m_lines.clear();
        m_reader = std::thread([this, fd = fds[0]] { ReadLines(fd); });
        return true;
    }

    // Waits for a line of stdout that begins with `prefix`.
    bool WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout = 30s)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, timeout, [&] {
            for (const auto& line : m_lines)
                if (line.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }

    void Kill() { End(SIGKILL); }
    // Sends `signal` and waits for the end; the exit code, or minus the
    // signal that ended it.
    int Signal(int signal) { return End(signal); }
    // The orderly end; its exit status.
    int Terminate() { return End(SIGTERM); }

    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lines;
    }

private:
    int End(int signal)
    {
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        if (m_reader.joinable()) m_reader.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    void ReadLines(int fd)
    {
        std::string pending;
        char buffer[256];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof(buffer));
            if (got <= 0) break;
            pending.append(buffer, size_t(got));
            for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                std::lock_guard<std::mutex> guard(m_lock);
                m_lines.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                m_changed.notify_all();
            }
        }
        ::close(fd);
    }

    std::string m_program = AppPaths::ProgramFolder() + "/zor_headless";
    pid_t m_pid = 0;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

struct SRunningChannel {
    u8 address;
    int chl;
    std::string dataPath;
};

// Charge to 4.0 V, discharge to 3.7 V, again and again; a record every
// kRecTime seconds.
st_StepJob CyclingJob()
{
    st_StepJob job;
    job.nStartStep = 1;
    job.nStepCount = 4;
    st_StepItem& charge = job.Steps[0];
    charge.nType = ZorStep::stChargeCurrent;
    charge.dValue = 500;
    charge.bCurSet = 1;
    charge.dVoltage = 4.0;
    charge.bVolSet = 1;
    st_StepItem& discharge = job.Steps[1];
    discharge.nType = ZorStep::stDischargeCurrent;
    discharge.dValue = 500;
    discharge.bCurSet = 1;
    discharge.dVoltage = 3.7;
    discharge.bVolSet = 1;
    st_StepItem& cycle = job.Steps[2];
    cycle.nType = ZorStep::stCycle;
    cycle.SetValueU32(1);
    cycle.bCycleStartSet = 1;
    cycle.nTime = 10000;
    cycle.bCycleCountSet = 1;
    job.Steps[3].nType = ZorStep::stEnd;
    job.bRecTimeOn = 1;
    job.nRecTime = kRecTime;
    return job;
}

// Whether a record of CyclingJob's program ends its step: the charge ends at
// its voltage, the discharge at its own (the end conditions come before the
// record conditions, so no other record reaches them).
bool EndsItsStep(const st_VqaData& r)
{
    const st_StepJob job = CyclingJob();
    const i32 volts = i32{r.nVoltage};
    if (r.byStep == 1) return volts >= i32(job.Steps[0].dVoltage * 10000);
    if (r.byStep == 2) return volts <= i32(job.Steps[1].dVoltage * 10000);
    return false;
}

// The whole records of a data file as they stand: its bytes up to the last
// whole record.
std::string WholeRecords(const std::string& path)
{
    std::string bytes = ReadWholeFile(path);
    CFileVqa8 file;
    if (!file.Open(path.c_str(), OPEN_EXISTING) || file.ReadHead() <= 0) return std::string();
    const u64 offset = file.GetDataOffset();
    if (bytes.size() < offset) return std::string();
    bytes.resize(offset + (bytes.size() - offset) / sizeof(st_VqaData) * sizeof(st_VqaData));
    return bytes;
}

bool IsChannelCommand(const unitsim::SReceivedFrame& frame)
{
    return frame.command != unitsim::kCmdQuery && frame.command != unitsim::kCmdSample &&
           frame.command != unitsim::kCmdDetailVersion && frame.command != unitsim::kCmdStopAll;
}

TEST(HeadlessDriverTest, SearchesBothLinesAndClosesTheOneWithoutUnits)
{
    unitsim::CUnitSimulator units, empty;
    units.AddUnit(unitsim::SUnitConfig::ForFirmware(0, 0x66));
    units.AddUnit(unitsim::SUnitConfig::ForFirmware(3, 0x68));
    units.AddUnit(unitsim::SUnitConfig::ForFirmware(7, 4097));
    // The line's pace is the engine tests' subject; a loaded machine may
    // delay ticks here.
    for (auto* sim : {&units, &empty}) sim->SetStationTiming(unitsim::SStationTiming{.tick = unitsim::SimTime{0}});
    std::string error;
    ASSERT_TRUE(units.Start(&error)) << error;
    ASSERT_TRUE(empty.Start(&error)) << error;
    TempDir dir;
    WriteWholeFile(dir / "ZorControl.ini", "[PORTS]\r\nCOM8=" + units.SlavePath() + "\r\nCOM9=" + empty.SlavePath() +
                                              "\r\n[DEVICE]\r\nCOM8=7\r\nCOM9=7\r\n");

    CDriverProcess driver;
    ASSERT_TRUE(driver.Start({"--app", dir.Path(), "--state", dir / "state", "--mapped-only"}));
    ASSERT_TRUE(driver.WaitForLine("restored COM8 3")) << ::testing::PrintToString(driver.Lines());
    ASSERT_TRUE(driver.WaitForLine("closed COM9"));
    // The close is asked before the status text is shown, and the driver
    // reports each when it has handled it: the text may follow the close.
    EXPECT_TRUE(driver.WaitForLine("status COM8联接有3个测试仪单元!"));
    EXPECT_TRUE(driver.WaitForLine("status COM9没有搜索到测试仪单元!"));
    for (const char* line : {"_COM8", "_COM9"})
        for (const char* sub : {"data", "sys/status", "sys/steps", "sys/name", "sys/finish", "sys/bak"})
            EXPECT_TRUE(std::filesystem::is_directory(dir / line + "/" + sub)) << line << "/" << sub;
    // The simulator reads the close's stop on its own thread: wait for it to arrive.
    EXPECT_TRUE(empty.WaitUntil([&] { return empty.ReceivedFrames().back().command == unitsim::kCmdStopAll; }, 10s));
    // The search's end is in the event log after the recovery.
    std::string events;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "Log"))
        if (entry.path().filename().string().rfind("RQ5_Log_", 0) == 0) events += ReadWholeFile(entry.path());
    EXPECT_NE(std::string::npos, events.find("00000010  COM8查找联机测试仪")) << events;

    EXPECT_EQ(0, driver.Terminate());
    EXPECT_TRUE(driver.WaitForLine("stopped", 0s));
    EXPECT_EQ("", units.ViolationReport());
}

// Runs a program (found on the PATH) and returns what it wrote on stdout.
std::string RunProgram(const std::vector<std::string>& args)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while (rc == 0 && (n = ::read(fds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    if (rc != 0) return std::string("cannot run ") + args[0];
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

// A unit at address 0 (firmware 6.8) with a 20 mAh battery: a charge or a
// discharge ends within seconds at the simulator's tenfold pace.
unitsim::SUnitConfig SmallBatteryUnit()
{
    unitsim::SUnitConfig unit = unitsim::SUnitConfig::ForFirmware(0, 0x68);
    unit.battery.capacityMah = 20;
    return unit;
}

// The line COM7 of `unit` alone, simulated at ten times the pace, mapped in
// the settings of the application folder dir/app with `system` (one
// "KEY=VALUE" line) in [SYSTEM].
bool StartLineOfOneUnit(unitsim::CUnitSimulator& sim, const unitsim::SUnitConfig& unit, const TempDir& dir,
                        const std::string& system)
{
    sim.AddUnit(unit);
    sim.SetTimeScale(10);
    sim.SetStationTiming(unitsim::SStationTiming{.tick = unitsim::SimTime{0}});
    std::string error;
    if (!sim.Start(&error)) {
        ADD_FAILURE() << error;
        return false;
    }
    std::filesystem::create_directories(dir / "app");
    WriteWholeFile(dir / "app/ZorControl.ini", "[SYSTEM]\r\n" + system + "\r\n[PORTS]\r\nCOM7=" + sim.SlavePath() +
                                                   "\r\n[DEVICE]\r\nCOM7=1\r\n");
    return true;
}

// A test on the unit simulator in database mode: charge to 4.0 V, discharge
// to 3.3 V, End. The file it leaves is read by the sqlite3 shell, as any
// SQLite tool would read it.
TEST(HeadlessDriverTest, DatabaseModeLeavesAFileTheSqliteShellReadsWithEveryRecordAndTheStepCaptures)
{
    unitsim::CUnitSimulator sim;
    unitsim::SUnitConfig unit = SmallBatteryUnit();
    unit.battery.stateOfCharge = 0.1;
    unit.battery.ocvCurve = {{0.0, 3.0}, {1.0, 4.2}};
    TempDir dir;
    ASSERT_TRUE(StartLineOfOneUnit(sim, unit, dir, "ACCESSDBMODE_SETTING=1"));
    st_StepJob job = CyclingJob();
    job.nStepCount = 3;
    job.Steps[1].dVoltage = 3.3;
    job.Steps[2] = st_StepItem();
    job.Steps[2].nType = ZorStep::stEnd;
    ASSERT_TRUE(CStepJobFile::Save(dir / "down.job", job));
    const std::string db = dir / "app/run.vqb";

    CDriverProcess driver;
    ASSERT_TRUE(driver.Start({"--app", dir / "app", "--state", dir / "state", "--mapped-only", "--job",
                              dir / "down.job", "--db", db, "--start", "COM7:0:0x01"}));
    ASSERT_TRUE(driver.WaitForLine("started COM7 0 1")) << ::testing::PrintToString(driver.Lines());
    std::string data;
    auto finished = [&] {
        if (data.empty()) {
            const std::string name = ReadWholeFile(dir / "app/_COM7/sys/name/01.nam");
            if (name.size() < CUnitFile::kNameFileSize) return false;
            st_ChlDataFileName entry;
            std::memcpy(static_cast<void*>(&entry), name.data(), sizeof(entry));
            data = entry.GetFileName();
        }
        for (const st_VqaData& r : VqaTest::ReadAll(data))
            if (r.byKind == Vqa::kLogRecord && r.nStepTime == evFinish) return true;
        return false;
    };
    ASSERT_TRUE(sim.WaitUntil(finished, 120s));
    EXPECT_EQ(0, driver.Terminate());

    std::string expected;
    for (const st_VqaData& r : VqaTest::ReadAll(data)) {
        char line[128];
        std::snprintf(line, sizeof(line), "%u|%u|%u|%.1f|%lld|%u\n", unsigned{r.byKind}, u32{r.nRecordIndex},
                      u32{r.nStepTime}, double(i32{r.nVoltage}) / 10.0, static_cast<long long>(i64{r.nTime}),
                      u32{r.nCrc});
        expected += line;
    }
    EXPECT_EQ("ok\n", RunProgram({"sqlite3", "-batch", db, "pragma integrity_check"}));
    EXPECT_EQ(expected, RunProgram({"sqlite3", "-batch", db,
                                    "select F_Kind, F_Index, F_StepTime, printf('%.1f', F_Voltage), F_AbsTime, F_Crc "
                                    "from \"7_1_1\" order by F_ID"}));
    // The charge and the discharge both pass 3.6 V and 3.4 V; the discharge
    // reaches 3.4 V later than 3.6 V.
    EXPECT_EQ("1|1|1|1\n2|1|1|1\n",
              RunProgram({"sqlite3", "-batch", db,
                          "select F_StepCount, F_Time36 > 0 and F_Cap36 > 0, F_Time34 > 0 and F_Cap34 > 0, "
                          "F_EndVolt > 0 and F_Time > 0 from HV_StaticFile order by F_ID"}));
    EXPECT_EQ("1\n", RunProgram({"sqlite3", "-batch", db,
                                 "select F_Time34 > F_Time36 from HV_StaticFile where F_StepCount = 2"}));
    EXPECT_EQ("7|1|1|1\n", RunProgram({"sqlite3", "-batch", db,
                                       "select F_DevName, F_UnitName, F_ChannelNo, F_EndDateTime is not null "
                                       "from HV_IndexFile"}));
}

// Each start is reported as it came out: a unit that cannot take the program
// refuses it, and the driver says so and ends with a non-zero status.
TEST(HeadlessDriverTest, EachStartIsReportedAsItCameOutAndARefusalEndsTheRunNonZero)
{
    unitsim::CUnitSimulator sim;
    sim.AddUnit(unitsim::SUnitConfig::ForFirmware(0, 0x68));
    // Firmware 103 has no CC-CV step.
    sim.AddUnit(unitsim::SUnitConfig::ForFirmware(1, 0x67));
    sim.SetStationTiming(unitsim::SStationTiming{.tick = unitsim::SimTime{0}});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    TempDir dir;
    std::filesystem::create_directories(dir / "app");
    WriteWholeFile(dir / "app/ZorControl.ini", "[PORTS]\r\nCOM7=" + sim.SlavePath() + "\r\n[DEVICE]\r\nCOM7=3\r\n");
    st_StepJob job = CyclingJob();
    job.Steps[0].nType = ZorStep::CC_CV_CHG;
    ASSERT_TRUE(CStepJobFile::Save(dir / "cccv.job", job));
    const std::vector<std::string> common{"--app", dir / "app", "--state", dir / "state", "--mapped-only", "--job",
                                          dir / "cccv.job"};
    const struct {
        const char* name;
        std::vector<std::string> starts;
        std::vector<std::string> expected;
        int status;
    } cases[] = {
        {"taken", {"COM7:0:0x03"}, {"started COM7 0 3"}, 0},
        {"refused by the unit's firmware", {"COM7:1:0x01"}, {"start-failed COM7 1 1"}, 1},
        {"no such unit", {"COM7:2:0x01"}, {"start-failed COM7 2 1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = common;
        for (const std::string& start : c.starts) {
            args.push_back("--start");
            args.push_back(start);
        }
        CDriverProcess driver;
        ASSERT_TRUE(driver.Start(args));
        ASSERT_TRUE(driver.WaitForLine("restored COM7 2")) << ::testing::PrintToString(driver.Lines());
        for (const std::string& line : c.expected)
            EXPECT_TRUE(driver.WaitForLine(line, 10s)) << ::testing::PrintToString(driver.Lines());
        EXPECT_EQ(c.status, driver.Terminate());
        for (const std::string& line : driver.Lines()) {
            if (line.rfind("started", 0) == 0 || line.rfind("start-failed", 0) == 0) {
                EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), line), c.expected.end()) << line;
            }
        }
    }
}

// A file-size limit on the station (a quota, RLIMIT_FSIZE): the write past it
// fails like a full disk, and the station goes on and closes in order.
TEST(HeadlessDriverTest, AFileSizeLimitFailsTheWriteInsteadOfEndingTheStation)
{
    unitsim::CUnitSimulator sim;
    TempDir dir;
    ASSERT_TRUE(StartLineOfOneUnit(sim, SmallBatteryUnit(), dir, "ENABLEBAKFILE_SETTING=1"));
    st_StepJob job = CyclingJob();
    job.nRecTime = 1;
    ASSERT_TRUE(CStepJobFile::Save(dir / "cycle.job", job));

    // The child inherits the limit and the default action of SIGXFSZ (which
    // ends a process); the test itself writes no file while the limit holds.
    constexpr rlim_t kLimit = 7 * 1024;
    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    struct sigaction defaultAction {}, savedAction{};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(SIGXFSZ, &defaultAction, &savedAction);
    rlimit limited = saved;
    limited.rlim_cur = kLimit;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limited));
    CDriverProcess driver;
    const bool started = driver.Start({"--app", dir / "app", "--state", dir / "state", "--mapped-only", "--job",
                                       dir / "cycle.job", "--start", "COM7:0:0xFF"});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &savedAction, nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(driver.WaitForLine("started COM7 0")) << ::testing::PrintToString(driver.Lines());

    // Some file of the station reaches the limit: every further write to it fails.
    auto atLimit = [&] {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir / "app", ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && it->file_size(ec) + 256 >= kLimit) return true;
        return false;
    };
    ASSERT_TRUE(sim.WaitUntil(atLimit, 60s));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(0, driver.Terminate());
    EXPECT_TRUE(driver.WaitForLine("stopped", 0s));
}

class HeadlessCrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        unitsim::SUnitConfig older = unitsim::SUnitConfig::ForFirmware(0, 0x68);
        unitsim::SUnitConfig newer = unitsim::SUnitConfig::ForFirmware(3, 4097);
        for (auto* unit : {&older, &newer}) {
            unit->battery.capacityMah = 20;
            sim.AddUnit(*unit);
        }
        // Minutes of battery in seconds of the test; the station's own pace
        // is not checked (a killed station leaves its last request behind).
        sim.SetTimeScale(10);
        sim.SetStationTiming(unitsim::SStationTiming{.tick = unitsim::SimTime{0}});
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        std::filesystem::create_directories(m_dir / "app");
        WriteSettings("");
        ASSERT_TRUE(CStepJobFile::Save(m_dir / "cycle.job", CyclingJob()));
    }

    // The settings of the driver's folder, `system` added to [SYSTEM].
    void WriteSettings(const std::string& system)
    {
        WriteWholeFile(m_dir / "app/ZorControl.ini", "[SYSTEM]\r\nENABLEBAKFILE_SETTING=1\r\nCHECKDATA=1\r\n" +
                                                         system + "[PORTS]\r\nCOM7=" + sim.SlavePath() +
                                                         "\r\n[DEVICE]\r\nCOM7=3\r\n");
    }
    void UseDatabaseMode() { WriteSettings("ACCESSDBMODE_SETTING=1\r\n"); }

    std::vector<std::string> DriverArgs() const
    {
        return {"--app", m_dir / "app", "--state", m_dir / "state", "--mapped-only"};
    }

    std::string DataPath(u8 address, int chl) const
    {
        char name[16];
        std::snprintf(name, sizeof(name), "%02d.nam", address + 1);
        const std::string bytes = ReadWholeFile(m_dir / "app/_COM7/sys/name/" + name);
        if (bytes.size() < CUnitFile::kNameFileSize) return std::string();
        st_ChlDataFileName entry;
        std::memcpy(static_cast<void*>(&entry), bytes.data() + chl * sizeof(entry), sizeof(entry));
        return entry.GetFileName();
    }

    // The first channel command each running channel got from frame `from`
    // on, once every one got one.
    bool WaitForResends(size_t from, std::vector<u8>& commands)
    {
        auto firstCommands = [&] {
            commands.assign(m_channels.size(), 0);
            const auto frames = sim.ReceivedFrames();
            for (size_t i = from; i < frames.size(); ++i) {
                if (!IsChannelCommand(frames[i]) || frames[i].bytes.size() < 5) continue;
                for (size_t c = 0; c < m_channels.size(); ++c)
                    if (!commands[c] && frames[i].address == m_channels[c].address &&
                        frames[i].bytes[4] == (1u << m_channels[c].chl))
                        commands[c] = frames[i].command;
            }
            return std::all_of(commands.begin(), commands.end(), [](u8 c) { return c != 0; });
        };
        return sim.WaitUntil(firstCommands, 30s);
    }

    // Starts four channels, kills the driver again and again, checks the
    // data files (and, in database mode, the database after every kill).
    void RunKills(bool database);
    // Starts one channel more on each unit in every round and kills the
    // driver 0 to 50 ms after it began the starts.
    void RunStartKills(bool database);

    // The channel's data table against its data file: integrity, the file's
    // records in order, none twice; `oneMore` allows the row of one record
    // the file did not get.
    void ExpectDatabaseHoldsTheFile(const std::string& db, const SRunningChannel& c, bool oneMore,
                                    const std::string& when)
    {
        SCOPED_TRACE(when + " " + c.dataPath);
        EXPECT_EQ("ok", DbValue(db, "pragma integrity_check"));
        char table[32];
        std::snprintf(table, sizeof(table), "\"7_%d_%d\"", c.address + 1, c.chl + 1);
        const DbRows rows =
            DbQuery(db, std::string("select F_Kind, F_Index, F_StepTime, F_AbsTime, F_Crc from ") + table + " order by F_ID");
        DbRows file;
        for (const st_VqaData& r : VqaTest::ReadAll(c.dataPath))
            file.push_back({std::to_string(r.byKind), std::to_string(u32{r.nRecordIndex}),
                            std::to_string(u32{r.nStepTime}), std::to_string(i64{r.nTime}),
                            std::to_string(u32{r.nCrc})});
        ASSERT_FALSE(file.empty());
        ASSERT_GE(rows.size(), file.size()) << "rows missing";
        EXPECT_LE(rows.size(), file.size() + (oneMore ? 1 : 0)) << "rows the file lacks";
        EXPECT_EQ(file, DbRows(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(file.size())));
        // Two restarts within a second may write two equal resume records;
        // a record's row is never written twice.
        if (rows.size() > file.size()) {
            EXPECT_NE(file.back(), rows.back()) << "a row twice";
        }
    }

    TempDir m_dir;
    unitsim::CUnitSimulator sim;
    std::vector<SRunningChannel> m_channels;
};

// The fault the restart after kill `kill` meets in its search, if any.
std::optional<unitsim::SFault> LostQueryReplyAt(int kill)
{
    struct SCase {
        int kill;
        unitsim::EFaultKind kind;
        int address;
    };
    constexpr SCase kCases[] = {{3, unitsim::EFaultKind::DropReply, 0},
                                {5, unitsim::EFaultKind::CorruptCheck, 3},
                                {9, unitsim::EFaultKind::DropReply, 3}};
    for (const SCase& c : kCases) {
        if (c.kill != kill) continue;
        unitsim::SFault fault(c.kind);
        fault.address = c.address;
        fault.command = unitsim::kCmdQuery;
        return fault;
    }
    return std::nullopt;
}

void HeadlessCrashTest::RunKills(bool database)
{
    const std::string db = m_dir / "app/run.vqb";
    if (database) UseDatabaseMode();
    CDriverProcess driver;
    std::vector<std::string> args = DriverArgs();
    for (const char* start : {"COM7:0:0x03", "COM7:3:0x05"}) {
        args.push_back("--job");
        args.push_back(m_dir / "cycle.job");
        if (database) {
            args.push_back("--db");
            args.push_back(db);
        }
        args.push_back("--start");
        args.push_back(start);
    }
    ASSERT_TRUE(driver.Start(args));
    ASSERT_TRUE(driver.WaitForLine("started COM7 0 3")) << ::testing::PrintToString(driver.Lines());
    ASSERT_TRUE(driver.WaitForLine("started COM7 3 5"));
    EXPECT_TRUE(driver.WaitForLine("status COM7联接有2个测试仪单元!", 0s));
    for (auto [address, chl] : {std::pair<u8, int>{0, 0}, {0, 1}, {3, 0}, {3, 2}})
        m_channels.push_back({address, chl, DataPath(address, chl)});
    for (const auto& c : m_channels) ASSERT_FALSE(c.dataPath.empty());
    std::vector<u8> commands;
    ASSERT_TRUE(WaitForResends(0, commands));

    // Every third kill hits a driver just started, maybe in its search or
    // its recovery, every third one just after a record; the others a driver
    // at a random moment of its run.
    auto isEarly = [](int kill) { return kill % 3 == 2; };
    auto isJustAfterRecord = [](int kill) { return kill % 3 == 1; };
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMs(50, 2500);
    int earlyKills = 0;
    // What each kill left in the data files, checked at the next resume.
    std::vector<std::vector<std::string>> killedAt;
    for (int kill = 0; kill < kKills; ++kill) {
        const int delay = delayMs(random);
        if (isJustAfterRecord(kill)) {
            // The moment a record has been written and the rest of its work
            // (the unit's status) may not be done yet.
            const std::string& path = m_channels[size_t(kill) % m_channels.size()].dataPath;
            const auto size = std::filesystem::file_size(path);
            const auto deadline = Clock::now() + 10s;
            while (std::filesystem::file_size(path) == size && Clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay / 100));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(isEarly(kill) ? delay / 4 : delay));
        }
        std::vector<std::string> before;
        for (const auto& c : m_channels) before.push_back(WholeRecords(c.dataPath));
        killedAt.push_back(before);
        if (!driver.WaitForLine("restored", 0s)) ++earlyKills;
        driver.Kill();
        if (database)
            for (const auto& c : m_channels) ExpectDatabaseHoldsTheFile(db, c, true, "kill " + std::to_string(kill));

        // Some restarts lose or garble a running unit's first query reply:
        // the unit is asked again and its channels resume all the same.
        if (const auto fault = LostQueryReplyAt(kill)) sim.InjectFault(*fault);
        const size_t from = sim.ReceivedFrames().size();
        ASSERT_TRUE(driver.Start(DriverArgs()));
        if (kill + 1 < kKills && isEarly(kill + 1)) continue;
        ASSERT_TRUE(driver.WaitForLine("restored COM7 2")) << "kill " << kill;
        // The working step's command again, with no stop before it.
        ASSERT_TRUE(WaitForResends(from, commands)) << "kill " << kill;
        for (size_t c = 0; c < m_channels.size(); ++c) {
            EXPECT_TRUE(commands[c] == unitsim::kCmdCCCharge || commands[c] == unitsim::kCmdCCDischarge)
                << "kill " << kill << " channel " << c << " got " << int(commands[c]);
            const std::string after = ReadWholeFile(m_channels[c].dataPath);
            for (const auto& killed : killedAt)
                EXPECT_EQ(killed[c], after.substr(0, killed[c].size())) << "kill " << kill << " channel " << c;
        }
        killedAt.clear();
        for (const auto& frame : sim.ReceivedFrames())
            ASSERT_NE(unitsim::kCmdStopAll, frame.command) << "kill " << kill;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kRecTime));
    EXPECT_EQ(0, driver.Terminate());
    EXPECT_TRUE(driver.WaitForLine("stopped", 0s));
    EXPECT_TRUE(sim.WaitUntil([&] { return sim.ReceivedFrames().back().command == unitsim::kCmdStopAll; }, 10s));

    for (const auto& c : m_channels) {
        SCOPED_TRACE(c.dataPath);
        const auto all = VqaTest::ReadAll(c.dataPath);
        u32 expectedIndex = 1;
        int starts = 0;
        int resumes = 0;
        // The data records, each with whether a resume came right before it.
        std::vector<std::pair<st_VqaData, bool>> data;
        for (const st_VqaData& r : all) {
            if (r.byKind == Vqa::kLogRecord) {
                const u32 code = r.nStepTime;
                starts += code == evStartOk;
                resumes += code == evResume;
                if (code == evResume && !data.empty()) data.back().second = true;
                continue;
            }
            EXPECT_EQ(expectedIndex, u32{r.nRecordIndex}) << "records lost or doubled";
            expectedIndex = r.nRecordIndex + 1;
            data.emplace_back(r, false);
        }
        // The step goes on where its records stopped: the first record after
        // a resume that is not its step's last one (a step ended just before
        // a kill ends again at the same step time; a step may end at the
        // resume's first sample, within the second of the last record).
        for (size_t i = 0; i + 2 < data.size(); ++i) {
            const st_VqaData& last = data[i].first;
            const st_VqaData& next = data[i + 1].first;
            const st_VqaData& after = data[i + 2].first;
            if (!data[i].second || next.byStep != last.byStep || next.nCycle != last.nCycle ||
                after.byStep != next.byStep || after.nCycle != next.nCycle ||
                u32{after.nStepTime} == u32{next.nStepTime} || EndsItsStep(next))
                continue;
            // Its step time goes on past the last record's. Where it lands on
            // the grid depends on when samples come on a loaded machine; the
            // grid rule itself is the record conditions' own test.
            EXPECT_GT(u32{next.nStepTime}, u32{last.nStepTime}) << "record " << u32{next.nRecordIndex};
        }
        if (HasFailure()) {
            std::string dump;
            for (const st_VqaData& r : all)
                dump += r.byKind == Vqa::kLogRecord ? " E" + std::to_string(u32{r.nStepTime})
                                                    : " " + std::to_string(u32{r.nRecordIndex}) + ":" +
                                                          std::to_string(int{r.byStep}) + "/" +
                                                          std::to_string(u32{r.nStepTime}) + "@" +
                                                          std::to_string(i32{r.nVoltage});
            ADD_FAILURE() << "records (index:step/step time@0.1 mV, E event):" << dump;
        }
        EXPECT_EQ(1, starts);
        EXPECT_GE(resumes, kKills - earlyKills);
        EXPECT_LE(resumes, kKills);
        EXPECT_GT(expectedIndex, 5u);
        if (database) ExpectDatabaseHoldsTheFile(db, c, false, "after the last run");
    }
    EXPECT_EQ("", sim.ViolationReport());
}

TEST_F(HeadlessCrashTest, KilledAtRandomMomentsEveryRunningChannelResumesAndNoRecordIsLostOrDoubled)
{
    RunKills(false);
}

// The driver carries the station's crash handler: a fault signal sent while
// channels run leaves a report beside the program, the process still ends
// with the signal, and the next run resumes the channels.
TEST_F(HeadlessCrashTest, SentSigsegvWhileRunningLeavesAReportAndTheNextRunResumes)
{
#ifdef ZOR_SANITIZER_BUILD
    GTEST_SKIP() << "the sanitizer handles the fatal signals in this build";
#endif
    // A driver of this test's own, with the library it loads beside it: every
    // run of the build's driver appends its report to the same file, and a
    // run of this test in another process would write into the middle of it.
    const std::string folder = m_dir / "bin";
    std::filesystem::create_directories(folder);
    for (const char* file : {"zor_headless", CCrc32Dll::kLibraryName})
        std::filesystem::copy_file(AppPaths::ProgramFolder() + "/" + file, folder + "/" + file);
    const std::string report = folder + "/zor_headless.vok";
    ASSERT_FALSE(FileExists(report));
    CDriverProcess driver;
    driver.UseProgram(folder + "/zor_headless");
    std::vector<std::string> args = DriverArgs();
    for (const char* arg : {"--job", "", "--start", "COM7:3:0x05"}) args.push_back(arg);
    args[args.size() - 3] = m_dir / "cycle.job";
    ASSERT_TRUE(driver.Start(args));
    ASSERT_TRUE(driver.WaitForLine("started COM7 3 5")) << ::testing::PrintToString(driver.Lines());
    m_channels = {{3, 0, DataPath(3, 0)}, {3, 2, DataPath(3, 2)}};
    std::vector<u8> commands;
    ASSERT_TRUE(WaitForResends(0, commands));

    EXPECT_EQ(-SIGSEGV, driver.Signal(SIGSEGV));
    const std::string added = ReadWholeFile(report);
    EXPECT_EQ(0u, added.find("****************************Begin****")) << added;
    EXPECT_NE(std::string::npos, added.find("SIGSEGV (sent by process " + std::to_string(getpid()) + ")")) << added;
    EXPECT_NE(std::string::npos, added.find("\r\nCall stack:\r\n")) << added;
    EXPECT_NE(std::string::npos, added.find("############################End####")) << added;

    const size_t from = sim.ReceivedFrames().size();
    ASSERT_TRUE(driver.Start(DriverArgs()));
    ASSERT_TRUE(driver.WaitForLine("restored COM7 2")) << ::testing::PrintToString(driver.Lines());
    ASSERT_TRUE(WaitForResends(from, commands));
    for (u8 command : commands)
        EXPECT_TRUE(command == unitsim::kCmdCCCharge || command == unitsim::kCmdCCDischarge) << int(command);
    EXPECT_EQ(0, driver.Terminate());
}

// Killed 0 to 50 ms after it began a start, the station leaves either a
// start its unit's status holds, which the next run carries on with its
// start record once (in database mode with its index row, data table and a
// statistics row for every step that ran), or no start at all: the unit
// never heard of it, no "启动成功" tells of it, the next run sends nothing
// for it and removes every file it left (data file, backup, step file and
// private copy, name entry; no database row or table). A unit never runs a
// test its status does not know. Each round starts one more channel on each
// unit; the channels of earlier rounds are resumed by every restart. The
// kills of a run fall at different moments of their slot of the 50 ms.
void HeadlessCrashTest::RunStartKills(bool database)
{
    CEventLog::Instance().LoadMessageTable();
    const std::string db = m_dir / "app/run.vqb";
    if (database) UseDatabaseMode();
    const std::string line = m_dir / "app/_COM7";
    auto statusKnows = [&](u8 address, int chl) {
        st_ChlStatus records[CUnitStatusFile::kRecords];
        CUnitStatusFile file;
        if (!file.Load(address, line, "/sys/", records, CUnitStatusFile::kRecords)) return false;
        const st_ChlStatus& r = records[chl];
        return r.nChl == u32(chl) && (r.bStartRequest || r.bRunning) && !DataPath(address, chl).empty();
    };
    auto startRecords = [](const std::string& path) {
        int n = 0;
        if (path.empty() || !FileExists(path)) return n;
        for (const st_VqaData& r : VqaTest::ReadAll(path)) n += r.byKind == Vqa::kLogRecord && r.nStepTime == evStartOk;
        return n;
    };
    auto eventLog = [&] {
        std::string events;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir / "app/Log"))
            if (entry.path().filename().string().rfind("RQ5_Log_", 0) == 0) events += ReadWholeFile(entry.path());
        return events;
    };
    auto startEvents = [&](u8 address, int chl) {
        const std::string text = CEventLog::Instance().MakeMessageText(evStartOk, 7, address + 1, chl + 1);
        const std::string events = eventLog();
        int n = 0;
        for (size_t at = events.find(text); at != std::string::npos; at = events.find(text, at + 1)) ++n;
        return n;
    };
    // The files a start of the channel writes besides its data file.
    auto startFiles = [&](u8 address, int chl) {
        char bak[32];
        std::snprintf(bak, sizeof(bak), "Chl_7_%d_%d.bak", address, chl);
        const std::string step = CStepFile::StepFileName(address, u32(chl));
        return std::vector<std::string>{line + "/sys/bak/" + bak, line + "/sys/steps/" + step,
                                        m_dir / "state/halvik/DEV_COM7/" + step};
    };
    auto tableName = [](u8 address, int chl) {
        return "7_" + std::to_string(address + 1) + "_" + std::to_string(chl + 1);
    };
    // Channel commands for a channel in frames [from, to).
    auto commandsFor = [&](const SRunningChannel& c, size_t from, size_t to) {
        std::vector<u8> commands;
        const auto frames = sim.ReceivedFrames();
        for (size_t i = from; i < std::min(to, frames.size()); ++i)
            if (IsChannelCommand(frames[i]) && frames[i].bytes.size() >= 5 && frames[i].address == c.address &&
                frames[i].bytes[4] == (1u << c.chl))
                commands.push_back(frames[i].command);
        return commands;
    };

    constexpr int kRounds = CUnitStatusFile::kRecords;
    constexpr int kSlotMs = 50 / (kRounds - 1);
    static int s_runs = 0;
    std::mt19937 random(20251202 + s_runs++);
    std::uniform_int_distribution<int> withinSlot(0, kSlotMs);
    int carriedOn = 0;
    int noTrace = 0;
    std::vector<SRunningChannel> known; // started channels the status holds
    CDriverProcess driver;
    // A new run of the driver: the first channel command of each known start.
    auto carryOn = [&](std::vector<u8>& commands) {
        // A station starts again well after it went down: the units' replies
        // to the killed one's last requests are out before the new one opens
        // the line, and do not garble its search.
        sim.WaitUntil([&] { return !sim.HasPendingOutput(); }, 2s);
        const size_t from = sim.ReceivedFrames().size();
        if (!driver.Start(DriverArgs())) return ::testing::AssertionFailure() << "no driver";
        if (!driver.WaitForLine("restored COM7 2"))
            return ::testing::AssertionFailure() << ::testing::PrintToString(driver.Lines());
        m_channels = known;
        if (!known.empty() && !WaitForResends(from, commands)) return ::testing::AssertionFailure() << "no resends";
        return ::testing::AssertionSuccess();
    };
    for (int round = 0; round < kRounds; ++round) {
        const int delayMs = std::min(50, round * kSlotMs + withinSlot(random));
        SCOPED_TRACE("round " + std::to_string(round) + ", killed " + std::to_string(delayMs) + " ms after the start");
        const std::string mask = std::to_string(1u << round);
        std::vector<std::string> args = DriverArgs();
        for (const char* unit : {"0", "3"}) {
            for (const std::string& arg : {std::string("--job"), m_dir / "cycle.job"}) args.push_back(arg);
            if (database) {
                args.push_back("--db");
                args.push_back(db);
            }
            args.push_back("--start");
            args.push_back("COM7:" + std::string(unit) + ":" + mask);
        }
        ASSERT_TRUE(driver.Start(args));
        ASSERT_TRUE(driver.WaitForLine("starting COM7 0")) << ::testing::PrintToString(driver.Lines());
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        driver.Kill();
        const size_t killedAt = sim.ReceivedFrames().size();

        std::vector<SRunningChannel> unknown;
        for (const u8 address : {u8(0), u8(3)}) {
            SRunningChannel c{address, round, DataPath(address, round)};
            const bool knows = statusKnows(address, round);
            const bool toldUnit = !commandsFor(c, 0, killedAt).empty();
            EXPECT_TRUE(knows || !toldUnit) << "unit " << int(address) << " runs a test its status does not know";
            EXPECT_TRUE(knows || startRecords(c.dataPath) == 0)
                << "unit " << int(address) << " start record of a start its status does not know";
            if (knows) {
                known.push_back(c);
                ++carriedOn;
            } else {
                EXPECT_EQ(0, startEvents(address, round)) << "unit " << int(address);
                unknown.push_back(c);
                ++noTrace;
            }
        }

        // The next run carries on every start its status holds (the start
        // sent again or the step resumed), and sends nothing for the others.
        std::vector<u8> commands;
        ASSERT_TRUE(carryOn(commands));
        for (size_t c = 0; c < known.size(); ++c) {
            EXPECT_TRUE(commands[c] == unitsim::kCmdCCCharge || commands[c] == unitsim::kCmdCCDischarge)
                << "unit " << int(known[c].address) << " channel " << known[c].chl << " got " << int(commands[c]);
            EXPECT_EQ(1, startRecords(known[c].dataPath))
                << "unit " << int(known[c].address) << " channel " << known[c].chl;
        }
        // A line without work ticks once a second: the control passes that
        // would send a lost start have run after two.
        std::this_thread::sleep_for(2s);
        for (const auto& c : unknown) {
            SCOPED_TRACE("lost start of unit " + std::to_string(c.address));
            // A kill in the unit's first status save leaves no sound copy:
            // the next run cannot tell whether the start went out and stops
            // the channel, which is all a lost start may be told.
            for (const u8 command : commandsFor(c, 0, SIZE_MAX))
                EXPECT_EQ(unitsim::kCmdStop, command) << "told of a lost start";
            EXPECT_EQ("", DataPath(c.address, c.chl)) << "its name entry";
            if (!c.dataPath.empty()) {
                EXPECT_FALSE(FileExists(c.dataPath)) << c.dataPath;
            }
            for (const std::string& path : startFiles(c.address, c.chl)) EXPECT_FALSE(FileExists(path)) << path;
            if (database && FileExists(db)) {
                EXPECT_EQ("0", DbValue(db, "select count(*) from HV_IndexFile where F_UnitName = " +
                                               std::to_string(c.address + 1) +
                                               " and F_ChannelNo = " + std::to_string(c.chl + 1)));
                EXPECT_EQ("0", DbValue(db, "select count(*) from sqlite_master where name = '" +
                                               tableName(c.address, c.chl) + "'"));
            }
        }
        for (const auto& frame : sim.ReceivedFrames()) ASSERT_NE(unitsim::kCmdStopAll, frame.command);
        driver.Kill();
    }

    // A last run, ended in order: every carried-on test has its start record
    // once, and in database mode its index row once, a row for every record
    // of its data file and a statistics row for every step that ran.
    std::vector<u8> commands;
    ASSERT_TRUE(carryOn(commands));
    std::this_thread::sleep_for(std::chrono::seconds(2 * kRecTime));
    EXPECT_EQ(0, driver.Terminate());
    for (const auto& c : known) {
        SCOPED_TRACE("unit " + std::to_string(c.address) + " channel " + std::to_string(c.chl));
        EXPECT_EQ(1, startRecords(c.dataPath));
        EXPECT_LE(startEvents(c.address, c.chl), 1);
        if (!database) continue;
        EXPECT_EQ("1", DbValue(db, "select count(*) from HV_IndexFile where F_DevName = 7 and F_UnitName = " +
                                       std::to_string(c.address + 1) + " and F_ChannelNo = " + std::to_string(c.chl + 1)));
        ExpectDatabaseHoldsTheFile(db, c, false, "after the last run");
        // The steps that ran, in order, as the data records tell them.
        DbRows steps;
        for (const st_VqaData& r : VqaTest::ReadAll(c.dataPath)) {
            if (r.byKind != Vqa::kDataRecord) continue;
            const std::vector<std::string> step{std::to_string(r.byStep), std::to_string(u32{r.nCycle})};
            if (steps.empty() || steps.back() != step) steps.push_back(step);
        }
        EXPECT_FALSE(steps.empty());
        EXPECT_EQ(steps, DbQuery(db, "select F_StepNo, F_CycleNo from HV_StaticFile where F_DevName = 7 and "
                                     "F_UnitName = " +
                                         std::to_string(c.address + 1) + " and F_ChannelNo = " +
                                         std::to_string(c.chl + 1) + " order by F_ID"));
    }
    RecordProperty("StartsCarriedOn", carriedOn);
    RecordProperty("StartsWithoutTrace", noTrace);
    EXPECT_EQ("", sim.ViolationReport());
}

TEST_F(HeadlessCrashTest, KilledJustAfterAStartTheStartIsCarriedOnOrLeftNoTrace)
{
    RunStartKills(false);
}

TEST_F(HeadlessCrashTest, KilledJustAfterAStartInDatabaseModeTheStartIsCarriedOnWithItsRowsOrLeftNoTrace)
{
    RunStartKills(true);
}

// In database mode each record's row goes in before the record reaches the
// data file: after a kill the database holds every record of the file, in
// order, none twice, and at most the row of the one record the kill kept
// from the file, which the next run drops.
TEST_F(HeadlessCrashTest, KilledInDatabaseModeTheDatabaseStaysSoundAndHoldsEveryRecordOfTheDataFileOnce)
{
    RunKills(true);
}

// Both status copies of a running unit destroyed while the station is down
// (random bytes in each): at the restart the other unit's channels resume,
// and every running channel of the damaged unit is stopped, with an event of
// the unit; none is left running unwatched.
TEST_F(HeadlessCrashTest, BothStatusCopiesOfARunningUnitDestroyedItsChannelsAreStoppedTheOthersResume)
{
    CDriverProcess driver;
    std::vector<std::string> args = DriverArgs();
    for (const char* start : {"COM7:0:0x03", "COM7:3:0x05"})
        for (const std::string& arg : {std::string("--job"), m_dir / "cycle.job", std::string("--start"), std::string(start)})
            args.push_back(arg);
    ASSERT_TRUE(driver.Start(args));
    ASSERT_TRUE(driver.WaitForLine("started COM7 0 3")) << ::testing::PrintToString(driver.Lines());
    ASSERT_TRUE(driver.WaitForLine("started COM7 3 5"));
    for (auto [address, chl] : {std::pair<u8, int>{0, 0}, {0, 1}, {3, 0}, {3, 2}})
        m_channels.push_back({address, chl, DataPath(address, chl)});
    std::vector<u8> commands;
    ASSERT_TRUE(WaitForResends(0, commands));
    std::this_thread::sleep_for(std::chrono::seconds(2 * kRecTime));
    driver.Kill();
    for (const auto& c : m_channels) ASSERT_TRUE(sim.ChannelState(c.address, c.chl).working);

    std::mt19937 random(20261217);
    for (const char* copy : {"004A.sta", "004B.sta"}) {
        std::string noise(2112, '\0');
        for (char& byte : noise) byte = static_cast<char>(random());
        WriteWholeFile(m_dir / "app/_COM7/sys/status/" + copy, noise);
    }
    auto resumes = [](const std::string& path) {
        int n = 0;
        for (const st_VqaData& r : VqaTest::ReadAll(path)) n += r.byKind == Vqa::kLogRecord && r.nStepTime == evResume;
        return n;
    };

    const size_t from = sim.ReceivedFrames().size();
    ASSERT_TRUE(driver.Start(DriverArgs()));
    ASSERT_TRUE(driver.WaitForLine("restored COM7 2")) << ::testing::PrintToString(driver.Lines());
    ASSERT_TRUE(WaitForResends(from, commands));
    for (size_t c = 0; c < m_channels.size(); ++c) {
        SCOPED_TRACE(c);
        if (m_channels[c].address == 0) {
            EXPECT_TRUE(commands[c] == unitsim::kCmdCCCharge || commands[c] == unitsim::kCmdCCDischarge)
                << int(commands[c]);
        } else {
            EXPECT_EQ(unitsim::kCmdStop, commands[c]);
        }
    }
    // Stopped for good: a few records later the damaged unit's channels are
    // still idle and their data files got no resume; the others run on.
    std::this_thread::sleep_for(std::chrono::seconds(2 * kRecTime));
    for (const auto& c : m_channels) {
        SCOPED_TRACE(c.dataPath);
        EXPECT_EQ(c.address == 0, sim.ChannelState(c.address, c.chl).working);
        EXPECT_EQ(c.address == 0 ? 1 : 0, resumes(c.dataPath));
    }
    std::string events;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir / "app/Log"))
        if (entry.path().filename().string().rfind("RQ5_Log_", 0) == 0) events += ReadWholeFile(entry.path());
    EXPECT_NE(std::string::npos, events.find("10000003  COM7 第004单元")) << events;
    EXPECT_EQ(0, driver.Terminate());
    EXPECT_EQ("", sim.ViolationReport());
}

// A folder with room for the next records but not for a repaired copy of a
// data file: the restart cannot carry the test on, and the driver says so for
// that channel; the data file and its backup stay as they were, and the next
// restart with room repairs the data file.
TEST_F(HeadlessCrashTest, ARestartWithoutRoomForTheRepairSaysWhichTestItDidNotCarryOn)
{
    CDriverProcess driver;
    std::vector<std::string> args = DriverArgs();
    for (const std::string& arg : {std::string("--job"), m_dir / "cycle.job", std::string("--start"), std::string("COM7:0:0x01")})
        args.push_back(arg);
    ASSERT_TRUE(driver.Start(args));
    ASSERT_TRUE(driver.WaitForLine("started COM7 0 1")) << ::testing::PrintToString(driver.Lines());
    m_channels.push_back({0, 0, DataPath(0, 0)});
    std::vector<u8> commands;
    ASSERT_TRUE(WaitForResends(0, commands));
    std::this_thread::sleep_for(std::chrono::seconds(2 * kRecTime));
    driver.Kill();
    const std::string data = m_channels[0].dataPath;
    const std::string bak = m_dir / "app/_COM7/sys/bak/Chl_7_0_0.bak";
    std::string damaged = ReadWholeFile(data);
    const std::string backup = ReadWholeFile(bak);
    ASSERT_GE(backup.size(), damaged.size());
    damaged.resize(backup.size());
    ASSERT_TRUE(damaged == backup) << "the backup does not mirror the data file";
    damaged[damaged.size() - sizeof(st_VqaData) + offsetof(st_VqaData, nVoltage)] ^= 0x10;
    WriteWholeFile(data, damaged);

    rlimit saved{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    rlimit full = saved;
    full.rlim_cur = damaged.size() - 1;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &full));
    const size_t from = sim.ReceivedFrames().size();
    const bool started = driver.Start(DriverArgs());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ASSERT_TRUE(started);
    ASSERT_TRUE(driver.WaitForLine("restored COM7 2")) << ::testing::PrintToString(driver.Lines());
    EXPECT_TRUE(driver.WaitForLine(
        "not-resumed COM7 第001单元通道1 重启后测试未能接续，通道已停止：磁盘已满", 5s))
        << ::testing::PrintToString(driver.Lines());
    ASSERT_TRUE(WaitForResends(from, commands));
    EXPECT_EQ(unitsim::kCmdStop, commands[0]);
    EXPECT_EQ(0, driver.Terminate());
    EXPECT_TRUE(damaged == ReadWholeFile(data)) << "the data file was changed";
    EXPECT_TRUE(backup == ReadWholeFile(bak)) << "the backup was changed";

    ASSERT_TRUE(driver.Start(DriverArgs()));
    ASSERT_TRUE(driver.WaitForLine("restored COM7 2")) << ::testing::PrintToString(driver.Lines());
    EXPECT_EQ(0, driver.Terminate());
    for (const std::string& line : driver.Lines()) EXPECT_NE(0u, line.rfind("not-resumed", 0)) << line;
    // Whether or not the stop reached the status before the end, the data
    // file holds the backup's sound record now (and a resume goes on after it).
    EXPECT_EQ(0, ReadWholeFile(data).compare(0, backup.size(), backup)) << "the data file did not take back its last record";
    EXPECT_EQ("", sim.ViolationReport());
}

} // namespace

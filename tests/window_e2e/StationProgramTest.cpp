// The station program as the operator starts it: copied with its CRC-32
// library into an application folder of its own, started from there. Without
// the library it ends at once; under an X server it runs against the unit
// simulator with a script inside (E2eScript.cpp) that works its window.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "records/AppPaths.h"
#include "records/StepJob.h"
#include "records/StepJobFile.h"
#include "records/ZorStep.h"
#include "tests/support/TempDir.h"
#include "tools/unitsim/UnitSimulator.h"


namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;


std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; at = end + 1, end = text.find('\n', at))
        lines.push_back(text.substr(at, end - at));
    return lines;
}

std::string DebugLog(const std::string& app)
{
    std::string all;
    for (const auto& entry : fs::directory_iterator(app + "/Log"))
        if (entry.path().filename().string().rfind("RQ_VOK_", 0) == 0) all += ReadWholeFile(entry.path());
    return all;
}

int StopAlls(const unitsim::CUnitSimulator& sim)
{
    int count = 0;
    for (const auto& frame : sim.ReceivedFrames())
        if (frame.command == unitsim::kCmdStopAll) ++count;
    return count;
}

class StationProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_App);
        fs::copy_file(AppPaths::ProgramFolder() + "/ZorControl", m_App + "/ZorControl");
        // Ten bytes of no known type, which the step sheet's file picker
        // lists beside the folder Log.
        WriteWholeFile(m_App + "/tiny.job", std::string("\0\1\2\3\4\5\6\7\10\11", 10));
    }
    void WithCrcLibrary() { fs::copy_file(AppPaths::ProgramFolder() + "/CRC32.so", m_App + "/CRC32.so"); }
    std::string Program() const { return m_App + "/ZorControl"; }
    std::string Marker() const { return m_App + "/SystemNormalClose.vok"; }

    // Two lines: COM61 with a 5 A unit at address 0 and a unit of the CRC
    // firmware at 3, COM62 with a 500 mA unit at 2; and the step program the
    // script starts on two channels of COM61's first unit (charge.job).
    void StartTwoLines(unitsim::CUnitSimulator& first, unitsim::CUnitSimulator& second)
    {
        auto unit = [](u8 address, u32 firmware, u32 currentMa) {
            unitsim::SUnitConfig config = unitsim::SUnitConfig::ForFirmware(address, firmware);
            config.currentRangeMa = currentMa;
            return config;
        };
        first.AddUnit(unit(0, 0x68, 5000));
        first.AddUnit(unit(3, 4097, 1000));
        second.AddUnit(unit(2, 0x65, 500));
        std::string error;
        for (auto* sim : {&first, &second}) {
            sim->SetTimeScale(60);
            ASSERT_TRUE(sim->Start(&error)) << error;
        }
        WriteWholeFile(m_App + "/ZorControl.ini", "[PORTS]\r\nCOM61=" + first.SlavePath() + "\r\nCOM62=" +
                                                      second.SlavePath() + "\r\n[DEVICE]\r\nCOM61=3\r\nCOM62=3\r\n");
        SaveOneStepJob("charge.job", ZorStep::stChargeCurrent, 1000, 4.2);
    }
    // A program of one step of `type` (current and voltage set), recorded
    // every 10 s, as `name` in the test's folder.
    void SaveOneStepJob(const std::string& name, u8 type, double milliamps, double volts)
    {
        st_StepJob job;
        job.nStartStep = 1;
        job.nStepCount = 2;
        job.Steps[0].nType = type;
        job.Steps[0].dValue = milliamps;
        job.Steps[0].bCurSet = 1;
        job.Steps[0].dVoltage = volts;
        job.Steps[0].bVolSet = 1;
        job.Steps[1].nType = ZorStep::stEnd;
        job.bRecTimeOn = 1;
        job.nRecTime = 10;
        ASSERT_TRUE(CStepJobFile::Save(m_Dir / name, job));
    }
    // The English library beside the program, chosen in the settings, over
    // the line COM61 of `sim`.
    void InEnglishOn(const unitsim::CUnitSimulator& sim)
    {
        fs::copy_file(AppPaths::ProgramFolder() + "/ZorControlResEnglish.so", m_App + "/ZorControlResEnglish.so");
        WriteWholeFile(m_App + "/ZorControl.ini", "[SYSTEM]\r\nLANGUAGE=English\r\n[PORTS]\r\nCOM61=" +
                                                      sim.SlavePath() + "\r\n[DEVICE]\r\nCOM61=3\r\n");
    }
    // The script's verdict, printed for the log, with no failure and its end.
    static std::string FinishedVerdict(const std::string& verdictPath)
    {
        const std::string verdict = FileExists(verdictPath) ? ReadWholeFile(verdictPath) : std::string();
        std::printf("%s", verdict.c_str());
        EXPECT_EQ(verdict.find("fail"), std::string::npos) << verdict;
        EXPECT_NE(verdict.find("\ndone\n"), std::string::npos) << verdict;
        return verdict;
    }
    // The program on the X server with the script preloaded.
    std::vector<std::string> ScriptEnvironment(const std::string& verdictPath, const std::string& job = "charge.job") const
    {
        return {"XDG_STATE_HOME=" + (m_Dir / "state"), "QT_QPA_PLATFORM=xcb",
                "LD_PRELOAD=" + AppPaths::ProgramFolder() + "/libzor_e2e_script.so", "ZOR_E2E_VERDICT=" + verdictPath,
                "ZOR_E2E_PICTURES=" ZOR_ARTIFACT_DIR, "ZOR_E2E_JOB=" + (m_Dir / job)};
    }

    TempDir m_Dir;
    std::string m_App = m_Dir / "app";
};

TEST_F(StationProgramTest, WithoutTheCrcLibraryItEndsWith255AfterTheTwoStartLines)
{
    CChildProcess program;
    ASSERT_TRUE(program.Start(Program(), {}, {"QT_QPA_PLATFORM=offscreen"}));
    EXPECT_EQ(program.Wait(30s), 255);
    const std::vector<std::string> lines = Lines(DebugLog(m_App));
    ASSERT_GE(lines.size(), 2u) << DebugLog(m_App);
    EXPECT_NE(lines[0].find("LEVEL=HIT] ---------------- VA5.3 Start up！---------------------------"), std::string::npos);
    EXPECT_NE(lines[1].find("LEVEL=HIT] 电池测试仪控制系统"), std::string::npos);
    // After them only the search for language libraries, which comes before
    // the CRC-32 library: no exit banner, nothing of a later step.
    for (size_t i = 2; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].find("Language") != std::string::npos || lines[i] == "\r") << lines[i];
    // The marker of this run stays: it did not end in order.
    EXPECT_TRUE(FileExists(Marker()));
    ASSERT_TRUE(program.Start(Program(), {}, {"QT_QPA_PLATFORM=offscreen"}));
    EXPECT_EQ(program.Wait(30s), 255);
    EXPECT_TRUE(FileExists(Marker()));
}

// Two lines: COM61 with a 5 A unit at address 0 and a unit of the CRC
// firmware at 3, COM62 with a 500 mA unit at 2. The script starts a charge
// from a step program file on two channels of COM61's first unit through
// the grid, then closes the window twice: No, then Yes.
TEST_F(StationProgramTest, TheWindowShowsTheStationAndClosesInOrder)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest runs it under xvfb-run)";
    WithCrcLibrary();
    unitsim::CUnitSimulator first;
    unitsim::CUnitSimulator second;
    StartTwoLines(first, second);
    if (HasFatalFailure()) return;

    const std::string verdictPath = m_Dir / "verdict.txt";
    CChildProcess program;
    ASSERT_TRUE(program.Start(Program(), {}, ScriptEnvironment(verdictPath)));
    bool sawNo = false;
    const int status = program.Wait(90s, [&] {
        if (sawNo || !FileExists(verdictPath) || ReadWholeFile(verdictPath).find("ok answered-no") == std::string::npos)
            return;
        sawNo = true;
        // No keeps the tests running: nothing was stopped.
        EXPECT_EQ(StopAlls(first), 0);
        EXPECT_TRUE(first.ChannelState(0, 0).working);
        EXPECT_TRUE(first.ChannelState(0, 1).working);
    });
    FinishedVerdict(verdictPath);
    EXPECT_TRUE(sawNo);
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(FileExists(Marker()));
    // Yes: the broadcast stop on the line with running channels only.
    EXPECT_EQ(StopAlls(first), 1);
    EXPECT_EQ(StopAlls(second), 0);
    const std::string log = DebugLog(m_App);
    EXPECT_NE(log.find("---------------- RQ5.2 Destroy!"), std::string::npos);
    EXPECT_NE(log.find("---------------- VA5.3 Exit！"), std::string::npos);
    EXPECT_EQ(first.ViolationReport(), "");
}

// A fault while tests run: sent SIGSEGV from outside, the program leaves its
// report beside itself and ends with the signal; the marker of the run stays,
// and the next start takes the two running tests up again.
TEST_F(StationProgramTest, ASignalWhileTestsRunLeavesAReportAndTheNextStartResumesThem)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest runs it under xvfb-run)";
#ifdef ZOR_SANITIZER_BUILD
    GTEST_SKIP() << "the sanitizer handles the fatal signals in this build";
#endif
    WithCrcLibrary();
    unitsim::CUnitSimulator first;
    unitsim::CUnitSimulator second;
    StartTwoLines(first, second);
    if (HasFatalFailure()) return;

    const std::string verdictPath = m_Dir / "verdict.txt";
    std::vector<std::string> environment = ScriptEnvironment(verdictPath);
    environment.push_back("ZOR_E2E_UNTIL=started");
    CChildProcess program;
    ASSERT_TRUE(program.Start(Program(), {}, environment));
    bool started = false;
    const int status = program.Wait(90s, [&] {
        if (started || !FileExists(verdictPath) || ReadWholeFile(verdictPath).find("\ndone\n") == std::string::npos)
            return;
        started = true;
        ::kill(program.Pid(), SIGSEGV);
    });
    const std::string verdict = FileExists(verdictPath) ? ReadWholeFile(verdictPath) : std::string();
    ASSERT_TRUE(started) << verdict;
    EXPECT_EQ(verdict.find("fail"), std::string::npos) << verdict;
    EXPECT_EQ(status, -SIGSEGV);
    const std::string report = m_App + "/ZorControl.vok";
    ASSERT_TRUE(FileExists(report));
    const std::string text = ReadWholeFile(report);
    EXPECT_EQ(text.rfind("****************************Begin****", 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("SIGSEGV"), std::string::npos);
    EXPECT_NE(text.find("############################End####"), std::string::npos);
    EXPECT_TRUE(FileExists(Marker()));

    // The next start: no script; the lines are searched and the two tests
    // restored from their status files.
    const size_t logBefore = DebugLog(m_App).size();
    CChildProcess again;
    ASSERT_TRUE(again.Start(Program(), {}, {"XDG_STATE_HOME=" + (m_Dir / "state"), "QT_QPA_PLATFORM=xcb"}));
    const bool resumed = again.WaitUntil(60s, [&] {
        const std::string log = DebugLog(m_App).substr(logBefore);
        return log.find("CChannel::ReStart() UnitID=1,ChlID=1!") != std::string::npos &&
               log.find("CChannel::ReStart() UnitID=1,ChlID=2!") != std::string::npos;
    });
    again.End(SIGKILL);
    EXPECT_TRUE(resumed) << DebugLog(m_App).substr(logBefore);
    EXPECT_TRUE(first.ChannelState(0, 0).working);
    EXPECT_TRUE(first.ChannelState(0, 1).working);
}

// LANGUAGE names the English library beside the program: the window is in
// English, and with no test running the close asks nothing.
TEST_F(StationProgramTest, TheEnglishLibraryChosenInTheSettingsGivesEveryText)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest runs it under xvfb-run)";
    WithCrcLibrary();
    unitsim::CUnitSimulator sim;
    sim.AddUnit(unitsim::SUnitConfig::ForFirmware(0, 0x68));
    sim.AddUnit(unitsim::SUnitConfig::ForFirmware(1, 4097));
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    InEnglishOn(sim);
    const std::string verdictPath = m_Dir / "verdict.txt";
    std::vector<std::string> environment = ScriptEnvironment(verdictPath);
    environment.push_back("ZOR_E2E_MODE=english");
    CChildProcess program;
    ASSERT_TRUE(program.Start(Program(), {}, environment));
    const int status = program.Wait(60s);
    const std::string verdict = FinishedVerdict(verdictPath);
    EXPECT_EQ(verdict.find("picture e2e_close_question.png"), std::string::npos) << "the close asked";
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(FileExists(Marker()));
    // The debug log's first lines stay in the built-in language.
    const std::vector<std::string> lines = Lines(DebugLog(m_App));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find("LEVEL=HIT] 电池测试仪控制系统"), std::string::npos);
}

// A line of 250 units of 500 mA, in Chinese and in English: the device tree
// of the window at its default size shows each node's text whole.
TEST_F(StationProgramTest, TheDeviceTreeShowsALineOf250UnitsWhole)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest runs it under xvfb-run)";
    WithCrcLibrary();
    fs::copy_file(AppPaths::ProgramFolder() + "/ZorControlResEnglish.so", m_App + "/ZorControlResEnglish.so");
    unitsim::CUnitSimulator sim;
    for (u8 address = 0; address < 250; ++address) {
        unitsim::SUnitConfig unit = unitsim::SUnitConfig::ForFirmware(address, 0x68);
        unit.currentRangeMa = 500;
        sim.AddUnit(unit);
    }
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    for (const auto& [language, picture] : {std::pair{"Chinese Simplified", "e2e_tree_250.png"},
                                             std::pair{"English", "e2e_en_tree_250.png"}}) {
        SCOPED_TRACE(language);
        WriteWholeFile(m_App + "/ZorControl.ini", std::string("[SYSTEM]\r\nLANGUAGE=") + language +
                                                      "\r\n[PORTS]\r\nCOM13=" + sim.SlavePath() +
                                                      "\r\n[DEVICE]\r\nCOM13=250\r\n");
        const std::string verdictPath = m_Dir / "verdict.txt";
        std::vector<std::string> environment = ScriptEnvironment(verdictPath);
        environment.push_back("ZOR_E2E_MODE=tree");
        environment.push_back(std::string("ZOR_E2E_PICTURE=") + picture);
        CChildProcess program;
        ASSERT_TRUE(program.Start(Program(), {}, environment));
        const int status = program.Wait(120s);
        FinishedVerdict(verdictPath);
        EXPECT_EQ(status, 1);
    }
}

// In English, a 20 A unit discharging at 15 A: the channel list, the grid,
// the channel information and the close question show every text whole and
// in English, Qt's own buttons included.
TEST_F(StationProgramTest, InEnglishAFifteenAmpereDischargeOfATwentyAmpereUnitShowsWhole)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest runs it under xvfb-run)";
    WithCrcLibrary();
    unitsim::CUnitSimulator sim;
    unitsim::SUnitConfig unit = unitsim::SUnitConfig::ForFirmware(0, 0x68);
    unit.currentRangeMa = 20000;
    // Large enough to discharge at 15 A for the whole run.
    unit.battery.capacityMah = 200000;
    sim.AddUnit(unit);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    InEnglishOn(sim);
    SaveOneStepJob("discharge.job", ZorStep::stDischargeCurrent, 15000, 2.0);
    if (HasFatalFailure()) return;

    const std::string verdictPath = m_Dir / "verdict.txt";
    std::vector<std::string> environment = ScriptEnvironment(verdictPath, "discharge.job");
    environment.push_back("ZOR_E2E_MODE=english-discharge");
    CChildProcess program;
    ASSERT_TRUE(program.Start(Program(), {}, environment));
    const int status = program.Wait(90s);
    FinishedVerdict(verdictPath);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(StopAlls(sim), 1);
}

} // namespace

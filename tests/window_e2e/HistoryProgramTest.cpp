// The history search through the station program's own window: the program
// runs a short test against the unit simulator, and a script inside it
// (HistoryScript.cpp) searches the line folders, deletes, is refused and
// moves as the operator would. The files are looked at here afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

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

// A charge at `milliamps` up to 4.2 V, then the end; a record a second.
st_StepJob Charge(double milliamps)
{
    st_StepJob job;
    job.nStartStep = 1;
    job.nStepCount = 2;
    job.Steps[0].nType = ZorStep::stChargeCurrent;
    job.Steps[0].dValue = milliamps;
    job.Steps[0].bCurSet = 1;
    job.Steps[0].dVoltage = 4.2;
    job.Steps[0].bVolSet = 1;
    job.Steps[1].nType = ZorStep::stEnd;
    job.bRecTimeOn = 1;
    job.nRecTime = 1;
    return job;
}

std::vector<std::string> Names(const std::string& folder)
{
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// One unit of 5 A at address 0 on COM61. Its first two channels hold small,
// nearly full batteries: their charge ends in seconds. The third charges
// slowly through the whole run.
TEST(HistoryProgramTest, TheHistoryPaneFindsDeletesRefusesAndMovesTheDataFilesOfATest)
{
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (ctest runs it under xvfb-run)";
    TempDir dir;
    const std::string app = dir / "app";
    fs::create_directories(app);
    for (const char* file : {"ZorControl", "CRC32.so"}) fs::copy_file(AppPaths::ProgramFolder() + "/" + file, app + "/" + file);

    unitsim::CUnitSimulator sim;
    unitsim::SUnitConfig unit = unitsim::SUnitConfig::ForFirmware(0, 0x68);
    unit.currentRangeMa = 5000;
    sim.AddUnit(unit);
    unitsim::SBatteryConfig small;
    small.capacityMah = 200;
    small.stateOfCharge = 0.8;
    sim.SetBattery(0, 0, small);
    sim.SetBattery(0, 1, small);
    sim.SetTimeScale(60);
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    WriteWholeFile(app + "/ZorControl.ini",
                   "[PORTS]\r\nCOM61=" + sim.SlavePath() + "\r\n[DEVICE]\r\nCOM61=1\r\n");
    ASSERT_TRUE(CStepJobFile::Save(dir / "short.job", Charge(1000)));
    ASSERT_TRUE(CStepJobFile::Save(dir / "long.job", Charge(200)));
    fs::create_directories(dir / "moved");
    fs::create_directories(dir / "home");

    const std::string verdictPath = dir / "verdict.txt";
    CChildProcess program;
    ASSERT_TRUE(program.Start(
        app + "/ZorControl", {},
        {"XDG_STATE_HOME=" + (dir / "state"), "XDG_DATA_HOME=" + (dir / "share"), "HOME=" + (dir / "home"),
         // The X server, whatever platform the tests around it use.
         "QT_QPA_PLATFORM=xcb", "LD_PRELOAD=" + AppPaths::ProgramFolder() + "/libzor_e2e_history.so",
         "ZOR_E2E_VERDICT=" + verdictPath, "ZOR_E2E_PICTURES=" ZOR_ARTIFACT_DIR, "ZOR_E2E_APP=" + app,
         "ZOR_E2E_SHORT_JOB=" + (dir / "short.job"), "ZOR_E2E_LONG_JOB=" + (dir / "long.job"),
         "ZOR_E2E_MOVE_TO=" + (dir / "moved")}));
    const int status = program.Wait(90s);
    const std::string verdict = FileExists(verdictPath) ? ReadWholeFile(verdictPath) : std::string();
    std::printf("%s", verdict.c_str());
    EXPECT_EQ(verdict.find("fail"), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("\ndone\n"), std::string::npos) << verdict;
    // Yes to the close with channel 3 running.
    EXPECT_EQ(status, 1);

    // Channel 1's file in the trash, channel 2's in the other folder,
    // channel 3's where its channel wrote it.
    const std::vector<std::string> trash = Names(dir / "share/Trash/files");
    const std::vector<std::string> moved = Names(dir / "moved");
    const std::vector<std::string> data = Names(app + "/_COM61/data");
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_TRUE(EndsWith(trash[0], "_1.vqa")) << trash[0];
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(EndsWith(moved[0], "_2.vqa")) << moved[0];
    ASSERT_EQ(data.size(), 1u);
    EXPECT_TRUE(EndsWith(data[0], "_3.vqa")) << data[0];
    EXPECT_EQ(sim.ViolationReport(), "");
}

} // namespace

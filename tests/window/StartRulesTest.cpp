/*
 * Checks the rules applied before a channel is started or made to jump: whether a program may
 * start, what a refusal says, how the database file is named, and which step numbers are accepted.
 * Each is a plain function of its arguments, except that the file name also depends on the
 * application folder, which the test pins. Program and At build the step programs and the clock
 * time the cases need.
 */
#include <gtest/gtest.h>

#include "records/ResString.h"
#include "records/ZorStep.h"
#include "window/JumpInput.h"
#include "window/StartChecks.h"
#include "window/VqbFileName.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"

using namespace ZorStep;
using R = CStartChecks::Refusal;

namespace {

// Fills the steps from index 0, while startStep counts from one. The count includes the End step.
st_StepJob Program(std::initializer_list<u8> types, u32 startStep)
{
    st_StepJob job;
    int i = 0;
    for (u8 type : types) job.Steps[i++].nType = type;
    job.nStepCount = u8(types.size());
    job.nStartStep = startStep;
    return job;
}

// std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
std::tm At(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

} // namespace

TEST(StartChecks, RefusalsInTheirOrder)
{
    struct Case {
        const char* what;
        st_StepJob job;
        bool versionOk;
        R start;
        R batch;
    };
    // Starting on the End step is refused, so step 2 is the last allowed of 3. A program of only
    // End started at step 1 would fail that rule too, but the missing program is reported first.
    // The batch check takes no version, hence None for the CC-CV program on 6.7.
    const Case cases[] = {
        {"start step 2 of 3", Program({stChargeCurrent, stRest, stEnd}, 2), true, R::None, R::None},
        {"start step 3 of 3", Program({stChargeCurrent, stRest, stEnd}, 3), true, R::StartStepPast, R::StartStepPast},
        {"only End", Program({stEnd}, 1), true, R::NoProgram, R::NoProgram},
        {"no step", Program({}, 1), true, R::NoProgram, R::NoProgram},
        {"CC-CV on 6.7", Program({CC_CV_CHG, stEnd}, 1), false, R::CcCvOnOldUnit, R::None},
        {"CC-CV on 6.8", Program({CC_CV_CHG, stEnd}, 1), true, R::None, R::None},
        {"old unit without CC-CV", Program({stChargeCurrent, stEnd}, 1), false, R::None, R::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CStartChecks::CheckStart(c.job, c.versionOk), c.start);
        EXPECT_EQ(CStartChecks::CheckBatchStart(c.job), c.batch);
    }
}

TEST(StartChecks, BoxesOfTheRefusals)
{
    // This text comes from the string resources, the other two are fixed. The captions differ in
    // the exclamation mark.
    EXPECT_EQ(CStartChecks::Text(R::StartStepPast), LoadResString(610));
    EXPECT_EQ(CStartChecks::Caption(R::StartStepPast), "Start Error!");
    EXPECT_EQ(CStartChecks::Text(R::NoProgram), "Start Error!");
    EXPECT_EQ(CStartChecks::Text(R::CcCvOnOldUnit), "Unit Version < 6.8,No CCCV Step Error!");
    EXPECT_EQ(CStartChecks::Caption(R::CcCvOnOldUnit), "Start Error");
}

TEST(VqbFileName, NamesOfTheDatabaseFile)
{
    const std::tm t = At(2026, 3, 7, 9, 5, 2);
    const std::string line = "/opt/zor/_COM3";
    TempDir elsewhere;
    ScopedAppFolder app("/opt/zor");
    // The working folder differs from the application folder, so a relative "db" that resolves
    // under /opt/zor proves which one is used.
    ScopedWorkingFolder cwd(elsewhere.Path());
    struct Case {
        std::string folder, name;
        u8 mode;
        std::string jobFile, expected;
    };
    const Case cases[] = {
        {"", "", 1, "/home/op/LiIon.job", "/opt/zor/_COM3/data/LiIon_20260307_090502.vqb"},
        {"", "", 0, "LiIon.job", "/opt/zor/_COM3/data/LiIon_20260307_090502.vqb"},
        {"", "", 1, "", "/opt/zor/_COM3/data/20260307_090502.vqb"},
        {"", "", 1, "/home/op/.hidden", "/opt/zor/_COM3/data/.hidden_20260307_090502.vqb"},
        {"", "", 1, "a.b.job", "/opt/zor/_COM3/data/a.b_20260307_090502.vqb"},
        {"/srv/db", "x", 0, "LiIon.job", "/srv/db/x.vqb"},
        {"/srv/db/", "x", 1, "", "/srv/db/20260307_090502.vqb"},
        // A relative folder lies under the application folder.
        {"D:\\db\\", "x", 1, "", "/opt/zor/D:\\db\\20260307_090502.vqb"},
        {"db", "x", 0, "", "/opt/zor/db/x.vqb"},
        // A name that would leave the folder is not used.
        {"/srv/db", "../../etc/x", 0, "", "/srv/db/20260307_090502.vqb"},
        {"/srv/db", "", 0, "", "/srv/db/20260307_090502.vqb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + "|" + c.name + "|" + c.jobFile);
        EXPECT_EQ(CVqbFileName::Build(c.folder, c.name, c.mode, c.jobFile, line, t), c.expected);
    }
    // The default ends in a slash, whereas a folder that was given comes back unchanged.
    EXPECT_EQ(CVqbFileName::DefaultFolder("", line), "/opt/zor/_COM3/data/");
    EXPECT_EQ(CVqbFileName::DefaultFolder("/srv/db", line), "/srv/db");
}

TEST(JumpInput, OnlyStepsOneToSixtyFour)
{
    // Out of range, overflowing, fractional and blank texts are refused alike, with no clamping:
    // 65 does not become 64.
    for (const char* refused : {"", "0", "65", "-3", "99999999999", "abc", "1.5", " "}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(CJumpInput::Parse(refused));
    }
    EXPECT_EQ(CJumpInput::Parse("1"), 1);
    EXPECT_EQ(CJumpInput::Parse("64"), 64);
    EXPECT_EQ(CJumpInput::Parse("7"), 7);
}

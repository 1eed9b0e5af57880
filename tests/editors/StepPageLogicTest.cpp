/*
 * Drives CStepPageLogic, which moves a step program between the page's controls, the step grid and
 * the st_StepJob record, with fakes in place of widgets. Start shows the record, Apply reads the
 * controls and the grid back into it, OnCheckClicked reacts to one check box, and SaveStepsFile
 * and LoadStepsFile connect the page to a file. The logic works on the caller's record, so the
 * tests look into job directly after a call. Start has to run on an initialised grid before
 * anything else, which SetUp does.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "FakePage.h"
#include "editors/StepPageLogic.h"
#include "records/GbkText.h"
#include "records/ResString.h"
#include "records/StepJobFile.h"
#include "records/ZorStep.h"
#include "tests/support/TempDir.h"

using P = CStepPageLogic;

class StepPageLogicTest : public testing::Test {
protected:
    void SetUp() override
    {
        grid.Init(CStepGrid::Mode::Edit);
        page.Start(controls, grid);
    }

    st_StepJob job;
    // The page works on job itself, so job must be declared, and thereby constructed, before it.
    // The 0 opens a new program with default settings; the hidden-field test passes 1 and its
    // record is kept.
    P page{job, 0};
    CStepGrid grid;
    FakeControls controls;
    FakePrompts prompts;
};

TEST_F(StepPageLogicTest, ANewProgramRecordsByTimeEveryFiveSeconds)
{
    EXPECT_TRUE(controls.checks[P::kRecTimeCheck]);
    EXPECT_EQ(controls.texts[P::kRecTime], "5");
    EXPECT_TRUE(controls.enabled[P::kRecTime]);
    // ValueBoxOf leads from a check box to the box it governs. While the check is off, that box is
    // disabled and shows the stored 0.
    for (int check : {P::kRecCurCheck, P::kRecVolCheck, P::kVolLowCheck, P::kVolHighCheck, P::kCurRangeCheck,
                      P::kProtectDelayCheck}) {
        EXPECT_FALSE(controls.checks[check]) << check;
        EXPECT_FALSE(controls.enabled[P::ValueBoxOf(check)]) << check;
        EXPECT_EQ(controls.texts[P::ValueBoxOf(check)], "0") << check;
    }
    EXPECT_EQ(controls.texts[P::kStartStep], "0") << "the start step shows what the caller's record holds";
    EXPECT_EQ(grid.RowCount(), 1);
}

TEST_F(StepPageLogicTest, ClearedProgramSavedAtOnceHoldsOnlyItsDefaults)
{
    TempDir dir;
    // Text that ClearSteps has to wipe; were it left, its bytes would show up in the comparison of
    // the file below.
    controls.texts[P::kCreator] = "someone";
    page.ClearSteps(controls, grid);
    ASSERT_EQ(page.SaveStepsFile(dir / "new.job", controls, grid, prompts), P::kDone);
    EXPECT_TRUE(prompts.log.empty());

    const std::string bytes = ReadWholeFile(dir / "new.job");
    // 12 bytes of header, the eleven letters and a zero, followed by a record of 6944 bytes.
    ASSERT_EQ(bytes.size(), 6956u);
    std::string expected(6956, '\0');
    std::memcpy(expected.data(), "Quorvantine", 11);
    // Offsets count from the start of the record, so 12 is added for the header: put32(5196, 5)
    // writes at byte 5208.
    auto put32 = [&](size_t offset, u32 value) { std::memcpy(expected.data() + 12 + offset, &value, 4); };
    put32(0, 1);                            // nStartStep
    expected[12 + 8] = 1;                   // nStepCount
    expected[12 + 16] = ZorStep::stEnd;     // the single End step
    expected[12 + 5192] = 1;                // bRecTimeOn
    put32(5196, 5);                         // nRecTime
    // Comparing the whole file also proves that everything not set above is zero.
    EXPECT_EQ(bytes, expected);
}

TEST_F(StepPageLogicTest, ExchangeStoresRefusedValuesAndReportsAsThePageDoes)
{
    const std::string box = "box:" + LoadResString(133) + ":" + LoadResString(CPageExchange::kBadInputTextId);
    // Text that is no number, such as "x" or an empty box, brings a message box before the beep; a
    // number beyond its limits, such as start step 65, just beeps. The focus then goes to the box
    // at fault, 1027 being the start step.
    const struct {
        int control;
        const char* text;
        bool ok;
        std::vector<std::string> log;
    } cases[] = {
        {P::kStartStep, "64", true, {}},
        {P::kStartStep, "65", false, {"beep", "focus:1027"}},
        {P::kStartStep, "0", false, {"beep", "focus:1027"}},
        {P::kStartStep, "x", false, {box, "beep", "focus:1027"}},
        {P::kRecTime, "10000", true, {}},
        {P::kRecTime, "10001", false, {"beep", "focus:1015"}},
        {P::kRecCur, "1200", true, {}},
        {P::kRecCur, "5000", false, {"beep", "focus:1016"}},
        {P::kRecCur, "", false, {box, "beep", "focus:1016"}},
        {P::kRecVol, "-0", false, {box, "beep", "focus:1017"}},
        // The page does not show these boxes: what they hold is never read.
        {P::kRecTemp, "81", true, {}},
        {P::kCurLow, "-1", true, {}},
        {P::kVolLow, "-214748", true, {}},
        {P::kVolLow, "-500000", false, {"beep", "focus:1049"}},
        {P::kVolHigh, "-1", true, {}},
        {P::kVolHigh, "214748", true, {}},
        {P::kVolHigh, "214749", false, {"beep", "focus:1024"}},
        {P::kVolHigh, "500001", false, {"beep", "focus:1024"}},
        {P::kCurRange, "120000000", true, {}},
        {P::kCurRange, "130000000", false, {"beep", "focus:1047"}},
        {P::kProtectDelay, "100001", false, {"beep", "focus:1050"}},
        {P::kCreator, "十五个字节的名字吧", false, {box, "beep", "focus:1030"}},
        {P::kSpecificCapacity, "12345678901", false, {"beep", "focus:1051"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.control << " \"" << c.text << '"');
        // After Start this box shows 0, which Apply refuses, so each case needs a valid start step
        // first. It comes before the next line because some cases replace it.
        controls.texts[P::kStartStep] = "1";
        controls.texts[c.control] = c.text;
        prompts.log.clear();
        const bool ok = page.Apply(controls, grid, prompts);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(prompts.log, c.log);
        // Puts an acceptable value back, so that a refused text does not spoil the following
        // cases.
        controls.texts[c.control] = "0";
    }
    // A refused value stays in the record.
    controls.texts[P::kCurRange] = "130000000";
    page.Apply(controls, grid, prompts);
    EXPECT_FLOAT_EQ(job.fCurRange, 130000000.0f);
    controls.texts[P::kStartStep] = "65";
    EXPECT_FALSE(page.Apply(controls, grid, prompts));
    EXPECT_EQ(job.nStartStep, 65u);
    EXPECT_EQ(job.nStepCount, 1) << "the steps are rebuilt even when OK is refused";
}

// A program written elsewhere or damaged may hold values out of range in the
// fields behind the boxes the page hides; they pass through OK, a check-box
// click and a saved file unchanged, on the normal and the batch page.
TEST(StepPageHiddenFields, PassThroughUnchangedWhateverTheyHold)
{
    for (P::Variant variant : {P::Variant::Normal, P::Variant::Batch}) {
        SCOPED_TRACE(variant == P::Variant::Batch ? "batch" : "normal");
        TempDir dir;
        st_StepJob job;
        // A start step of 0 would make Apply fail for a reason that has nothing to do with the
        // hidden fields.
        job.nStartStep = 1;
        job.bRecTempOn = 1;
        job.fRecTemp = 1018;
        job.bCurLowOn = 1;
        job.fCurLow = -1048;
        // The batch page hides the batch number and remark: a full field
        // without its terminator stays as it is.
        if (variant == P::Variant::Batch) std::memset(job.szBatchNo, 'B', sizeof(job.szBatchNo));
        P page(job, 1, variant);
        CStepGrid grid;
        grid.Init(CStepGrid::Mode::Edit);
        FakeControls controls;
        FakePrompts prompts;
        page.Start(controls, grid);
        // What the hidden boxes were given is never read back.
        controls.texts[P::kRecTemp] = "x";
        controls.checks[P::kCurLowCheck] = false;

        EXPECT_TRUE(page.Apply(controls, grid, prompts));
        page.OnCheckClicked(P::kRecTimeCheck, controls, prompts);
        ASSERT_EQ(page.SaveStepsFile(dir / "kept.job", controls, grid, prompts), P::kDone);
        EXPECT_TRUE(prompts.log.empty()) << prompts.log.front();
        st_StepJob read;
        ASSERT_TRUE(CStepJobFile::Load(dir / "kept.job", read));
        // Checks the record in memory and the one loaded back, so a change made by the page and
        // one made by writing the file both show.
        for (const st_StepJob* j : {&job, &read}) {
            EXPECT_EQ(j->bRecTempOn, 1);
            EXPECT_FLOAT_EQ(j->fRecTemp, 1018.0f);
            EXPECT_EQ(j->bCurLowOn, 1);
            EXPECT_FLOAT_EQ(j->fCurLow, -1048.0f);
        }
        if (variant == P::Variant::Batch) {
            // The length is given explicitly because the field has no terminator; reading it as a
            // C string would run past its end.
            EXPECT_EQ(std::string(job.szBatchNo, sizeof(job.szBatchNo)), std::string(sizeof(job.szBatchNo), 'B'));
        }
    }
}

TEST_F(StepPageLogicTest, CheckBoxesEnableTheirBoxesAndNeverKeepTheResistanceCondition)
{
    // Set straight in the record, since the test has no box for it; a click on an unrelated check
    // box must already clear it.
    job.bRecResOn = 1;
    controls.texts[P::kStartStep] = "1";
    // The fake check box is switched by hand before the call, because OnCheckClicked acts on the
    // state after the click.
    controls.checks[P::kRecTimeCheck] = false;
    controls.texts[P::kRecTime] = "77";
    page.OnCheckClicked(P::kRecTimeCheck, controls, prompts);
    EXPECT_FALSE(controls.enabled[P::kRecTime]);
    EXPECT_EQ(controls.texts[P::kRecTime], "5") << "unchecking shows the stored interval again";
    EXPECT_EQ(job.bRecTimeOn, 0);
    EXPECT_EQ(job.bRecResOn, 0);

    controls.checks[P::kVolHighCheck] = true;
    page.OnCheckClicked(P::kVolHighCheck, controls, prompts);
    EXPECT_TRUE(controls.enabled[P::kVolHigh]);
    // Typed but not applied: unchecking brings back the 0 held by the record, so 4.2 is lost.
    controls.texts[P::kVolHigh] = "4.2";
    controls.checks[P::kVolHighCheck] = false;
    page.OnCheckClicked(P::kVolHighCheck, controls, prompts);
    EXPECT_EQ(controls.texts[P::kVolHigh], "0");
    EXPECT_TRUE(prompts.log.empty());
}

TEST_F(StepPageLogicTest, SaveWithAnInvalidRowLeavesTheFileAloneAndAFailedLoadChangesNothing)
{
    TempDir dir;
    // Serves twice: its content shows whether the refused save wrote anything, and as it is no
    // step program it makes the later load fail.
    WriteWholeFile(dir / "old.job", "old");
    // Turns the lone End row into a charge without a current, which makes the list invalid.
    grid.CommitText(0, kColName, CStepTypes::Name(ZorStep::stChargeCurrent));
    EXPECT_EQ(page.SaveStepsFile(dir / "old.job", controls, grid, prompts), P::kFailed);
    EXPECT_EQ(prompts.log.back(), "box:SaveStepsFile:Invalid Steps Error!:stop");
    EXPECT_EQ(ReadWholeFile(dir / "old.job"), "old");

    // Copied after the failed save, so that the comparison covers the load alone.
    const st_StepJob before = job;
    controls.texts[P::kCreator] = "kept";
    EXPECT_EQ(page.LoadStepsFile(dir / "old.job", controls, grid), P::kFailed);
    EXPECT_EQ(std::memcmp(&job, &before, sizeof(job)), 0);
    EXPECT_EQ(controls.texts[P::kCreator], "kept");
}

TEST_F(StepPageLogicTest, LoadShowsTheFilesProgram)
{
    TempDir dir;
    st_StepJob file;
    file.nStartStep = 2;
    file.nStepCount = 2;
    file.Steps[0].nType = ZorStep::stRest;
    // A rest keeps its minutes in the step's value; the grid shows them in the time column as
    // "30".
    file.Steps[0].SetValueU32(30);
    file.Steps[0].bTimeSet = 1;
    file.Steps[1].nType = ZorStep::stEnd;
    file.bVolLowOn = 1;
    file.fVolLow = 2.5f;
    GbkText::ToField(file.szBatchNo, sizeof(file.szBatchNo), "批号-7");
    ASSERT_TRUE(CStepJobFile::Save(dir / "p.job", file));
    ASSERT_EQ(page.LoadStepsFile(dir / "p.job", controls, grid), P::kDone);
    EXPECT_EQ(controls.texts[P::kStartStep], "2");
    EXPECT_EQ(controls.texts[P::kVolLow], "2.5");
    EXPECT_TRUE(controls.enabled[P::kVolLow]);
    EXPECT_EQ(controls.texts[P::kBatchNo], "批号-7");
    EXPECT_EQ(grid.RowCount(), 2);
    EXPECT_EQ(grid.Cell(0, kColTime), "30");
}

TEST_F(StepPageLogicTest, BackupChoiceRoundTripsAndAnEmptyIntervalMeansThirtyMinutes)
{
    P::BackupChoice choice = page.BackupPreset();
    EXPECT_EQ(choice.interval, "0");
    choice.folder = "/srv/备份";
    choice.name = "cell";
    choice.defaultName = 0;
    choice.timer = 1;
    choice.interval = "";
    page.ApplyBackup(choice);
    EXPECT_EQ(job.nBakInterval, 30u);
    EXPECT_EQ(GbkText::FromWideField(job.wszBakDir, 260), "/srv/备份");
    EXPECT_EQ(job.bBakTimer, 1);
    // Read into an unsigned field, -5 could turn into a huge interval; it gives 30 instead.
    choice.interval = "-5";
    page.ApplyBackup(choice);
    EXPECT_EQ(job.nBakInterval, 30u) << "a negative interval never wraps";
    // Leading digits count here, so "15min" gives 15, whereas a time cell of the grid refuses
    // "5min".
    choice.interval = "15min";
    page.ApplyBackup(choice);
    EXPECT_EQ(page.BackupPreset().interval, "15");
}

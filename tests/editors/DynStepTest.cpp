/*
 * Checks how step items become list rows, how the step grid gives rows back as items, and how the
 * page logic moves values between controls and job. ChargeItem and ThreeSteps build the input,
 * which the tests then alter field by field. In the page tests Start runs first and fills the
 * controls and grid. Apply then reads the controls back into the same job, which the logic holds
 * by reference, so the checks look at the job itself.
 */
#include <gtest/gtest.h>

#include "FakePage.h"
#include "editors/DynStepPageLogic.h"
#include "editors/DynStepRow.h"
#include "editors/StepGrid.h"
#include "records/GbkText.h"
#include "records/ZorStep.h"

using namespace ZorStep;
using D = CDynStepPageLogic;

namespace {

// Every set byte is on whatever the mask says, so a test can tell which of the two a writer
// follows. With mask 0x07 the capacity of 1500 is set but lacks its bit 0x08.
st_StepItem ChargeItem(double mA, u8 mask)
{
    st_StepItem item;
    item.nType = stChargeCurrent;
    item.dValue = mA;
    item.bCurSet = 1;
    item.dVoltage = 4.2;
    item.bVolSet = 1;
    item.dCapacity = 1500;
    item.bCapSet = 1;
    item.nTime = 60;
    item.bTimeSet = 1;
    item.nSetMask = mask;
    return item;
}

// The End step counts as a step, so nStepCount is 3 for one charge, one rest of 10 and the End.
st_StepJob ThreeSteps()
{
    st_StepJob job;
    job.Steps[0] = ChargeItem(100, 0x01 | 0x02 | 0x04);
    job.Steps[1].nType = stRest;
    job.Steps[1].SetValueU32(10);
    job.Steps[1].bTimeSet = 1;
    job.Steps[1].nSetMask = 0x01;
    job.Steps[2].nType = stEnd;
    job.nStepCount = 3;
    job.nStartStep = 1;
    return job;
}

} // namespace

TEST(DynStepRow, ValuesByTheMaskInTheListsDecimals)
{
    const StepRow row = CDynStepRow::Write(ChargeItem(100, 0x01 | 0x02 | 0x04), 0);
    EXPECT_EQ(row[kColNumber], "01");
    EXPECT_EQ(row[kColCurrent], "100.00"); // the normal list shows three decimals
    EXPECT_EQ(row[kColVoltage], "4.2000");
    EXPECT_EQ(row[kColTime], "60");
    EXPECT_EQ(row[kColCapacity], ""); // bCapSet is on, but not its mask bit
    EXPECT_EQ(CStepTypes::WriteRow(ChargeItem(100, 0x07), 0)[kColCapacity], "1500.00");

    st_StepItem discharge = ChargeItem(50, 0x08);
    discharge.nType = stDischargeCurrent;
    EXPECT_EQ(CDynStepRow::Write(discharge, 11)[kColCapacity], "1500.0000");
    EXPECT_EQ(CDynStepRow::Write(discharge, 11)[kColNumber], "12");

    // A mask of 0 would blank the values if it were followed here, so equality with the normal row
    // shows that this type ignores it. The number cell is put in two-digit form first because
    // whole rows are compared.
    st_StepItem cccv = ChargeItem(100, 0);
    cccv.nType = CC_CV_CHG;
    StepRow normal = CStepTypes::WriteRow(cccv, 0);
    normal[kColNumber] = "01";
    EXPECT_EQ(CDynStepRow::Write(cccv, 0), normal); // written by its set bytes

    st_StepItem pause;
    pause.nType = stPause;
    // Even with every mask bit on, a pause shows nothing from the time column onwards.
    pause.nSetMask = 0xFF;
    const StepRow paused = CDynStepRow::Write(pause, 2);
    EXPECT_FALSE(paused[kColName].empty());
    for (int c = kColTime; c < kStepColumnCount; ++c) EXPECT_EQ(paused[size_t(c)], "") << c;
}

TEST(DynStepGrid, NumbersInsertsAndNoEditor)
{
    CStepGrid grid;
    grid.SetDynamic(true);
    grid.Init(CStepGrid::Mode::Edit);
    const st_StepJob job = ThreeSteps();
    grid.SetSteps(job.Steps, job.nStepCount);
    EXPECT_EQ(grid.Cell(2, kColNumber), "03");
    EXPECT_EQ(grid.EditorAt(0, kColCurrent), CStepGrid::kNoEditor);
    EXPECT_EQ(grid.EditorAt(0, kColName), CStepGrid::kNoEditor);
    // After the last row when it is selected; at the top with none selected.
    EXPECT_EQ(grid.InsertIndex(2), 3);
    EXPECT_EQ(grid.InsertIndex(-1), 0);
    grid.InsertRow(grid.InsertIndex(2));
    grid.Renumber();
    // SetSteps pads the number to two digits ("03"), while Renumber writes it plain, so the new
    // row at index 3 reads "4".
    EXPECT_EQ(grid.Cell(3, kColNumber), "4");
    FakePrompts prompts;
    st_StepItem items[64] = {};
    EXPECT_EQ(grid.GetSteps(items, prompts), 3); // the reader stops at End
    EXPECT_FALSE(grid.InvalidSteps());

    CStepGrid empty;
    empty.SetDynamic(true);
    empty.Init(CStepGrid::Mode::Edit);
    // With no steps the grid still has a first row, already numbered.
    empty.SetSteps(job.Steps, 0);
    EXPECT_EQ(empty.Cell(0, kColNumber), "01");
}

TEST(StepGridKeepsItems, UneditedRowsGiveBackTheirItemsWhole)
{
    // Cells show 0.57 mA as "0.570" and 3.00205 V as "3.0021": read back from
    // the texts the program would change.
    st_StepJob job = ThreeSteps();
    job.Steps[0].dValue = 0.5704;
    job.Steps[0].dVoltage = 3.00205;
    job.Steps[0].nSetMask = 0x07;
    for (bool dynamic : {false, true}) {
        SCOPED_TRACE(dynamic);
        CStepGrid grid;
        grid.SetDynamic(dynamic);
        grid.Init(CStepGrid::Mode::Edit);
        grid.SetSteps(job.Steps, job.nStepCount);
        // The insertion moves every item down one row and the deletion moves it back, so a kept
        // item has to travel with its row.
        grid.InsertRow(0);
        grid.DeleteRow(0);
        FakePrompts prompts;
        st_StepItem items[64] = {};
        ASSERT_EQ(grid.GetSteps(items, prompts), 3);
        EXPECT_EQ(items[0].dValue, 0.5704);
        EXPECT_EQ(items[0].dVoltage, 3.00205);
        EXPECT_EQ(items[1].GetValueU32(), 10u);
    }
    // An edited row is read from its cells.
    CStepGrid grid;
    grid.Init(CStepGrid::Mode::Edit);
    grid.SetSteps(job.Steps, job.nStepCount);
    ASSERT_EQ(grid.CommitText(0, kColCurrent, "0.6"), CStepGrid::Commit::Stored);
    FakePrompts prompts;
    st_StepItem items[64] = {};
    grid.GetSteps(items, prompts);
    EXPECT_DOUBLE_EQ(items[0].dValue, 0.6);
    // Only the current was edited, but the voltage is now read from its rounded cell as well and
    // loses 3.00205.
    EXPECT_NE(items[0].dVoltage, 3.00205);
}

TEST(DynStepPage, ChecksOnlyWhatTheOperatorCanChange)
{
    st_StepJob job = ThreeSteps();
    job.bVolHighOn = 1;
    job.fVolHigh = -1; // possible from the normal page; beyond this page's bounds
    job.bProtectDelayOn = 1;
    job.nProtectDelay = 77;
    D logic(job, 1);
    FakeControls controls;
    CStepGrid grid;
    grid.SetDynamic(true);
    grid.Init(CStepGrid::Mode::Edit);
    logic.Start(controls, grid);
    for (int id : D::kDisabled) EXPECT_FALSE(controls.enabled[id]) << id;
    EXPECT_EQ(controls.texts[D::kVolHigh], "-1");
    EXPECT_EQ(controls.texts[D::kStartStep], "1");

    controls.texts[D::kCreator] = "王工";
    controls.texts[D::kStartStep] = "abc"; // disabled: never read
    FakePrompts prompts;
    EXPECT_TRUE(logic.Apply(controls, grid, prompts));
    EXPECT_TRUE(prompts.log.empty());
    // The name is stored in the job as GBK, so it is decoded before the comparison.
    EXPECT_EQ(GbkText::FromField(job.szCreator, sizeof(job.szCreator)), "王工");
    EXPECT_EQ(job.fVolHigh, -1);
    EXPECT_EQ(job.nStartStep, 1u);
    EXPECT_EQ(job.nProtectDelay, 77u);
    EXPECT_EQ(job.nStepCount, 3);

    // Twenty characters are refused. The log was still empty after the first Apply, so the
    // whole-log comparison also proves the order: beep, then focus.
    controls.texts[D::kCreator] = std::string(20, 'c');
    EXPECT_FALSE(logic.Apply(controls, grid, prompts));
    EXPECT_EQ(prompts.log, (std::vector<std::string>{"beep", "focus:2010"}));
}

TEST(DynStepPage, DefaultsOfANewProgram)
{
    st_StepJob job;
    job.bRecVolOn = 1;
    job.bVolLowOn = 1;
    job.fRecVol = 7;
    D logic(job, 0);
    FakeControls controls;
    CStepGrid grid;
    grid.Init(CStepGrid::Mode::Edit);
    // Start alone writes the defaults into the job; no Apply is needed. It clears the switches for
    // voltage recording and the low voltage limit.
    logic.Start(controls, grid);
    EXPECT_EQ(job.bRecTimeOn, 1);
    EXPECT_EQ(job.nRecTime, 5u);
    EXPECT_EQ(job.bRecVolOn, 0);
    EXPECT_EQ(job.bVolLowOn, 0);
    EXPECT_EQ(job.fRecVol, 7); // values stay as they were
}

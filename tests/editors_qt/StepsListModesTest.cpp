/*
 * Shows a steps list offscreen-sized, clicks a cell with a simulated mouse and checks that no
 * editor opens in the Pick and Info modes. Pick mode answers the click with a signal carrying the
 * row, while Info mode builds nine rows of its own and takes their texts one cell at a time.
 */
#include <QTest>
#include <gtest/gtest.h>

#include "RecordingHost.h"
#include "editors/qt/StepsListCtrl.h"
#include "records/ZorStep.h"

namespace {

void Click(CStepsListCtrl& list, int row, int column)
{
    // visualRect gives viewport coordinates, so the event goes to the viewport and not to the list
    // itself.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualRect(list.model()->index(row, column)).center());
}

} // namespace

TEST(StepsListModes, PickModeReportsTheRowAndOpensNoEditor)
{
    RecordingHost host;
    CStepsListCtrl list;
    list.resize(900, 300);
    list.Init(CStepGrid::Mode::Pick);
    st_StepItem items[64] = {};
    for (int i = 0; i < 5; ++i) {
        items[i].nType = ZorStep::stRest;
        items[i].SetValueU32(u32(i + 1));
        items[i].bTimeSet = 1;
    }
    items[5].nType = ZorStep::stEnd;
    list.SetSteps(items, 6);
    list.SetMarkedRow(1);
    list.show();
    // Row 1 is marked and row 4 clicked, so a signal sending the mark would fail.
    int picked = -1;
    QObject::connect(&list, &CStepsListCtrl::rowPicked, [&](int row) { picked = row; });
    Click(list, 4, kColTime);
    EXPECT_EQ(picked, 4);
    EXPECT_EQ(list.OpenEditor(), nullptr);
}

TEST(StepsListModes, InformationModeShowsLabelsAndIgnoresClicks)
{
    CStepsListCtrl list;
    list.resize(900, 400);
    list.Init(CStepGrid::Mode::Info);
    list.show();
    ASSERT_EQ(list.model()->rowCount(), 9);
    EXPECT_EQ(list.columnWidth(3), 310);
    list.SetInfoText(0, 1, QStringLiteral("COM1-01-1"));
    EXPECT_EQ(list.model()->index(0, 1).data().toString(), QStringLiteral("COM1-01-1"));
    Click(list, 0, 1);
    EXPECT_EQ(list.OpenEditor(), nullptr);
}

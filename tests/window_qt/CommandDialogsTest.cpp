// The small dialogs of the grid's commands: jump, channel information and
// channel selection.
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "CutTexts.h"
#include "ScopedEnglishTexts.h"
#include "editors/qt/StepItemDelegate.h"
#include "editors/qt/StepsListCtrl.h"
#include "records/GbkText.h"
#include "records/ResString.h"
#include "records/ZorStep.h"
#include "tests/editors_qt/RecordingHost.h"
#include "window/UnitLabels.h"
#include "window/qt/ChlStatusDlg.h"
#include "window/qt/JumpDlg.h"
#include "window/qt/SelChlDlg.h"

using namespace ZorStep;

namespace {

// Builds a program of eight entries: seven steps and the closing stEnd. Each entry first gets the
// same time, current and voltage, then entries 1 and 6 receive values of their own. Both dialogs
// are fed from it, so a change of order or count here moves the rows and step numbers the tests
// expect.
st_StepJob SevenSteps()
{
    st_StepJob job;
    const u8 types[] = {stChargeCurrent, stRest, CC_CV_CHG, stRest, stDischargeCurrent, stRest, stCycle, stEnd};
    for (int i = 0; i < 8; ++i) {
        st_StepItem& item = job.Steps[i];
        item.nType = types[i];
        item.nTime = 30;
        item.bTimeSet = 1;
        item.dValue = 500;
        item.bCurSet = 1;
        item.dVoltage = 4.2;
        item.bVolSet = 1;
        item.nSetMask = 0x07;
    }
    job.Steps[1].SetValueU32(10);
    job.Steps[6].SetValueU32(1);
    // Replaces the 30 the loop stored, so this line has to stay after the loop.
    job.Steps[6].nTime = 3;
    job.Steps[6].bCycleStartSet = job.Steps[6].bCycleCountSet = 1;
    // Counts the stEnd entry too, which is why the channel information test expects 8 rows in the
    // step list.
    job.nStepCount = 8;
    job.nStartStep = 1;
    return job;
}

// Creates the folder first, because saving an image makes no folders. A failed save marks the test
// as failed but leaves only this helper; the calling test runs on.
void SaveShot(QWidget& widget, const char* name)
{
    QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
    ASSERT_TRUE(widget.grab().toImage().save(QStringLiteral(ZOR_ARTIFACT_DIR "/") + QLatin1String(name)));
}

// Clicks the middle of the row's cell in column 1. The rectangle is in viewport coordinates, so
// the click goes to the viewport and not to the list itself. The dialog must be shown before the
// call; without a valid rectangle the helper stops before clicking.
void ClickRow(CStepsListCtrl* list, int row)
{
    const QRect cell = list->visualRect(list->model()->index(row, 1));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
}

// Compares the whole text exactly, including any ampersand that marks a shortcut key, and gives
// null when no button matches.
QPushButton* ButtonNamed(QDialog& dialog, const QString& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == text) return button;
    return nullptr;
}

} // namespace

// Steps are numbered from one and rows from zero: marked row 2 goes with the text "3", and a click
// on row 6 writes "7". The two must stay one apart.
TEST(JumpDlg, OpensOnTheWorkingStepAndTakesOnlyStepsOneToSixtyFour)
{
    // Records the beep and the focus change that a refused number causes.
    RecordingHost host;
    CJumpDlg dialog(SevenSteps(), 2, 3, 8);
    dialog.show();
    EXPECT_EQ(dialog.StepBox()->text(), "3");
    EXPECT_EQ(dialog.StepList()->Grid().MarkedRow(), 2);
    ClickRow(dialog.StepList(), 6);
    EXPECT_EQ(dialog.StepBox()->text(), "7");
    SaveShot(dialog, "jump_dialog.png");

    // The caption comes from the resource texts, so the button is found in whichever language is
    // loaded.
    QPushButton* ok = ButtonNamed(dialog, QString::fromStdString(LoadResString(3000)));
    ASSERT_TRUE(ok);
    // No number at all, then the values just outside both ends of the range 1 to 64.
    for (const char* refused : {"", "0", "65"}) {
        dialog.StepBox()->setText(QString::fromLatin1(refused));
        // Empties the log so that the comparison below sees only what this click caused.
        host.TakeLog();
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible()) << refused;
        EXPECT_EQ(host.TakeLog(), (QStringList{"beep", "focus:id1027"})) << refused;
    }
    // The upper limit is the fixed 64, not the program's length: the job has 8 entries and 64 is
    // still accepted.
    dialog.StepBox()->setText(QStringLiteral("64"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_nStep, 64);
}

// The click on row 4 selects another step, yet after Cancel m_nStep still holds 1. Only an
// accepted dialog may change it.
TEST(JumpDlg, CancelAfterAClickJumpsNowhere)
{
    RecordingHost host;
    CJumpDlg dialog(SevenSteps(), 0, 1, 1);
    dialog.show();
    ClickRow(dialog.StepList(), 4);
    QTest::mouseClick(ButtonNamed(dialog, QString::fromStdString(LoadResString(3001))), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.m_nStep, 1);
}

// Facts with fixed values whose shown form the tests know: unit 3 and channel 8 become "03-8", and
// cycle 12 becomes "12". Fields not set here keep their defaults.
CChannelInfoRows::SFacts SampleFacts()
{
    CChannelInfoRows::SFacts facts;
    facts.job = SevenSteps();
    GbkText::ToField(facts.job.szCreator, sizeof(facts.job.szCreator), "王工");
    GbkText::ToField(facts.job.szBatchNo, sizeof(facts.job.szBatchNo), "B-2026-03");
    // Appears in the information list as "+500.00/-500.00 mA", one value for both directions.
    facts.job.fCurRange = 500;
    facts.job.nRecTime = 60;
    facts.nUnitNo = 3;
    facts.nChlNo = 8;
    // Counts from zero: 2 marks the third row of the step list.
    facts.nWorkingStep = 2;
    facts.cycle = 12;
    facts.strStartTime = "2026.03.07 09:05:02";
    facts.strJobFile = "/home/operator/programs/LiIon-2C.job";
    facts.strBackupPath = "/srv/backup/_COM3/20260307_090502_03_8.vqa";
    facts.strVersion = "V6.8 2019-04";
    return facts;
}

// The texts of the dialog that do not show whole.
QStringList CutInfoTexts(CChlStatusDlg& dialog)
{
    // The step lists draw their texts with their own margin and border.
    return CutTexts::Cells(*dialog.InfoList(), 2 * CStepItemDelegate::kTextMargin + 2) +
           CutTexts::Widgets(dialog);
}

// The dialog is shown before the search for cut texts, because that search skips hidden widgets
// and would otherwise find nothing to measure.
TEST(ChlStatusDlg, RowsOfTheChannelAndItsProgramWithTheStepMarked)
{
    CChlStatusDlg dialog(SampleFacts());
    dialog.show();
    const CStepGrid& info = dialog.InfoList()->Grid();
    EXPECT_EQ(info.Cell(0, 1), "03-8");
    EXPECT_EQ(info.Cell(2, 1), LoadResString(606));
    EXPECT_EQ(info.Cell(2, 3), "12");
    EXPECT_EQ(info.Cell(6, 3), "+500.00/-500.00 mA");
    EXPECT_EQ(dialog.StepList()->Grid().MarkedRow(), 2);
    EXPECT_EQ(dialog.StepList()->model()->rowCount(), 8);
    // Every information row shows without scrolling.
    EXPECT_FALSE(dialog.InfoList()->verticalScrollBar()->isVisible());
    // Joining the cut texts into one string makes a failure print them; an empty string means that
    // all fit.
    EXPECT_EQ(CutInfoTexts(dialog).join(QStringLiteral(" | ")).toStdString(), "");
    SaveShot(dialog, "channel_info_dialog.png");
}

// The English texts are switched on before the dialog is built and stay on until the checks end.
// The check for "Record voltage" proves that the switch took effect, since otherwise the width
// check would measure the Chinese labels.
TEST(ChlStatusDlg, TheEnglishLabelsShowWhole)
{
    ScopedEnglishTexts english;
    CChlStatusDlg dialog(SampleFacts());
    dialog.show();
    EXPECT_EQ(dialog.InfoList()->Grid().Cell(5, 0), "Record voltage");
    EXPECT_EQ(CutInfoTexts(dialog).join(QStringLiteral(" | ")).toStdString(), "");
    SaveShot(dialog, "channel_info_dialog_en.png");
}

// Each unit owns nine controls in a row: eight channel boxes, then the unit button. Unit 0 has 0
// to 7 and button 8, unit 1 has 9 to 16 and button 17. The mask is indexed by the unit's position,
// so the unit with address 9 is found under 1.
TEST(SelChlDlg, TicksMakeTheMaskAndTheUnitButtonInvertsItsRow)
{
    SLineView line;
    for (u8 address : {0, 9}) {
        SUnitView unit;
        unit.byAddress = address;
        unit.byComNo = 3;
        line.units.push_back(unit);
    }
    // The dialog is given only the number of units, so port and address reach it through these
    // labels, which must be rebuilt first. Port 3 and address 9 give "0310": the address is shown
    // plus one.
    CUnitLabels::Rebuild(line);
    CSelChlDlg dialog(2);
    dialog.show();
    EXPECT_EQ(dialog.GridControl(0)->objectName(), "id5000");
    EXPECT_EQ(dialog.GridControl(17)->objectName(), "id5017");
    EXPECT_EQ(dialog.GridControl(17)->text(), "0310");
    // Controls 9 and 11 are the first and third channel of unit 1, which sets bits 0 and 2: 0x05.
    QTest::mouseClick(dialog.GridControl(9), Qt::LeftButton);
    QTest::mouseClick(dialog.GridControl(11), Qt::LeftButton);
    // Ticks 0 and 1 give 0x03 for unit 0; inverting the row afterwards leaves 0xFC. The inversion
    // has to come after the ticks for this result.
    QTest::mouseClick(dialog.GridControl(0), Qt::LeftButton);
    QTest::mouseClick(dialog.GridControl(1), Qt::LeftButton);
    QTest::mouseClick(dialog.GridControl(8), Qt::LeftButton); // invert unit 0's row
    SaveShot(dialog, "channel_selection_dialog.png");
    QTest::mouseClick(ButtonNamed(dialog, QString::fromStdString(LoadResString(3000))), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Mask().Get(0), 0xFC);
    EXPECT_EQ(dialog.Mask().Get(1), 0x05);
}

// Six units make 54 controls, and number 45 (5 * 9) is the first channel of the last unit. It
// starts out of sight and one single step of the scroll bar brings it into view.
TEST(SelChlDlg, SixUnitsScrollAndCloseReturnsTwo)
{
    SLineView line;
    for (u8 address = 0; address < 6; ++address) {
        SUnitView unit;
        unit.byAddress = address;
        unit.byComNo = 12;
        line.units.push_back(unit);
    }
    CUnitLabels::Rebuild(line);
    CSelChlDlg dialog(6);
    dialog.show();
    ASSERT_TRUE(dialog.ScrollBar()->isVisible());
    EXPECT_EQ(dialog.ScrollBar()->maximum(), 240);
    // Taken before scrolling, to prove below that a step down and a step back leave the control
    // exactly where it was.
    const QRect start = dialog.GridControl(45)->geometry();
    EXPECT_FALSE(dialog.GridControl(45)->isVisible());
    dialog.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_TRUE(dialog.GridControl(45)->isVisible());
    SaveShot(dialog, "channel_selection_scrolled.png");
    dialog.ScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(dialog.GridControl(45)->geometry(), start);
    // Control 3 sets bit 3, 0x08. The mask keeps the tick even though the dialog ends as rejected,
    // so a caller has to look at the result before using the mask.
    QTest::mouseClick(dialog.GridControl(3), Qt::LeftButton);
    QTest::mouseClick(ButtonNamed(dialog, QString::fromStdString(LoadResString(3403))), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.Mask().Get(0), 0x08);
}

// The sheets the grid's commands open besides the normal one: the dynamic
// step sheet (copy steps, move), the batch step sheet and the record page.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "RecordingHost.h"
#include "editors/DynStepPageLogic.h"
#include "editors/qt/BatchListCtrl.h"
#include "editors/qt/BatchStepSheet.h"
#include "editors/qt/DynStepSheet.h"
#include "editors/qt/DynStepsListCtrl.h"
#include "editors/qt/RecordPage.h"
#include "editors/qt/SetDynStepPage.h"
#include "editors/qt/SetStepPage.h"
#include "records/GbkText.h"
#include "records/ZorStep.h"

using namespace ZorStep;
using D = CDynStepPageLogic;

namespace {

// A valid program of charge, rest and End. Each value given needs its number, its set byte and its
// bit in nSetMask: the charge has current, voltage and time, hence 0x07, and the rest has a time
// alone, hence 0x01. The charge keeps its minutes in nTime, the rest in its value. nStepCount
// includes the End step.
st_StepJob Program()
{
    st_StepJob job;
    st_StepItem& charge = job.Steps[0];
    charge.nType = stChargeCurrent;
    charge.dValue = 0.57;
    charge.bCurSet = 1;
    charge.dVoltage = 4.2;
    charge.bVolSet = 1;
    charge.nTime = 120;
    charge.bTimeSet = 1;
    charge.nSetMask = 0x07;
    job.Steps[1].nType = stRest;
    job.Steps[1].SetValueU32(10);
    job.Steps[1].bTimeSet = 1;
    job.Steps[1].nSetMask = 0x01;
    job.Steps[2].nType = stEnd;
    job.nStepCount = 3;
    job.nStartStep = 1;
    job.bRecTimeOn = 1;
    job.nRecTime = 30;
    return job;
}

// Clicks the button instead of calling accept, so the sheet's own checks run and may keep it open.
// The dialog must contain a QDialogButtonBox, as the result of findChild is used unchecked.
void PressOk(QDialog& dialog)
{
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Returns void because ASSERT_TRUE requires it; a failed save marks the test as failed but ends
// this helper alone, and the test goes on.
void SaveShot(QWidget& widget, const char* name)
{
    QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
    ASSERT_TRUE(widget.grab().toImage().save(QStringLiteral(ZOR_ARTIFACT_DIR "/") + QLatin1String(name)));
}

} // namespace

TEST(DynStepSheet, ChannelsChosenAndOnlyTheTextsChecked)
{
    RecordingHost host;
    st_StepJob job = Program();
    job.bVolHighOn = 1;
    job.fVolHigh = -1; // beyond this page's bounds, but not the operator's to change
    job.nProtectDelay = 9;
    CDynStepSheet sheet(&job, 1, QStringLiteral("复制工步设置"), 2, 1, nullptr);
    int runs = 0;
    // Stands in for the channel dialog. The first run sets 0x05 and accepts; the second sets 0x05
    // << 1 = 0x0A and returns false, so the sheet must drop what the chooser wrote into the mask.
    // The lambda refers to runs, which therefore has to live as long as the chooser is in use.
    sheet.SetChannelChooser([&runs](QWidget*, int units, st_UnitChlMask& mask) {
        EXPECT_EQ(units, 2);
        mask.Set(1, u8(0x05 << runs));
        return ++runs == 1; // the second run is cancelled
    });
    sheet.resize(sheet.sizeHint().expandedTo(QSize(1000, 600)));
    sheet.show();
    EXPECT_EQ(sheet.ChannelMask().Get(1), 0) << "nothing chosen yet";
    QTest::mouseClick(sheet.SelectButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.SelectButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.ChannelMask().Get(1), 0x05) << "a cancelled choice keeps the mask";

    for (int id : D::kDisabled) EXPECT_FALSE(sheet.Page()->Control(id)->isEnabled()) << id;
    EXPECT_TRUE(sheet.Page()->Control(D::kStartStepSpin)->isEnabled());
    EXPECT_EQ(qobject_cast<QLineEdit*>(sheet.Page()->Control(D::kVolHigh))->text(), "-1");
    EXPECT_EQ(sheet.Page()->StepList()->model()->index(0, kColCurrent).data().toString(), "0.57");
    SaveShot(sheet, "dyn_step_sheet.png");

    auto* creator = qobject_cast<QLineEdit*>(sheet.Page()->Control(D::kCreator));
    creator->setText(QString(20, QLatin1Char('c')));
    PressOk(sheet);
    EXPECT_TRUE(sheet.isVisible()) << "a creator too long for its field is refused";
    EXPECT_EQ(host.TakeLog(), (QStringList{"beep", "focus:id2010"}));
    creator->setText(QStringLiteral("王工"));
    PressOk(sheet);
    EXPECT_FALSE(sheet.isVisible());
    // Exact equality holds because the item itself is kept; it is not read back from the text in
    // the cell.
    EXPECT_EQ(job.Steps[0].dValue, 0.57) << "an unedited row keeps its item";
    EXPECT_EQ(job.nStepCount, 3);
    EXPECT_EQ(job.fVolHigh, -1);
    EXPECT_EQ(job.nProtectDelay, 9u);
    EXPECT_EQ(GbkText::FromField(job.szCreator, sizeof(job.szCreator)), "王工");
}

TEST(BatchStepSheet, OneRowPerChannelAndTheTextsCutToTheirFields)
{
    RecordingHost host;
    st_StepJob job = Program();
    std::vector<st_BatchUnit> batch(2);
    // Two channels of unit 1 and one of unit 5, in two batches. The list puts them one after
    // another, labelled unit-channel.
    for (u32 chl : {1u, 3u}) batch[0].Channels.push_back(st_BatchChannel{1, chl, {}, {}, {}});
    batch[1].Channels.push_back(st_BatchChannel{5, 8, {}, {}, {}});
    CBatchStepSheet sheet(&job, 1, QStringLiteral("工步设置"), 1, nullptr, batch, "/srv/db");
    sheet.resize(sheet.sizeHint().expandedTo(QSize(1000, 700)));
    sheet.show();
    CBatchListCtrl* list = sheet.BatchList();
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->item(0, 0)->text(), "1-1");
    EXPECT_EQ(list->item(1, 0)->text(), "1-3");
    EXPECT_EQ(list->item(2, 0)->text(), "5-8");
    EXPECT_FALSE(sheet.Page()->Control(CStepPageLogic::kBatchNo)->isVisible());
    EXPECT_FALSE(sheet.Page()->Control(CStepPageLogic::kSpecificCapacity)->isVisible());

    // Typed in place, as the operator does.
    list->setCurrentCell(2, 1);
    // Making the cell current is enough to open its editor. No Enter follows the typing, so
    // pressing OK has to bring the open text into the record as well.
    auto* editor = list->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    QTest::keyClicks(editor, QString(25, QLatin1Char('B')));
    list->item(2, 2)->setText(QStringLiteral("第三批"));
    SaveShot(sheet, "batch_step_sheet.png");

    // A limit the batch page refuses keeps the sheet open, but the texts are stored.
    auto* high = qobject_cast<QLineEdit*>(sheet.Page()->Control(CStepPageLogic::kVolHigh));
    // setChecked does not emit clicked, so a handler for clicks would not run; the value box is
    // enabled by hand on the next line.
    qobject_cast<QCheckBox*>(sheet.Page()->Control(CStepPageLogic::kVolHighCheck))->setChecked(true);
    high->setEnabled(true);
    high->setText(QStringLiteral("40000"));
    PressOk(sheet);
    EXPECT_TRUE(sheet.isVisible());
    // Of the 25 letters typed 19 remain, followed by the terminator.
    EXPECT_EQ(std::string(batch[1].Channels[0].szBatchNo), std::string(19, 'B'));
    EXPECT_EQ(GbkText::FromField(batch[1].Channels[0].szRemark, 100), "第三批");
    EXPECT_EQ(batch[0].Channels[0].szBatchNo[0], 0);

    high->setText(QStringLiteral("4.25"));
    // Drops the entries of the refused attempt, so a failure message below shows what the second
    // one logged.
    host.TakeLog();
    PressOk(sheet);
    EXPECT_FALSE(sheet.isVisible()) << host.log.join('|').toStdString();
    std::string folder, name;
    EXPECT_EQ(sheet.GetVqbSetting(folder, name), 1);
    EXPECT_EQ(folder, "");
}

TEST(RecordPage, BoxesFollowTheirChecksAndANewProgramRecordsByTime)
{
    RecordingHost host;
    st_StepJob job;
    // Limits switched on in the record beforehand: opening the page with 0, as a new program, must
    // switch them off again.
    job.bVolHighOn = 1;
    job.fVolHigh = 4.25f;
    job.bCurRangeOn = 1;
    CRecordPage page(job, 0);
    page.resize(page.sizeHint().expandedTo(QSize(620, 420)));
    page.show();
    EXPECT_EQ(job.bRecTimeOn, 1);
    EXPECT_EQ(job.nRecTime, 5u);
    EXPECT_EQ(job.bVolHighOn, 0);
    EXPECT_EQ(job.bCurRangeOn, 0);
    EXPECT_TRUE(page.Control(CRecordPage::kRecTime)->isEnabled());
    EXPECT_FALSE(page.Control(CRecordPage::kRecCur)->isEnabled());
    EXPECT_FALSE(page.Control(CRecordPage::kNameBox)->isEnabled());
    QTest::mouseClick(qobject_cast<QRadioButton*>(page.Control(CRecordPage::kCustomName)), Qt::LeftButton);
    EXPECT_TRUE(page.Control(CRecordPage::kNameBox)->isEnabled());
    auto* volHigh = qobject_cast<QCheckBox*>(page.Control(CRecordPage::kVolHighCheck));
    // A mouse click, unlike setChecked, also emits clicked, so the page itself enables the value
    // box.
    QTest::mouseClick(volHigh, Qt::LeftButton);
    EXPECT_TRUE(page.Control(CRecordPage::kVolHigh)->isEnabled());
    SaveShot(page, "record_page.png");

    qobject_cast<QLineEdit*>(page.Control(CRecordPage::kVolHigh))->setText(QStringLiteral("4.3"));
    EXPECT_TRUE(page.SavePage());
    EXPECT_EQ(page.NamingIndex(), 1);
    EXPECT_EQ(job.bVolHighOn, 1);
    EXPECT_FLOAT_EQ(job.fVolHigh, 4.3f);
    // The box is disabled, as its check is off, yet SavePage still reads it and refuses text that
    // is no number.
    qobject_cast<QLineEdit*>(page.Control(CRecordPage::kRecCur))->setText(QStringLiteral("x"));
    EXPECT_FALSE(page.SavePage());
    EXPECT_EQ(host.TakeLog(), (QStringList{"beep", "focus:id1016"})) << "no box on this page";
}

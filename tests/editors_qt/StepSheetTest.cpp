/*
 * Works the step program sheet as an operator would: clicking cells, choosing types, typing,
 * pasting and pressing its buttons, then checking the list, the host's log and the job behind the
 * sheet. The fixture opens a sheet on its own job before each test, and a value typed into a cell
 * stays in an open editor until another action commits it. Some settings reach the job at once,
 * others are checked after OK. Files are written to a temporary folder and pictures to the
 * artifact folder.
 */
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QStyle>
#include <QInputMethodEvent>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string_view>

#include "RecordingHost.h"
#include "editors/qt/DlgSetBak.h"
#include "editors/qt/SetStepPage.h"
#include "editors/qt/StepSheet.h"
#include "editors/qt/StepsListCtrl.h"
#include "records/AppPaths.h"
#include "records/GbkText.h"
#include "records/ResString.h"
#include "records/StepJobFile.h"
#include "records/ZorStep.h"
#include "tests/support/TempDir.h"
#include "tests/window_qt/ScopedEnglishTexts.h"

using namespace ZorStep;
using P = CStepPageLogic;

namespace {

// Looks the text up at the moment of the call, so the result follows the language in use then.
QString Res(u32 id) { return QString::fromStdString(LoadResString(id)); }

} // namespace

// The order of the members matters: they are destroyed in reverse, so the sheet goes before the
// job it points to, the folder and the host.
class StepSheetTest : public testing::Test {
protected:
    void SetUp() override { OpenSheet(); }

    // Opens the sheet on `job` in the language of the texts now in use.
    void OpenSheet()
    {
        // The old sheet is destroyed first, so that two sheets never work on the same job.
        sheet.reset();
        // OK refuses a start step of 0, so the tests that press OK need a valid one from the
        // beginning.
        job.nStartStep = 1;
        sheet = std::make_unique<CStepSheet>(&job, 0, QStringLiteral("工步设置"), 0, nullptr, dir.Path());
        // The sheet opens at least as large as it wants to be.
        sheet->resize(sheet->sizeHint().expandedTo(QSize(1000, 640)));
        sheet->show();
        sheet->activateWindow();
        // Keyboard focus is given only in an active window, and several tests check it. A failure
        // here during SetUp() keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        // The list belongs to the sheet, so this pointer has to be fetched again whenever a new
        // sheet is made.
        list = sheet->Page()->StepList();
    }

    void ClickCell(int row, int column)
    {
        // The rectangle is in viewport coordinates, which is why the click goes to the viewport
        // and not to the list itself.
        const QRect cell = list->visualRect(list->model()->index(row, column));
        ASSERT_TRUE(cell.isValid()) << row << "," << column;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Opens the picker on a row's name cell and chooses a type.
    void PickType(int row, u8 type)
    {
        ClickCell(row, kColName);
        auto* picker = qobject_cast<QComboBox*>(list->OpenEditor());
        ASSERT_TRUE(picker);
        const auto& order = CStepTypes::PickerOrder();
        // The position of the type in the picker order is also its index in the combo box.
        const int at = int(std::find(order.begin(), order.end(), type) - order.begin());
        picker->setCurrentIndex(at);
        // setCurrentIndex() does not emit activated(), which Qt keeps for choices made by the
        // user, so the test emits it to finish the edit.
        Q_EMIT picker->activated(at);
        EXPECT_EQ(list->OpenEditor(), nullptr) << "a choice ends the edit";
    }

    // Leaves the editor open with the typed text in it. Clicking another cell, pressing OK or
    // calling CommitOpenEditor() moves the text into the list.
    void TypeValue(int row, int column, const char* keys)
    {
        ClickCell(row, column);
        auto* box = qobject_cast<QLineEdit*>(list->OpenEditor());
        ASSERT_TRUE(box) << "no numeric editor on " << row << "," << column;
        QTest::keyClicks(box, keys);
    }

    // Pastes into a cell's editor: what the keys cannot type still gets in.
    void PasteValue(int row, int column, const QString& text)
    {
        ClickCell(row, column);
        auto* box = qobject_cast<QLineEdit*>(list->OpenEditor());
        ASSERT_TRUE(box) << "no numeric editor on " << row << "," << column;
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(box, QKeySequence::Paste);
        // Confirms that the paste went in unfiltered; otherwise the caller would be testing a
        // different value.
        ASSERT_EQ(box->text(), text);
    }

    QString Cell(int row, int column) const { return list->model()->index(row, column).data().toString(); }
    QLineEdit* Box(int id) const { return qobject_cast<QLineEdit*>(sheet->Page()->Control(id)); }

    // The rows must be filled from the top. The list starts with just the End row, and choosing a
    // type on that row turns it into a step and puts a new End row below it, so row 1 exists only
    // after row 0 has its type.
    void TypeThreeSteps()
    {
        PickType(0, stChargeCurrent);
        TypeValue(0, kColTime, "60");
        TypeValue(0, kColVoltage, "4.2");
        TypeValue(0, kColCurrent, "5a00");
        PickType(1, stRest);
        TypeValue(1, kColTime, "10");
        PickType(2, stDischargeCurrent);
        TypeValue(2, kColCurrent, "1000");
        TypeValue(2, kColVoltage, "3.0");
        // The last value is still in its editor, as no further click follows to commit it.
        list->CommitOpenEditor();
    }

    void PressOk() { QTest::mouseClick(sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton); }

    RecordingHost host;
    TempDir dir;
    st_StepJob job;
    std::unique_ptr<CStepSheet> sheet;
    CStepsListCtrl* list = nullptr;
};

TEST_F(StepSheetTest, AProgramTypedRowByRowKeepsItsEndRowAndIsStoredOnOk)
{
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(Cell(0, kColName), Res(406));
    TypeThreeSteps();
    ASSERT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(Cell(0, kColCurrent), "500") << "the numeric editor drops letters";
    EXPECT_EQ(Cell(3, kColNumber), "4");
    EXPECT_EQ(Cell(3, kColName), Res(406));

    PressOk();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_TRUE(host.log.isEmpty()) << host.log.join('|').toStdString();
    // The End row is counted, so three typed steps give 4.
    ASSERT_EQ(job.nStepCount, 4);
    EXPECT_EQ(job.Steps[0].nType, stChargeCurrent);
    EXPECT_EQ(job.Steps[0].nTime, 60u);
    EXPECT_DOUBLE_EQ(job.Steps[0].dVoltage, 4.2);
    EXPECT_DOUBLE_EQ(job.Steps[0].dValue, 500);
    EXPECT_EQ(job.Steps[1].nType, stRest);
    // A rest step keeps its time in the value read by GetValueU32(), while the charge step above
    // keeps its time in nTime.
    EXPECT_EQ(job.Steps[1].GetValueU32(), 10u);
    EXPECT_EQ(job.Steps[2].nType, stDischargeCurrent);
    EXPECT_DOUBLE_EQ(job.Steps[2].dValue, 1000);
    EXPECT_EQ(job.Steps[3].nType, stEnd);
    // Nobody typed this: a new program records by time, every 5 units, by default.
    EXPECT_EQ(job.bRecTimeOn, 1);
    EXPECT_EQ(job.nRecTime, 5u);
}

TEST_F(StepSheetTest, InsertAndDeleteRowsFromTheSelection)
{
    TypeThreeSteps();
    // Row 3 is the End row, so the new row has to push it down to row 4, where it is renumbered 5.
    list->selectRow(3);
    list->InsertRow();
    ASSERT_EQ(list->model()->rowCount(), 5);
    EXPECT_EQ(Cell(3, kColName), "") << "inserted before the End row";
    EXPECT_EQ(Cell(4, kColNumber), "5");

    list->selectRow(0);
    list->DeleteRow();
    ASSERT_EQ(list->model()->rowCount(), 4);
    // The charge step is gone, and the rest step has moved up and taken number 1.
    EXPECT_EQ(Cell(0, kColName), Res(404));
    EXPECT_EQ(Cell(0, kColNumber), "1");

    // The rows are now rest, discharge, the blank one and End, so index 3 is the End row again.
    list->selectRow(3);
    list->DeleteRow();
    EXPECT_EQ(list->model()->rowCount(), 4) << "the End row stays";
    list->clearSelection();
    list->InsertRow();
    EXPECT_EQ(Cell(0, kColName), "") << "with nothing selected the new row is row 1";
}

TEST_F(StepSheetTest, ARowMissingItsRequiredValueKeepsTheSheetOpenWithItsMessage)
{
    PickType(0, stChargeCurrent);
    // The time alone is not enough for this type. The current is what is missing: the same step
    // with a current of 500 and a time is accepted in the half-minute test.
    TypeValue(0, kColTime, "5");
    PressOk();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(host.TakeLog(), QStringList{"box:" + Res(133) + ":" + Res(430) + ":info"});
}

TEST_F(StepSheetTest, OkWithABadStartStepStaysOpenOnThatBox)
{
    const QString box = "box:" + Res(133) + ":" + Res(CPageExchange::kBadInputTextId);
    // A number outside the range only beeps and moves the focus, while an empty box is reported in
    // a message first. The sheet stays open between the rows, so each one starts from the state
    // the previous refusal left.
    const struct {
        const char* text;
        QStringList log;
    } cases[] = {
        {"65", {"beep", "focus:id1027"}},
        {"0", {"beep", "focus:id1027"}},
        {"", {box, "beep", "focus:id1027"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Box(P::kStartStep)->setText(c.text);
        PressOk();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(host.TakeLog(), c.log);
        EXPECT_TRUE(Box(P::kStartStep)->hasFocus());
    }
    Box(P::kStartStep)->setText("1");
    PressOk();
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(StepSheetTest, OkWithAnOutOfRangeTimeOrCycleCellSaysSoAndFocusesTheCell)
{
    // The order is part of the check: the message comes before the focus moves to the list.
    const QStringList told{"box:" + Res(133) + ":" + Res(CPageExchange::kBadInputTextId), "beep", "focus:id1002"};
    // The values fail on both sides. 3000000000 would fit in 32 unsigned bits but exceeds
    // 2147483647, the largest signed value, and 99999999999 fits in neither.
    const struct {
        u8 type;
        int column;
        const char* text;
    } cases[] = {
        {stChargeCurrent, kColTime, "-5"},
        {stRest, kColTime, "3000000000"},
        {stCycle, kColCycleCount, "-2"},
        {stCycle, kColCycleCount, "99999999999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Brings the list back to its End row, so the cell refused in the previous pass cannot
        // cause this pass's message.
        QTest::mouseClick(sheet->Button(CStepSheet::kClearButton), Qt::LeftButton);
        PickType(0, c.type);
        // The other required cells are filled, so that the cell under test is the only reason for
        // a refusal.
        if (c.type == stChargeCurrent) TypeValue(0, kColCurrent, "500");
        if (c.type == stCycle) TypeValue(0, kColCycleStart, "1");
        // Left open in its editor: OK commits it first.
        PasteValue(0, c.column, c.text);
        ASSERT_TRUE(list->OpenEditor());
        // Drops whatever the steps so far have logged, leaving only what OK adds.
        host.TakeLog();
        PressOk();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(host.TakeLog(), told);
        // The refused text stays in the cell for the operator to correct.
        EXPECT_EQ(Cell(0, c.column), c.text);
        EXPECT_TRUE(list->hasFocus());
        EXPECT_EQ(list->currentIndex(), list->model()->index(0, c.column));
        // The grid keeps its own current cell beside the one of the Qt view, and the two must
        // agree.
        EXPECT_EQ(list->Grid().CurrentRow(), 0);
        EXPECT_EQ(list->Grid().CurrentColumn(), c.column);
    }
    // Enter opens the editor on that cell; a value in range is then taken.
    QTest::keyClick(list, Qt::Key_Return);
    auto* box = qobject_cast<QLineEdit*>(list->OpenEditor());
    ASSERT_TRUE(box);
    // The cell still holds 99999999999 from the last row of the table, so the 3 has to replace it.
    box->selectAll();
    QTest::keyClicks(box, "3");
    PressOk();
    EXPECT_FALSE(sheet->isVisible());
    // For a cycle step the repeat count is what nTime holds.
    EXPECT_EQ(job.Steps[0].nTime, 3u);
}

TEST_F(StepSheetTest, HalfAMinuteInATimeCellIsNeverTakenForLess)
{
    const struct {
        const char* language;
        QString missingTime;
    } languages[] = {
        {"Chinese", QStringLiteral("注意：时间不能为空！")},
        {"English", QStringLiteral("Note: the time must not be empty!")},
    };
    for (const auto& l : languages) {
        SCOPED_TRACE(l.language);
        // Filled only in the English pass. It must exist before OpenSheet(), since the sheet is to
        // be built with those texts, and it ends with the pass.
        std::optional<ScopedEnglishTexts> english;
        if (std::string_view(l.language) == "English") english.emplace();
        // Assigned in place, so the second language starts from an empty program at the same
        // address.
        job = st_StepJob{};
        OpenSheet();
        PickType(0, stRest);
        PickType(1, stChargeCurrent);
        TypeValue(1, kColCurrent, "500");
        const std::string missing = ("box:" + Res(133) + ":" + l.missingTime + ":info").toStdString();
        // The rows are corrected one after the other. Row 0 holds "05" by the time row 1 gets its
        // fraction, so the second message can only be about row 1.
        for (int row : {0, 1}) {
            SCOPED_TRACE(row == 0 ? "rest" : "charge");
            // Pasted, the fraction reaches the cell; OK and Save tell the
            // operator the time is missing and store no time.
            PasteValue(row, kColTime, QStringLiteral("0.5"));
            host.TakeLog();
            PressOk();
            EXPECT_TRUE(sheet->isVisible());
            EXPECT_EQ(host.TakeLog().join('|').toStdString(), missing);
            // The type is already in the job although OK was refused, so it is the time fields
            // that show the fraction was not stored.
            EXPECT_EQ(job.Steps[row].nType, row == 0 ? stRest : stChargeCurrent);
            EXPECT_EQ(job.Steps[row].bTimeSet, 0);
            EXPECT_EQ(job.Steps[row].nTime, 0u);
            EXPECT_EQ(job.Steps[row].GetValueU32(), 0u);
            host.savePath = QString::fromStdString(dir / "half.job");
            QTest::mouseClick(sheet->Button(CStepSheet::kSaveButton), Qt::LeftButton);
            // Entry 0 is the save picker, which comes before the check of the program. value(1)
            // gives an empty string when there is no second entry, so a missing message fails the
            // comparison instead of crashing.
            EXPECT_EQ(host.TakeLog().value(1).toStdString(), missing);
            EXPECT_FALSE(std::filesystem::exists(dir / "half.job"));
            // Typed, the point is not taken.
            ClickCell(row, kColTime);
            auto* box = qobject_cast<QLineEdit*>(list->OpenEditor());
            ASSERT_TRUE(box);
            // The rejected "0.5" is still in the cell and has to be replaced. Of the three keys
            // the point is dropped, which leaves "05".
            box->selectAll();
            QTest::keyClicks(box, "0.5");
            EXPECT_EQ(box->text().toStdString(), "05");
            list->CommitOpenEditor();
            EXPECT_EQ(Cell(row, kColTime).toStdString(), "05");
        }
        list->setFocus();
        QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
        ASSERT_TRUE(sheet->grab().toImage().save(QStringLiteral(ZOR_ARTIFACT_DIR "/step_sheet_time_%1.png").arg(l.language)));
        PressOk();
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(host.TakeLog().join('|').toStdString(), "");
        // The "05" in the cells is stored as the number 5, for the rest step in its value and for
        // the charge step in nTime.
        EXPECT_EQ(job.Steps[0].GetValueU32(), 5u);
        EXPECT_EQ(job.Steps[1].nTime, 5u);
        EXPECT_EQ(job.Steps[1].bTimeSet, 1);
    }
}

TEST_F(StepSheetTest, ATypeChosenWithTheKeysClearsTheOldValuesToo)
{
    TypeThreeSteps();
    ClickCell(0, kColName);
    auto* picker = qobject_cast<QComboBox*>(list->OpenEditor());
    ASSERT_TRUE(picker);
    // On a closed combo box this key moves to the next entry and emits activated() by itself, so
    // no signal has to be emitted by hand as in PickType().
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(Cell(0, kColName), Res(402));
    EXPECT_EQ(Cell(0, kColTime), "");
    EXPECT_EQ(Cell(0, kColCurrent), "");
    // The neighbouring row must keep its values.
    EXPECT_EQ(Cell(1, kColTime), "10");
}

TEST_F(StepSheetTest, CheckBoxesEnableTheirBoxesAndTheFiltersHoldTheTexts)
{
    auto* check = qobject_cast<QCheckBox*>(sheet->Page()->Control(P::kVolHighCheck));
    EXPECT_FALSE(Box(P::kVolHigh)->isEnabled());
    // The click lands 6 pixels from the left edge, on the indicator, at half the height.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
    EXPECT_TRUE(Box(P::kVolHigh)->isEnabled());
    // The job follows the check box at once, without OK.
    EXPECT_EQ(job.bVolHighOn, 1);

    Box(P::kCreator)->setFocus();
    // Sixteen letters are typed and fourteen fit.
    QTest::keyClicks(Box(P::kCreator), "abcdefghijklmnop");
    EXPECT_EQ(Box(P::kCreator)->text(), "abcdefghijklmn");
    // Backspace has to work in a full box, so the filter must not swallow editing keys.
    QTest::keyClick(Box(P::kCreator), Qt::Key_Backspace);
    EXPECT_EQ(Box(P::kCreator)->text(), "abcdefghijklm");

    // The second point, the minus sign and the letter are dropped, and the 3 is then added to
    // "12.5".
    QTest::keyClicks(Box(P::kSpecificCapacity), "12.5.-x3");
    EXPECT_EQ(Box(P::kSpecificCapacity)->text(), "12.53");
    PressOk();
    std::string capacity;
    sheet->GetSpecificCapacity(capacity);
    EXPECT_EQ(capacity, "12.53");
    EXPECT_EQ(GbkText::FromField(job.szCreator, sizeof(job.szCreator)), "abcdefghijklm");
}

namespace {

// What an input method does when the operator picks a candidate.
void Commit(QWidget* box, const QString& text)
{
    // Committed text reaches the widget without any key press, so a filter that looks at keys
    // alone would miss it.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(box, &event);
}

// Types each character as a key press carrying it, as a keyboard layout of
// that language does.
void Type(QWidget* box, const QString& text)
{
    for (QChar c : text) {
        // The key code is 0, so the character can be recognised only by the text that the event
        // carries.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(box, &press);
    }
}

} // namespace

TEST_F(StepSheetTest, InputMethodTextAndTypingAreFilteredAlike)
{
    // Chinese characters count as two bytes. The creator takes 14: ten letters leave room for 电池
    // but not for 组. With thirteen letters 电 does not fit, yet the x after it does, so characters
    // are judged one by one. Nine characters, 18 bytes, fit in the batch number and a tenth does
    // not. Number boxes drop the full-width １ too.
    const struct {
        int id;
        const char* start;
        QString committed; // empty: typed instead
        QString typed;
        QString result;
    } cases[] = {
        // Byte limits count what the text takes in the file.
        {P::kCreator, "abcdefghij", QStringLiteral("电池组"), {}, QStringLiteral("abcdefghij电池")},
        {P::kCreator, "abcdefghijklm", QStringLiteral("电x"), {}, QStringLiteral("abcdefghijklmx")},
        {P::kCreator, "abcdefghijklm", {}, QStringLiteral("电"), QStringLiteral("abcdefghijklm")},
        {P::kBatchNo, "", QStringLiteral("一二三四五六七八九十"), {}, QStringLiteral("一二三四五六七八九")},
        {P::kSpecificCapacity, "", QStringLiteral("12.5.-a3"), {}, QStringLiteral("12.53")},
        // The number boxes of the record conditions and the protection.
        {P::kRecTime, "", QStringLiteral("１2a3.5"), {}, QStringLiteral("235")},
        {P::kRecTime, "", {}, QStringLiteral("1.5a"), QStringLiteral("15")},
        {P::kRecCur, "", QStringLiteral("0.5.5x"), {}, QStringLiteral("0.55")},
        {P::kRecVol, "", {}, QStringLiteral("-2.5e1"), QStringLiteral("2.51")},
        {P::kCurRange, "", {}, QStringLiteral("12.5.0a"), QStringLiteral("12.50")},
        {P::kProtectDelay, "", {}, QStringLiteral("1a0-"), QStringLiteral("10")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.result.toStdString());
        QLineEdit* box = Box(c.id);
        ASSERT_TRUE(box);
        // Some of these boxes are disabled until their check box is set, and a disabled box would
        // not accept the input.
        box->setEnabled(true);
        box->setText(c.start);
        box->setFocus();
        if (!c.committed.isEmpty()) Commit(box, c.committed);
        else Type(box, c.typed);
        EXPECT_EQ(box->text(), c.result) << box->text().toStdString();
    }

    // A line break takes two bytes of the remark.
    auto* remark = qobject_cast<QPlainTextEdit*>(sheet->Page()->Control(P::kRemark));
    remark->setFocus();
    // 98 letters and a two-byte line break make 100 bytes, one more than the field takes. With 97
    // letters the sum is 99, which fits and leaves no room for the "b" that follows.
    remark->setPlainText(QString(98, QLatin1Char('a')));
    // setPlainText() leaves the cursor at the start, so it is moved to where an operator would go
    // on typing.
    remark->moveCursor(QTextCursor::End);
    QTest::keyClick(remark, Qt::Key_Return);
    EXPECT_EQ(remark->toPlainText(), QString(98, QLatin1Char('a')));
    remark->setPlainText(QString(97, QLatin1Char('a')));
    remark->moveCursor(QTextCursor::End);
    QTest::keyClick(remark, Qt::Key_Return);
    EXPECT_EQ(remark->toPlainText(), QString(97, QLatin1Char('a')) + "\n");
    Commit(remark, QStringLiteral("b"));
    EXPECT_EQ(remark->toPlainText(), QString(97, QLatin1Char('a')) + "\n") << "the field is full";
}

TEST_F(StepSheetTest, SaveOpenAndClearThroughTheSheetButtons)
{
    TypeThreeSteps();
    host.savePath = QString::fromStdString(dir / "three.job");
    QTest::mouseClick(sheet->Button(CStepSheet::kSaveButton), Qt::LeftButton);
    EXPECT_EQ(ReadWholeFile(dir / "three.job").size(), 6956u);

    QTest::mouseClick(sheet->Button(CStepSheet::kClearButton), Qt::LeftButton);
    // Only the End row is left, so the four rows found after opening must come from the file.
    EXPECT_EQ(list->model()->rowCount(), 1);

    host.openPath = QString::fromStdString(dir / "three.job");
    QTest::mouseClick(sheet->Button(CStepSheet::kOpenButton), Qt::LeftButton);
    EXPECT_EQ(list->model()->rowCount(), 4);
    // Typed as 4.2; a loaded value is shown with four decimals.
    EXPECT_EQ(Cell(0, kColVoltage), "4.2000");
    // The name is kept without its folder.
    EXPECT_EQ(GbkText::FromWideField(job.wszJobFile, 260), "three.job");

    // The content is no step program, so opening it must fail with a message and leave the three
    // steps alone.
    WriteWholeFile(dir / "bad.job", "Quorvantine");
    host.openPath = QString::fromStdString(dir / "bad.job");
    host.TakeLog();
    QTest::mouseClick(sheet->Button(CStepSheet::kOpenButton), Qt::LeftButton);
    EXPECT_EQ(host.TakeLog(), (QStringList{"open:" + QString::fromStdString(AppPaths::AppFolder()), "box:" + Res(133) + ":" + Res(593)}));
    EXPECT_EQ(list->model()->rowCount(), 4) << "a refused file leaves the page as it was";

    host.savePath.clear();
    QTest::mouseClick(sheet->Button(CStepSheet::kSaveButton), Qt::LeftButton);
    // The single entry is the picker itself, so no message followed it.
    EXPECT_EQ(host.TakeLog().size(), 1) << "a cancelled save shows nothing";
}

TEST_F(StepSheetTest, ARemarkWithCrLfLineBreaksIsSavedAgainByteForByte)
{
    // Built without the sheet, so the file holds CR LF breaks that no text box has touched. The
    // record settings are the ones a new program has.
    st_StepJob stored;
    stored.nStartStep = 1;
    stored.nStepCount = 1;
    stored.Steps[0].nType = stEnd;
    stored.bRecTimeOn = 1;
    stored.nRecTime = 5;
    GbkText::ToField(stored.szRemark, sizeof(stored.szRemark), "第一行\r\n第二行\r\n");
    GbkText::ToWideField(stored.wszJobFile, 260, "remark.job");
    ASSERT_TRUE(CStepJobFile::Save(dir / "remark.job", stored));

    host.openPath = QString::fromStdString(dir / "remark.job");
    QTest::mouseClick(sheet->Button(CStepSheet::kOpenButton), Qt::LeftButton);
    auto* remark = qobject_cast<QPlainTextEdit*>(sheet->Page()->Control(P::kRemark));
    ASSERT_TRUE(remark);
    EXPECT_EQ(remark->toPlainText(), QStringLiteral("第一行\n第二行\n")) << "shown as two lines";

    host.savePath = QString::fromStdString(dir / "again.job");
    QTest::mouseClick(sheet->Button(CStepSheet::kSaveButton), Qt::LeftButton);
    // Compared inside EXPECT_TRUE, so that a difference does not print both files in full.
    EXPECT_TRUE(ReadWholeFile(dir / "again.job") == ReadWholeFile(dir / "remark.job")) << "the saved file differs";

    // A typed line break is stored as CR LF, as the program file's text fields hold it.
    remark->setFocus();
    // The text ends in a line break, so the cursor lands on an empty third line and the x starts
    // there.
    remark->moveCursor(QTextCursor::End);
    QTest::keyClicks(remark, "x");
    QTest::keyClick(remark, Qt::Key_Return);
    QTest::keyClicks(remark, "y");
    PressOk();
    EXPECT_EQ(GbkText::FromField(job.szRemark, sizeof(job.szRemark)), "第一行\r\n第二行\r\nx\r\ny");
    // The box goes on using plain line feeds; the change to CR LF affects the stored text only.
    EXPECT_EQ(remark->toPlainText(), QStringLiteral("第一行\n第二行\nx\ny"));
}

TEST_F(StepSheetTest, BackupAndDatabaseFileButtonsKeepTheDialogsChoices)
{
    // The host calls this while the dialog is open, in the middle of the button click below, so it
    // has to be set before the click. The cast is right because that button opens the backup
    // settings.
    host.onDialog = [&](QDialog& dialog) {
        auto& bak = static_cast<CDlgSetBak&>(dialog);
        static_cast<QLineEdit*>(bak.Control(FileDialogRules::kFolderBox))->setText(QString::fromStdString(dir / "bak"));
        // Emptied to see what is stored for a missing interval: the job gets 30.
        static_cast<QLineEdit*>(bak.Control(CDlgSetBak::kIntervalBox))->setText("");
        // A new program names its copies itself: the name must be typed.
        bak.accept();
        EXPECT_TRUE(bak.isVisible());
        // The refused dialog stays open, so the same one can be completed and accepted again.
        static_cast<QLineEdit*>(bak.Control(FileDialogRules::kNameBox))->setText("cell");
        bak.accept();
    };
    QTest::mouseClick(qobject_cast<QPushButton*>(sheet->Page()->Control(P::kBakButton)), Qt::LeftButton);
    EXPECT_EQ(GbkText::FromWideField(job.wszBakDir, 260), dir / "bak");
    EXPECT_EQ(job.nBakInterval, 30u);
    EXPECT_EQ(GbkText::FromWideField(job.wszBakFileName, 260), "cell");

    // Accepts the dialog untouched, so the folder read below is the one it started with, taken
    // from the folder given to the sheet in OpenSheet().
    host.onDialog = [](QDialog& dialog) { dialog.accept(); };
    QTest::mouseClick(qobject_cast<QPushButton*>(sheet->Page()->Control(P::kVqbButton)), Qt::LeftButton);
    std::string folder, name;
    EXPECT_EQ(sheet->GetVqbSetting(folder, name), 1);
    EXPECT_EQ(folder, dir.Path()) << "the dialog starts from the base folder";

    host.onDialog = [](QDialog& dialog) { dialog.reject(); };
    QTest::mouseClick(qobject_cast<QPushButton*>(sheet->Page()->Control(P::kVqbButton)), Qt::LeftButton);
    // The result is still 1 after a cancel, so it does not tell whether the dialog was confirmed;
    // the emptied folder does.
    EXPECT_EQ(sheet->GetVqbSetting(folder, name), 1);
    EXPECT_EQ(folder, "") << "cancelling clears the choice";
}

TEST_F(StepSheetTest, ScreenshotOfAThreeStepProgram)
{
    TypeThreeSteps();
    Box(P::kCreator)->setText(QStringLiteral("张工"));
    Box(P::kBatchNo)->setText(QStringLiteral("B-2024"));
    // Takes the focus from the text boxes, so the picture does not depend on a blinking cursor.
    list->setFocus();
    QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
    const QString path = QStringLiteral(ZOR_ARTIFACT_DIR "/step_sheet.png");
    const QImage image = sheet->grab().toImage();
    ASSERT_TRUE(image.save(path));
    // Without a CJK font every Chinese text would be drawn as empty boxes.
    EXPECT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty());
    // Asks about one of the characters that the picture must contain, in the font the list draws
    // with.
    EXPECT_TRUE(QFontMetrics(list->font()).inFontUcs4(U'工'));
}

namespace {

// Every step type with each of its values at the widest it is shown.
void FillWidestProgram(st_StepJob& program)
{
    // Marks all the values as set, so that a column shows its number whatever the type of the
    // step.
    auto set = [](st_StepItem& item, u8 type) {
        item.nType = type;
        item.bTimeSet = item.bVolSet = item.bCurSet = item.bCapSet = item.bDeltaVSet = 1;
        item.bPowerSet = item.bLoadSet = item.bCycleStartSet = item.bCycleCountSet = 1;
        // The largest signed 32-bit number, ten digits long.
        item.nTime = 2147483647;
        // Eleven characters with the sign, the point and the four decimals that the list shows.
        item.dVoltage = item.dCurrent = item.dCapacity = item.dDeltaV = -99999.9999;
        item.dValue = -99999.9999;
    };
    const u8 types[] = {stChargeCurrent, stDischargeCurrent, stChargeVoltage, CC_CV_CHG, stCP_DChg,
                        stCP_Chg,        stCR_DChg,          stCR_Chg,        stPause};
    // Runs on through the whole function: the nine types take 0 to 8, the rest step 9, the cycle
    // step 10, the extra wide step 11 and the End row 12.
    int i = 0;
    for (u8 type : types) set(program.Steps[i++], type);
    program.Steps[i].nType = stRest;
    program.Steps[i].bTimeSet = 1;
    program.Steps[i++].SetValueU32(2147483647);
    program.Steps[i].nType = stCycle;
    program.Steps[i].SetValueU32(2147483647);
    program.Steps[i++].nTime = 2147483647;
    // Wider than any value typed by hand: its column widens to show it.
    set(program.Steps[i], stDischargeCurrent);
    // Shown with four decimals this takes 17 characters, against 11 for the other values.
    program.Steps[i++].dCapacity = 123456789012.5;
    program.Steps[i++].nType = stEnd;
    // After the last increment i is 13, which is the number of steps with the End row included.
    program.nStepCount = u8(i);
    program.nStartStep = 1;
}

} // namespace

TEST_F(StepSheetTest, ALoadedProgramOfTheWidestValuesShowsEveryCellAndHeaderWhole)
{
    st_StepJob widest;
    FillWidestProgram(widest);
    // Goes through a file because loading is what has to widen the columns.
    ASSERT_TRUE(CStepJobFile::Save(dir / "widest.job", widest));
    host.openPath = QString::fromStdString(dir / "widest.job");
    QTest::mouseClick(sheet->Button(CStepSheet::kOpenButton), Qt::LeftButton);
    ASSERT_EQ(list->model()->rowCount(), widest.nStepCount);

    // Asked for again after loading, since wider columns can raise the size the sheet wants.
    sheet->resize(sheet->sizeHint().expandedTo(QSize(1000, 640)));
    // Lets pending layout work finish, so that the widths measured below are the final ones.
    QCoreApplication::processEvents();
    QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
    ASSERT_TRUE(sheet->grab().toImage().save(QStringLiteral(ZOR_ARTIFACT_DIR "/step_sheet_widest.png")));

    // The list paints a cell's text inside the cell narrowed by 4 pixels on
    // each side, eliding what does not fit.
    const QFontMetrics cells(list->font());
    QHeaderView* header = list->horizontalHeader();
    // Headers of the selected row's columns are drawn in bold.
    QFont bold = header->font();
    bold.setBold(true);
    const QFontMetrics headers(bold);
    const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int c = 0; c < list->model()->columnCount(); ++c) {
        const QString title = list->model()->headerData(c, Qt::Horizontal).toString();
        // The margin counts twice, once for each side of the title.
        EXPECT_LE(headers.horizontalAdvance(title) + 2 * headerMargin, list->columnWidth(c)) << "header " << c << " is clipped";
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const QString text = Cell(r, c);
            // elidedText() returns the text unchanged when it fits. The 8 is the 4 pixels taken
            // off on both sides.
            EXPECT_TRUE(cells.elidedText(text, Qt::ElideRight, list->columnWidth(c) - 8) == text)
                << "cell " << r << "," << c << " is cut: " << text.toStdString();
        }
    }
    // Row 11 is the extra wide step, and the comparison shows that its digits are not rounded.
    EXPECT_EQ(Cell(11, kColCapacity), "123456789012.5000");
    // The whole list fits the sheet: no column hides behind a scroll bar.
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());

    // The type picker shows the longest name whole.
    ClickCell(3, kColName);
    auto* picker = qobject_cast<QComboBox*>(list->OpenEditor());
    ASSERT_TRUE(picker);
    // The size hint covers the longest entry, so a picker at least that wide cuts no name.
    EXPECT_LE(picker->sizeHint().width(), picker->width());
}

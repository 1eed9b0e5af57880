/*
 * Drives four file dialogs through their real widgets and checks what they report, create and
 * store. The fixture's host installs itself as the dialog host, so message boxes and focus moves
 * end up as strings in its log, which the tests compare with the expected list. A dialog's members
 * are set before show() where a test needs starting values, and are read again after OK. The last
 * test stands alone: it watches the browse button of a line edit and needs no host.
 */
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

#include "RecordingHost.h"
#include "editors/qt/DlgBakFile.h"
#include "editors/qt/DlgExportExcel.h"
#include "editors/qt/DlgSetBak.h"
#include "editors/qt/DlgSetVqb.h"
#include "editors/qt/EditBrowserCtrl.h"
#include "tests/support/TempDir.h"

using FileDialogRules::Dialog;

namespace {

// The caller owns the dialog, which has no parent. The null return is reached only by a value
// outside the four listed kinds.
std::unique_ptr<CFileChoiceDialog> Make(Dialog kind)
{
    switch (kind) {
    case Dialog::SetBak: return std::make_unique<CDlgSetBak>();
    case Dialog::BakFile: return std::make_unique<CDlgBakFile>();
    case Dialog::SetVqb: return std::make_unique<CDlgSetVqb>();
    case Dialog::ExportExcel: return std::make_unique<CDlgExportExcel>();
    }
    return nullptr;
}

// Gives null when the id belongs to no line edit. The tests use the result unchecked, so a wrong
// id crashes instead of failing an expectation.
QLineEdit* Box(CFileChoiceDialog& dialog, int id) { return qobject_cast<QLineEdit*>(dialog.Control(id)); }
QAbstractButton* Button(CFileChoiceDialog& dialog, int id) { return qobject_cast<QAbstractButton*>(dialog.Control(id)); }

// Clicks a check box or radio button on its indicator, as the operator does.
void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2)); }

bool IsFolder(const std::string& path)
{
    // The word struct is needed here because stat is also the name of the function called below.
    struct stat info {};
    // A missing path makes stat() fail, and the && then keeps st_mode from being read.
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

class FileDialogsTest : public testing::Test {
protected:
    // Lives as long as the fixture, so it outlasts the dialogs that the test bodies create as
    // locals.
    RecordingHost host;
    TempDir dir;

    // Opens a dialog, types the folder and the name, picks the naming mode
    // and presses OK; returns whether it closed with OK.
    bool TypeAndPressOk(CFileChoiceDialog& dialog, const QString& folder, const QString& name, bool custom)
    {
        // Must come first: the final check takes a hidden dialog as closed, which means nothing
        // for one that was never shown.
        dialog.show();
        Box(dialog, FileDialogRules::kFolderBox)->setText(folder);
        Click(Button(dialog, custom ? FileDialogRules::kCustomNameRadio : FileDialogRules::kDefaultNameRadio));
        Box(dialog, FileDialogRules::kNameBox)->setText(name);
        QTest::mouseClick(Button(dialog, 1), Qt::LeftButton);
        // A dialog refused by a check stays visible with a result other than Accepted, so this
        // gives false.
        return dialog.result() == QDialog::Accepted && !dialog.isVisible();
    }
};

TEST_F(FileDialogsTest, OkShowsTheFirstFailingCheckAndStaysOpen)
{
    const QString usable = QString::fromStdString(dir.Path());
    // Two levels are missing here. A single missing level would be created by OK, as the next test
    // shows.
    const QString unusable = QString::fromStdString(dir / "missing/deeper");
    const QString longName(251, QLatin1Char('n'));
    // The rows pin down which check speaks first. With a bad folder and a 251-character custom
    // name, SetBak complains about the name but SetVqb about its empty folder; in default naming
    // the same long name is ignored. BakFile refuses 250 characters and takes 171, so its limit
    // lies between the two.
    const struct {
        Dialog dialog;
        QString folder;
        QString name;
        bool custom;
        QStringList log; // empty: closes with OK
    } cases[] = {
        {Dialog::SetBak, "", "", false, {"box:Dir:Dir is not exist:stop"}},
        {Dialog::BakFile, "", "", false, {"box:Dir:Dir is not exist:stop", "focus:id1072"}},
        {Dialog::SetVqb, "", "", false, {"box:File Error:Dir is Empty!:stop"}},
        {Dialog::ExportExcel, "", "", false, {"box:Dir:Dir is not exist:stop"}},
        {Dialog::SetBak, unusable, longName, true, {"box:File Error:Filename is too long!:stop"}},
        {Dialog::SetBak, unusable, longName, false, {"box:Dir:Dir is not exist:stop"}},
        {Dialog::BakFile, unusable, longName, false, {"box:Dir:Dir is not exist:stop", "focus:id1072"}},
        {Dialog::SetVqb, "", longName, true, {"box:File Error:Dir is Empty!:stop"}},
        {Dialog::ExportExcel, "", longName, true, {"box:File Error:Filename is too long!:stop"}},
        {Dialog::SetBak, usable, "", true, {"box:File Error:Filename is Empty!:stop", "focus:id1069"}},
        {Dialog::ExportExcel, usable, "../x", true, {"box:File Error:文件名无效!:stop", "focus:id1069"}},
        {Dialog::SetVqb, "/" + QString(300, QLatin1Char('d')), "", false, {"box:Dir:目录太长!:stop", "focus:id1072"}},
        {Dialog::SetBak, usable, "", false, {}},
        {Dialog::BakFile, usable, QString(250, QLatin1Char('n')), true, {"box:File Error:Filename is too long!:stop"}},
        {Dialog::BakFile, usable, QString(171, QLatin1Char('n')), true, {}},
        {Dialog::ExportExcel, usable, "../x", false, {}},
        {Dialog::SetVqb, usable, "电池", true, {}},
        {Dialog::ExportExcel, usable, "", false, {}},
    };
    for (const auto& c : cases) {
        // Prints the length of the name, since the long names would flood the trace.
        SCOPED_TRACE(testing::Message() << int(c.dialog) << " " << c.folder.toStdString() << " name " << c.name.size());
        auto dialog = Make(c.dialog);
        const bool closed = TypeAndPressOk(*dialog, c.folder, c.name, c.custom);
        EXPECT_EQ(closed, c.log.isEmpty());
        // TakeLog() also empties the log, so the next row starts clean.
        EXPECT_EQ(host.TakeLog(), c.log);
        // The typed name is stored even when default naming leaves it unused: the row with "../x"
        // and false ends with that text in m_strFileName and m_bDefaultName at 1.
        if (closed) {
            EXPECT_EQ(dialog->m_strDir, c.folder.toStdString());
            EXPECT_EQ(dialog->m_strFileName, c.name.toStdString());
            EXPECT_EQ(dialog->m_bDefaultName, c.custom ? 0 : 1);
        }
    }
}

TEST_F(FileDialogsTest, OkCreatesAMissingLastLevelAndCancelCreatesNothing)
{
    const std::string created = dir / "new";
    CDlgSetVqb cancelled;
    cancelled.show();
    Box(cancelled, FileDialogRules::kFolderBox)->setText(QString::fromStdString(created));
    // The folder is already typed at this point, so this proves that typing alone creates nothing.
    cancelled.reject();
    EXPECT_FALSE(IsFolder(created));

    CDlgSetVqb dialog;
    EXPECT_TRUE(TypeAndPressOk(dialog, QString::fromStdString(created), "", false));
    EXPECT_TRUE(IsFolder(created));
    EXPECT_TRUE(host.log.isEmpty());
}

TEST_F(FileDialogsTest, BackupSettingsStartFromTheMembersAndKeepTheChoices)
{
    // Folder, interval and time flag are set before show(), and the boxes must reflect them
    // afterwards. The other flags keep their defaults: the finish box starts checked, and the
    // interval box is disabled until the timer box is clicked.
    CDlgSetBak dialog;
    const char16_t folder[] = u"/srv/备份";
    dialog.SetDir(folder);
    dialog.m_strInterval = "15";
    dialog.m_bAddTime = 1;
    dialog.show();
    auto* interval = Box(dialog, CDlgSetBak::kIntervalBox);
    EXPECT_EQ(Box(dialog, FileDialogRules::kFolderBox)->text(), QStringLiteral("/srv/备份"));
    EXPECT_FALSE(Box(dialog, FileDialogRules::kNameBox)->isEnabled());
    EXPECT_FALSE(interval->isEnabled());
    EXPECT_TRUE(static_cast<QCheckBox*>(dialog.Control(CDlgSetBak::kFinishCheck))->isChecked());
    EXPECT_TRUE(static_cast<QCheckBox*>(dialog.Control(CDlgSetBak::kAddTimeCheck))->isChecked());

    Click(Button(dialog, CDlgSetBak::kTimerCheck));
    EXPECT_TRUE(interval->isEnabled());
    interval->setFocus();
    // Selecting the old text lets the keys replace "15"; without it the digits would be added to
    // it.
    interval->selectAll();
    QTest::keyClicks(interval, "3a0");
    EXPECT_EQ(interval->text(), "30") << "the interval box takes digits only";
    Click(Button(dialog, CDlgSetBak::kFinishCheck));
    // Pressing OK carries the controls back into the members read below. The dialog is already
    // visible, so the show() inside the helper changes nothing.
    EXPECT_TRUE(TypeAndPressOk(dialog, QString::fromStdString(dir.Path()), "", false));
    EXPECT_EQ(dialog.m_bTimerBak, 1);
    EXPECT_EQ(dialog.m_bFinishBak, 0);
    EXPECT_EQ(dialog.m_strInterval, "30");
    // Left uninitialised on purpose of the check below: building the u16string relies on GetDir()
    // writing the terminating zero.
    char16_t out[256];
    dialog.GetDir(out);
    EXPECT_EQ(std::u16string(out), QString::fromStdString(dir.Path()).toStdU16String());
}

TEST_F(FileDialogsTest, BrowseFillsTheFolderBoxFromThePicker)
{
    CDlgBakFile dialog;
    dialog.show();
    host.folder = QStringLiteral("/picked/folder");
    QTest::mouseClick(Button(dialog, FileDialogRules::kBrowseButton), Qt::LeftButton);
    EXPECT_EQ(Box(dialog, FileDialogRules::kFolderBox)->text(), host.folder);
    // An empty path is how the host answers for a cancelled picker.
    host.folder.clear();
    QTest::mouseClick(Button(dialog, FileDialogRules::kBrowseButton), Qt::LeftButton);
    EXPECT_EQ(Box(dialog, FileDialogRules::kFolderBox)->text(), QStringLiteral("/picked/folder")) << "a cancelled pick keeps the box";
}

TEST(EditBrowserCtrl, ButtonIsFourFifthsOfTheHeightAndReportsCompletedClicksOnly)
{
    QWidget parent;
    // The parent deletes the edit, so it must not be deleted here.
    auto* edit = new CEditBrowserCtrl(&parent);
    edit->setGeometry(10, 10, 200, 28);
    parent.show();
    parent.activateWindow();
    // The focus check further down can hold only in an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    QToolButton* button = edit->Button();
    const int width = edit->ButtonWidth();
    EXPECT_GT(width, 0);
    EXPECT_EQ(button->width(), width);
    EXPECT_EQ(edit->textMargins().right(), width) << "text never runs under the button";
    // Integer arithmetic that rounds down, with the multiplication first: a height of 28 gives 224
    // / 10 = 22.
    EXPECT_EQ(width, 8 * button->height() / 10);

    int clicks = 0;
    QObject::connect(edit, &CEditBrowserCtrl::browseClicked, [&](QLineEdit* from) {
        EXPECT_EQ(from, edit);
        ++clicks;
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(edit->hasFocus());

    // Pressed on the button, released off it: nothing.
    QTest::mousePress(button, Qt::LeftButton);
    // The point is relative to the button, so the release falls above and to the left of it.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button->isDown());

    // Disabling the edit must silence its button too.
    edit->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

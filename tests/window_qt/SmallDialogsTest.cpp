// The about box and the search-limit dialog: what they open on, what OK and
// Cancel leave, and how they look.
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "window/qt/AboutDlg.h"
#include "window/qt/SetMaxCountDlg.h"

namespace {

// The folder is made first, since saving a picture does not create missing folders.
void Save(QWidget& widget, const QString& name)
{
    QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
    widget.grab().save(QStringLiteral(ZOR_ARTIFACT_DIR "/") + name);
}

TEST(SetMaxCountDlg, OpensOnTheEntryBelowTheLimitAndOkStoresTheEntry)
{
    // A value between two entries opens on the lower one: 25 shows 20, and OK stores 20. 5 lies
    // below the first entry, 10, so nothing is selected and OK stores 0.
    struct Case {
        int value;
        QString shown; // empty: nothing selected
        int stored;
    } cases[] = {{20, QStringLiteral("20"), 20}, {25, QStringLiteral("20"), 20}, {5, QString(), 0}, {90, QStringLiteral("90"), 90}};
    for (const Case& c : cases) {
        // The dialog writes through the pointer it is given, so each case works on a copy and
        // c.value stays for the messages.
        int value = c.value;
        CSetMaxCountDlg dialog(&value);
        dialog.show();
        EXPECT_EQ(dialog.List().count(), 9);
        EXPECT_EQ(dialog.List().itemText(0), QStringLiteral("10"));
        EXPECT_EQ(dialog.List().itemText(8), QStringLiteral("90"));
        EXPECT_EQ(dialog.List().currentText(), c.shown) << c.value;
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OkButton")), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(value, c.stored) << c.value;
    }
}

TEST(SetMaxCountDlg, CancelLeavesTheLimit)
{
    int value = 25;
    CSetMaxCountDlg dialog(&value);
    dialog.show();
    // Picks another entry first, so that Cancel has a choice to drop.
    dialog.List().setCurrentIndex(6);
    Save(dialog, QStringLiteral("set_max_count_dialog.png"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("CancelButton")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Still 25, and not the 20 that OK would store without a new pick.
    EXPECT_EQ(value, 25);
}

TEST(AboutDlg, ShowsTheStationAndClosesWithOk)
{
    CAboutDlg dialog;
    // show() returns at once, unlike exec(), so the test itself can click the button.
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("关于"));
    Save(dialog, QStringLiteral("about_dialog.png"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("OkButton")), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace

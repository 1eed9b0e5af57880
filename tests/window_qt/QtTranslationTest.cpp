// Qt's own dialogs in the interface language: the message boxes' standard
// buttons and the file and folder pickers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <algorithm>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "tests/window_qt/ScopedEnglishTexts.h"
#include "engine/UnitCtrl.h"
#include "window/GridPanelText.h"
#include "window/HistoryRow.h"
#include "window/qt/FindSortListCtrl.h"
#include "window/qt/QtTranslation.h"

namespace {

class QtTranslationTest : public ::testing::Test {
protected:
    // Runs after each test, also one that an ASSERT ended early, so that a translator installed by
    // one test does not reach the next. It finds only translators that are direct children of
    // qApp.
    ~QtTranslationTest() override
    {
        // A translator leaves the application as it is deleted.
        qDeleteAll(qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly));
    }

    struct Texts {
        QString yes, no, ok, cancel, lookIn, fileName, findDirectory;
    };
    // Builds the message box and the picker anew on each call, so the texts are those of the
    // translators installed at that moment. A test therefore calls Install first.
    static Texts QtTexts()
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        QFileDialog picker;
        // The labels are looked up as child widgets, which a native picker of the platform would
        // not offer.
        picker.setOption(QFileDialog::DontUseNativeDialog);
        // Directory mode gives the picker the title "Find Directory" and the label "Directory:",
        // the English texts the Chinese test compares with.
        picker.setFileMode(QFileDialog::Directory);
        // A label that is not found gives an empty text, which the isEmpty check of the Chinese
        // test then reports.
        auto label = [&](const char* name) {
            QLabel* found = picker.findChild<QLabel*>(QLatin1String(name));
            return found ? found->text() : QString();
        };
        // The values go to the members of Texts by position, so both have to keep the same order.
        return {box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text(),
                box.button(QMessageBox::Ok)->text(),  box.button(QMessageBox::Cancel)->text(),
                label("lookInLabel"),                 label("fileNameLabel"),
                picker.windowTitle()};
    }
};

TEST_F(QtTranslationTest, ChineseTextsBringQtsChineseButtonsAndPickers)
{
    EXPECT_EQ(QtTranslation::InterfaceLocale(), QStringLiteral("zh_CN"));
    ASSERT_TRUE(QtTranslation::Install(*qApp, QtTranslation::InterfaceLocale()));
    const Texts texts = QtTexts();
    const struct {
        QString text;
        QString english;
    } cases[] = {{texts.yes, "&Yes"},
                 {texts.no, "&No"},
                 {texts.ok, "OK"},
                 {texts.cancel, "Cancel"},
                 {texts.lookIn, "Look in:"},
                 {texts.fileName, "Directory:"},
                 {texts.findDirectory, "Find Directory"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(c.text.isEmpty()) << c.english.toStdString();
        // A text Qt has no translation for comes back in English, so being non-empty is not
        // enough.
        EXPECT_NE(c.text, c.english);
        // Chinese: at least one CJK character.
        EXPECT_TRUE(std::any_of(c.text.begin(), c.text.end(), [](QChar ch) { return ch.unicode() >= 0x4E00; }))
            << c.text.toStdString();
    }
}

TEST_F(QtTranslationTest, ThePickersTypeTextsAreChineseToo)
{
    ASSERT_TRUE(QtTranslation::Install(*qApp, QStringLiteral("zh_CN")));
    const struct {
        const char* english;
        // The disambiguation that translate() takes beside the source text. "Folder" is looked up
        // with one, and nullptr means there is none.
        const char* comment;
        QString chinese;
    } cases[] = {{"Folder", "All other platforms", QStringLiteral("文件夹")},
                 {"Drive", nullptr, QStringLiteral("驱动器")},
                 {"File", nullptr, QStringLiteral("文件")}};
    for (const auto& c : cases)
        EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", c.english, c.comment).toStdString(),
                  c.chinese.toStdString());
    // Texts of other contexts stay as Qt's translations give them.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "no such text"), QStringLiteral("no such text"));
}

TEST_F(QtTranslationTest, EnglishTextsKeepQtsOwnEnglish)
{
    // Has to come first: without it InterfaceLocale() gives zh_CN, as the first test shows.
    ScopedEnglishTexts english;
    EXPECT_EQ(QtTranslation::InterfaceLocale(), QStringLiteral("en"));
    // False here means that no translator was needed: the texts read next are Qt's own source
    // strings.
    EXPECT_FALSE(QtTranslation::Install(*qApp, QtTranslation::InterfaceLocale()));
    const Texts texts = QtTexts();
    EXPECT_EQ(texts.yes, QStringLiteral("&Yes"));
    EXPECT_EQ(texts.cancel, QStringLiteral("Cancel"));
    EXPECT_EQ(texts.lookIn, QStringLiteral("Look in:"));
}

// The window's locale is Qt's alone: the numbers the station formats for
// its grids (as for its files, with the same C library calls) keep their
// point, also under a window locale that writes a comma.
TEST(WindowLocaleTest, TheGridsNumbersStayAsTheyAreInEveryWindowLocale)
{
    // The default locale holds for the whole process, so it is kept here and set again at the end
    // for the tests that follow.
    const QLocale before;
    // Gets three numbers by three paths: a value by its range, a current range, and the size cell
    // of a history row. 1536 bytes are 1.5 times 1024, hence "1.50 KB".
    auto texts = [] {
        char value[16];
        CUnitCtrl::FormatByRange(value, sizeof value, 4.12345, 5);
        CFindSortListCtrl history;
        SHistoryRow row;
        row.nSize = 1536;
        history.AppendRows({row});
        return QStringList{QString::fromLatin1(value), QString::fromStdString(CGridPanelText::CurrentRange(12500)),
                           history.model()->index(0, kHistSize).data().toString()};
    };
    // Taken before the first UseLocale, so the loop compares every locale with the same texts.
    const QStringList shown = texts();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("4.1235"), QStringLiteral("12.5A"), QStringLiteral("1.50 KB")}));
    for (const char* name : {"de_DE", "fr_FR", "zh_CN", "en"}) {
        QtTranslation::UseLocale(QString::fromLatin1(name));
        // Compared with the name of a QLocale built from the same string, since QLocale can
        // complete a bare language such as "en" with a country.
        EXPECT_EQ(QLocale().name(), QLocale(QString::fromLatin1(name)).name());
        EXPECT_EQ(texts(), shown) << name;
    }
    QLocale::setDefault(before);
}

} // namespace

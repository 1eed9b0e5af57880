// Qt's own dialogs in the interface language: the message boxes' standard
// buttons and the file and folder pickers.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "tests/window_qt/ScopedEnglishTexts.h"
#include "window/qt/QtTranslation.h"

namespace {

class QtTranslationTest : public ::testing::Test {
protected:
    ~QtTranslationTest() override
    {
        // A translator leaves the application as it is deleted.
        qDeleteAll(qApp->findChildren<QTranslator*>(Qt::FindDirectChildrenOnly));
    }

    struct Texts {
        QString yes, no, ok, cancel, lookIn, fileName, findDirectory;
    };
    static Texts QtTexts()
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
        QFileDialog picker;
        picker.setOption(QFileDialog::DontUseNativeDialog);
        picker.setFileMode(QFileDialog::Directory);
        auto label = [&](const char* name) {
            QLabel* found = picker.findChild<QLabel*>(QLatin1String(name));
            return found ? found->text() : QString();
        };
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
        EXPECT_NE(c.text, c.english);
        // Chinese: at least one CJK character.
        EXPECT_TRUE(std::any_of(c.text.begin(), c.text.end(), [](QChar ch) { return ch.unicode() >= 0x4E00; }))
            << c.text.toStdString();
    }
}

TEST_F(QtTranslationTest, EnglishTextsKeepQtsOwnEnglish)
{
    ScopedEnglishTexts english;
    EXPECT_EQ(QtTranslation::InterfaceLocale(), QStringLiteral("en"));
    EXPECT_FALSE(QtTranslation::Install(*qApp, QtTranslation::InterfaceLocale()));
    const Texts texts = QtTexts();
    EXPECT_EQ(texts.yes, QStringLiteral("&Yes"));
    EXPECT_EQ(texts.cancel, QStringLiteral("Cancel"));
    EXPECT_EQ(texts.lookIn, QStringLiteral("Look in:"));
}

} // namespace

#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QTabBar>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include "editors/qt/DlgBakFile.h"
#include "editors/qt/DlgExportExcel.h"
#include "editors/qt/DlgSetBak.h"
#include "editors/qt/DlgSetVqb.h"
#include "editors/qt/StepSheet.h"
#include "records/ResString.h"
#include "records/StepJob.h"
#include "tests/support/TempDir.h"

namespace {

// Chinese characters and full-width punctuation: a text holding one was
// written in the code instead of coming from the string table.
bool HoldsChinese(const QString& text)
{
    for (const QChar c : text) {
        // Both ranges include their ends. For example, 电 is U+7535 and the full-width colon is
        // U+FF1A, while "text 406" matches neither.
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9FFF) || (u >= 0xFF00 && u <= 0xFFEF)) return true;
    }
    return false;
}

// Every text the operator can read on `top` and its children.
QStringList ScreenTexts(QWidget& top)
{
    // findChildren() searches all levels below the widget but leaves out the widget itself, so its
    // title is added here.
    QStringList texts{top.windowTitle()};
    for (QWidget* widget : top.findChildren<QWidget*>()) {
        texts << widget->windowTitle();
        if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget)) texts << group->title();
        if (auto* tabs = qobject_cast<QTabBar*>(widget))
            for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
    }
    return texts;
}

// A language library that knows every id: its texts carry no Chinese.
class AnyLanguage {
public:
    AnyLanguage()
    {
        // Never returns an empty optional, so no id counts as unknown: 406 gives "text 406".
        SetResStringSource([](u32 id) { return std::optional<std::string>("text " + std::to_string(id)); });
    }
    // The source outlives this object unless it is reset, and later tests in the same process
    // would then read these texts.
    ~AnyLanguage() { SetResStringSource(nullptr); }
};

} // namespace

TEST(ScreenTextsTest, EveryDialogTextComesFromTheStringTable)
{
    TempDir dir;
    st_StepJob job;
    // The table holds factories, not dialogs, so nothing is constructed until the loop runs with
    // the language already installed.
    const struct {
        const char* dialog;
        std::function<std::unique_ptr<QDialog>()> make;
    } dialogs[] = {
        {"backup settings", [] { return std::make_unique<CDlgSetBak>(); }},
        {"backup now", [] { return std::make_unique<CDlgBakFile>(); }},
        {"database file", [] { return std::make_unique<CDlgSetVqb>(); }},
        {"workbook export", [] { return std::make_unique<CDlgExportExcel>(); }},
        {"step program sheet",
         [&] { return std::make_unique<CStepSheet>(&job, 0, QStringLiteral("title"), 0, nullptr, dir.Path()); }},
    };
    AnyLanguage language;
    for (const auto& c : dialogs) {
        // Destroyed at the end of each pass, while the job, the folder and the language it was
        // built with still exist.
        const auto dialog = c.make();
        for (const QString& text : ScreenTexts(*dialog))
            EXPECT_FALSE(HoldsChinese(text)) << c.dialog << ": \"" << text.toStdString() << "\" is not translated";
    }
}

// What the window tells the operator of a workbook export whose name was
// taken: the event pane names the time-stamped workbook written instead, and
// when that name is taken too the alert names both, in the window's language.
#if defined(ZOR_WITH_UNITSIM)
#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <map>
#include <set>

#include "FrameFixture.h"
#include "ScopedEnglishTexts.h"
#include "editors/qt/QtDialogHost.h"
#include "engine/Station.h"
#include "engine/UnitChlMask.h"
#include "records/EventLog.h"
#include "tests/support/TakenNames.h"
#include "window/qt/ChildFrame.h"
#include "window/qt/DockLogView.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> Entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class ExportNoticesTest : public FrameFixture {
protected:
    // The texts of a language around the paths they name.
    struct SLanguage {
        QString suffix;   // of the pictures
        QString channel;  // how the event's text begins
        QString renamed;  // the event's text before the workbook's path
        QString caption;  // of the alert
        QString taken;    // the alert's text above the two paths
    };

    // The text of the pane's row of a renamed workbook; empty while none.
    QString RenamedRow() const
    {
        const CDockLogView& pane = m_pFrame->ChildFrame().LogView();
        for (int row = 0; row < pane.topLevelItemCount(); ++row)
            if (pane.topLevelItem(row)->text(CEventLogRows::kColCode) == QStringLiteral("10000010"))
                return pane.topLevelItem(row)->text(CEventLogRows::kColText);
        return {};
    }

    // The box as the desktop shows it, saved as a picture.
    void SaveBox(const QString& text, const QString& caption, const QString& picture)
    {
        QTimer::singleShot(200, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Save(*box, picture);
                box->accept();
            }
        });
        CQtDialogHost().ShowMessage(m_pFrame.get(), text, caption, MessageIcon::Stop);
    }

    // Channel 1 of a running unit exported three times into one folder:
    // under the name chosen, under the time-stamped name, and with every
    // time-stamped name of the next two minutes taken.
    void ExportThrice(const SLanguage& texts)
    {
        StartLines({{0, 0x68, 5000}}, {});
        MakeFrame();
        CEventLog::Instance().LoadMessageTable();
        ASSERT_TRUE(WaitForUnits());
        CStation& station = m_pFrame->Station();
        st_UnitChlMask selection;
        selection.Set(0, 0x01);
        ASSERT_TRUE(station.Start("COM61", LongChargeJob(), selection, std::wstring(), std::string()));
        ASSERT_TRUE(WaitFor([&] { return station.HasRunningChannel(); }));
        const fs::path books = m_Dir / "books";
        fs::create_directories(books);
        const std::u16string folder = QString::fromStdString(books.string()).toStdU16String();
        auto exportNow = [&] { ASSERT_TRUE(station.Export("COM61", selection, 1, folder, u"")); };

        exportNow();
        const std::set<std::string> first = Entries(books);
        ASSERT_EQ(first.size(), 1u);
        const fs::path chosen = books / *first.begin();
        QTest::qWait(100);
        EXPECT_EQ(RenamedRow(), QString()) << "the workbook has the name chosen";

        exportNow();
        std::set<std::string> second = Entries(books);
        ASSERT_EQ(second.size(), 2u);
        second.erase(chosen.filename().string());
        const fs::path stamped = books / *second.begin();
        ASSERT_TRUE(WaitFor([&] { return !RenamedRow().isEmpty(); }));
        EXPECT_EQ(RenamedRow(), texts.renamed + QString::fromStdString(stamped.string()));
        m_pFrame->ChildFrame().Tabs().setCurrentIndex(2);
        QTest::qWait(50);
        // The path is longer than the pane is wide: the row keeps the
        // channel and the time the name took in sight, and its tool tip
        // holds all.
        const CDockLogView& pane = m_pFrame->ChildFrame().LogView();
        const QTreeWidgetItem* row = pane.topLevelItem(0);
        ASSERT_EQ(row->text(CEventLogRows::kColCode), QStringLiteral("10000010"));
        EXPECT_EQ(row->toolTip(CEventLogRows::kColText), row->text(CEventLogRows::kColText));
        const QString drawn = pane.fontMetrics().elidedText(row->text(CEventLogRows::kColText), pane.textElideMode(),
                                                            pane.columnWidth(CEventLogRows::kColText) - 6);
        const std::string stamp = stamped.filename().string().substr(chosen.stem().string().size());
        EXPECT_TRUE(drawn.endsWith(QString::fromStdString(stamp))) << drawn.toStdString();
        EXPECT_TRUE(drawn.startsWith(texts.channel)) << drawn.toStdString();
        Save(*m_pFrame, QStringLiteral("export_renamed_") + texts.suffix + QStringLiteral(".png"));

        // The second name carries the second of the save.
        const std::string stem = chosen.stem().string();
        TakeTimeStampedNames(books, stem, ".xlsx", 120);
        const std::map<std::string, std::string> taken = FolderContents(books);
        m_Host.TakeLog();
        exportNow();
        QStringList boxes;
        ASSERT_TRUE(WaitFor([&] {
            boxes << m_Host.TakeLog();
            return !boxes.isEmpty();
        }));
        ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
        const QString box = QStringLiteral("box:") + texts.caption + QLatin1Char(':');
        ASSERT_TRUE(boxes[0].startsWith(box) && boxes[0].endsWith(QStringLiteral(":stop"))) << boxes[0].toStdString();
        const QString shown = boxes[0].mid(box.size(), boxes[0].size() - box.size() - 5);
        // The name chosen, then the time-stamped name the save took.
        const QStringList lines = shown.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3) << shown.toStdString();
        EXPECT_EQ(lines[0], texts.taken);
        EXPECT_EQ(lines[1], QString::fromStdString(chosen.string()));
        EXPECT_TRUE(lines[2].startsWith(QString::fromStdString((books / stem).string()) + QLatin1Char('_')) &&
                    lines[2].endsWith(QStringLiteral(".xlsx")) && taken.count(lines[2].toStdString()) == 1)
            << lines[2].toStdString();
        EXPECT_TRUE(FolderContents(books) == taken) << "nothing written, nothing replaced";
        SaveBox(shown, texts.caption, QStringLiteral("export_both_taken_") + texts.suffix + QStringLiteral(".png"));
    }
};

} // namespace

TEST_F(ExportNoticesTest, ChineseWindow)
{
    ExportThrice({QStringLiteral("zh"), QStringLiteral("COM61 第001单元通道1"),
                  QStringLiteral("COM61 第001单元通道1 导出Excel：同名文件已存在，工作簿另存为 "),
                  QStringLiteral("导出Excel"), QStringLiteral("导出Excel：以下两个文件都已存在，工作簿没有保存，原有的文件保持不变。")});
}

TEST_F(ExportNoticesTest, EnglishWindow)
{
    ScopedEnglishTexts english;
    ExportThrice({QStringLiteral("en"), QStringLiteral("COM61 unit 001 ch 1"),
                  QStringLiteral("COM61 unit 001 ch 1: the Excel workbook's name was taken, saved as "),
                  QStringLiteral("Export Excel"),
                  QStringLiteral("Excel export: both of these files exist already. The workbook was not saved; the "
                                 "existing files are unchanged.")});
}

#endif

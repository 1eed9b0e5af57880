/*
 * Checks that the event pane accepts entries from whichever thread records them and turns them
 * into rows only when the user-interface thread handles its events. The fixture supplies a shown
 * pane of known size; the tests add entries directly or through the event log, find no row yet,
 * process events and then read the rows. The newest entry stands on top. Other checks cover column
 * widths that follow the pane's width and pictures in both languages.
 */
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

#include "ScopedEnglishTexts.h"
#include "records/AppPaths.h"
#include "records/EventLog.h"
#include "records/ResString.h"
#include "tests/support/TempDir.h"
#include "window/qt/DockLogView.h"

namespace {

// 14:03:09 on 5 March 2024 (the tests run in UTC).
constexpr u64 kMarch5 = 1709647389;

// The row must exist, since topLevelItem gives null for a missing one; the tests assert the row
// count before they call this.
QStringList RowTexts(const QTreeWidget& view, int row)
{
    QStringList texts;
    for (int column = 0; column < view.columnCount(); ++column) texts << view.topLevelItem(row)->text(column);
    return texts;
}

// Gives each test a fresh pane, shown at 800 by 300; the width checks rest on the 800.
class DockLogViewTest : public testing::Test {
protected:
    DockLogViewTest()
    {
        view.InitColumns();
        view.resize(800, 300);
        view.show();
    }

    CDockLogView view;
};

} // namespace

TEST_F(DockLogViewTest, AnEventFromTheEventLogShowsItsRow)
{
    TempDir app;
    AppPaths::SetAppFolder(app.Path());
    CEventLog& log = CEventLog::Instance();
    log.LoadMessageTable();
    // The log is a single object that outlives this test's pane, so the sink is taken away again
    // below before the pane is destroyed.
    log.SetEventSink(&view);
    log.AddMessage(evSearch, 1, 0, 0, kMarch5);
    log.SetEventSink(nullptr);
    AppPaths::SetAppFolder("");
    // The row arrives through the user-interface thread's queue.
    EXPECT_EQ(view.topLevelItemCount(), 0);
    // Delivers the queued entry; until then the pane stays empty.
    QCoreApplication::processEvents();
    ASSERT_EQ(view.topLevelItemCount(), 1);
    EXPECT_EQ(RowTexts(view, 0), (QStringList{"2024-03-05", "14:03:09", "0010", "COM1查找联机测试仪"}));
}

// Adding 86400 seconds moves the date by one day and keeps the time of day. Two entries share a
// second, and the one added later stands above the other.
TEST_F(DockLogViewTest, NewestFirstAndWidthsFollowThePane)
{
    view.AddLogItem(kMarch5, 8, "first");
    view.AddLogItem(kMarch5 + 86400, 1, "next day");
    view.AddLogItem(kMarch5 + 86400, 0x10000000, "same second");
    QCoreApplication::processEvents();
    ASSERT_EQ(view.topLevelItemCount(), 3);
    // The code is shown in hexadecimal, without a prefix.
    EXPECT_EQ(RowTexts(view, 0), (QStringList{"2024-03-06", "14:03:09", "10000000", "same second"}));
    EXPECT_EQ(view.topLevelItem(1)->text(3), "next day");
    EXPECT_EQ(view.topLevelItem(2)->text(0), "2024-03-05");

    QHeaderView* header = view.header();
    // The expected widths count on the whole 800 pixels, with nothing lost to a frame or a
    // vertical scroll bar.
    EXPECT_EQ(view.viewport()->width(), 800);
    EXPECT_EQ((std::vector<int>{header->sectionSize(0), header->sectionSize(1), header->sectionSize(2),
                                header->sectionSize(3)}),
              (std::vector<int>{100, 100, 100, 500}));
    // The first three columns take an eighth of the width each and the text column the other five:
    // 400 gives 50 and 250.
    view.resize(400, 300);
    EXPECT_EQ(header->sectionSize(0), 50);
    EXPECT_EQ(header->sectionSize(3), 250);
}

TEST_F(DockLogViewTest, AddLogItemNeverWaitsForTheUserInterfaceThread)
{
    // The user-interface thread is busy (here: waiting for the recording
    // thread, as a shutdown joins the line threads).
    auto recorded = std::async(std::launch::async, [this] {
        for (int i = 0; i < 100; ++i) view.AddLogItem(kMarch5 + u64(i), 1, "event " + std::to_string(i));
    });
    // This wait runs no events, so an AddLogItem that needed the user-interface thread could not
    // finish within the ten seconds.
    ASSERT_EQ(recorded.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(view.topLevelItemCount(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(view.topLevelItemCount(), 100);
    // The last of the hundred entries ends on top, so the queue kept the order in which they were
    // added.
    EXPECT_EQ(view.topLevelItem(0)->text(3), "event 99");
    EXPECT_EQ(view.topLevelItem(99)->text(3), "event 0");
}

TEST_F(DockLogViewTest, Screens)
{
    // Loads the texts at each call, so the same four entries come out in the language in force.
    // Events are processed at the end because a picture taken earlier would show an empty pane.
    auto fill = [](CDockLogView& pane) {
        char text[128];
        std::snprintf(text, sizeof(text), LoadResString(509).c_str(), 1);
        pane.AddLogItem(kMarch5, 0x10, text);
        std::snprintf(text, sizeof(text), LoadResString(507).c_str(), 1, 2, 3);
        pane.AddLogItem(kMarch5 + 65, 8, text);
        std::snprintf(text, sizeof(text), LoadResString(510).c_str(), 2, 5);
        pane.AddLogItem(kMarch5 + 86400, 0x20, text);
        pane.AddLogItem(kMarch5 + 86460, 0x10000000, LoadResString(511));
        QCoreApplication::processEvents();
    };
    fill(view);
    QDir().mkpath(QStringLiteral(ZOR_ARTIFACT_DIR));
    ASSERT_TRUE(view.grab().save(QStringLiteral(ZOR_ARTIFACT_DIR "/event_log_zh.png")));

    // Switched only after the Chinese picture is saved, and before the second pane is built, so
    // that its column titles are English as well.
    ScopedEnglishTexts english;
    CDockLogView englishView;
    englishView.InitColumns();
    englishView.resize(800, 300);
    englishView.show();
    fill(englishView);
    EXPECT_EQ(englishView.headerItem()->text(3), "Description");
    ASSERT_TRUE(englishView.grab().save(QStringLiteral(ZOR_ARTIFACT_DIR "/event_log_en.png")));
}

// What the window tells the operator of a test a restart did not carry on:
// the event pane's row keeps the channel and the cause in sight, and the
// alert holds the whole text, in the window's language.
#if defined(ZOR_WITH_UNITSIM)
#include <QApplication>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>
#include <iterator>
#include <vector>

#include "FrameFixture.h"
#include "ScopedEnglishTexts.h"
#include "editors/qt/QtDialogHost.h"
#include "records/EventLog.h"
#include "records/OperatorAlert.h"
#include "records/ResString.h"
#include "window/EventLogRows.h"
#include "window/qt/ChildFrame.h"
#include "window/qt/DockLogView.h"

namespace {

// Holds the body that both language tests share. Each test passes the channel label and the
// disk-full text it expects in its language.
class RestartNoticesTest : public FrameFixture {
protected:
    // The pane's rows of refused restarts.
    std::vector<const QTreeWidgetItem*> RefusedRows() const
    {
        // Rows are picked by the text of their code column, so other events in the pane do not
        // count. The items stay the pane's own, and a later call looks them up anew.
        std::vector<const QTreeWidgetItem*> rows;
        const CDockLogView& pane = m_pFrame->ChildFrame().LogView();
        for (int row = 0; row < pane.topLevelItemCount(); ++row)
            if (pane.topLevelItem(row)->text(CEventLogRows::kColCode) == QStringLiteral("10000011"))
                rows.push_back(pane.topLevelItem(row));
        return rows;
    }

    // Channel 1 of unit 1 of COM61 not carried on, once for each cause; the
    // alert of a full disk. `diskFull` is that cause's text.
    void TellRefusals(const QString& channel, const QString& diskFull, const QString& suffix)
    {
        StartLines({{0, 0x68, 5000}}, {});
        MakeFrame();
        CEventLog& events = CEventLog::Instance();
        events.LoadMessageTable();
        // Makes sure the texts come in the test's language before anything is logged; otherwise
        // each later check would fail for the same reason.
        ASSERT_EQ(QString::fromStdString(LoadResString(640)), diskFull);
        constexpr u32 kCauses[] = {640, 641, 642, 643, 644, 645, 646};
        for (u32 id : kCauses) events.AddTextMessage(evRestartRefused, 61, 1, 1, LoadResString(id));
        const std::string text = events.MakeMessageText(evRestartRefused, 61, 1, 1, LoadResString(640));
        COperatorAlert::Instance().Show(text, "Error");

        // The rows may arrive some time after the events. The count has to match exactly, so a
        // surplus row fails the test as a missing one does.
        ASSERT_TRUE(WaitFor([&] { return RefusedRows().size() == std::size(kCauses); }));
        m_pFrame->ChildFrame().Tabs().setCurrentIndex(2);
        // The wait lets the event loop handle the tab change before the column width is read and
        // the picture is taken.
        QTest::qWait(50);
        // Newest first: the causes in the reverse order.
        const CDockLogView& pane = m_pFrame->ChildFrame().LogView();
        const std::vector<const QTreeWidgetItem*> rows = RefusedRows();
        for (size_t k = 0; k < rows.size(); ++k) {
            // With seven causes, row 0 belongs to kCauses[6], which is 646, and row 6 to
            // kCauses[0], which is 640.
            const QString cause = QString::fromStdString(LoadResString(kCauses[rows.size() - 1 - k]));
            const QString whole = rows[k]->text(CEventLogRows::kColText);
            EXPECT_TRUE(whole.startsWith(channel) && whole.endsWith(cause)) << whole.toStdString();
            EXPECT_EQ(rows[k]->toolTip(CEventLogRows::kColText), whole);
            // Works out what is left of the text at the column's width, less 6 pixels, with the
            // pane's own elide mode. A cut in the middle passes; one that takes the channel or the
            // cause does not.
            const QString drawn = pane.fontMetrics().elidedText(whole, pane.textElideMode(),
                                                                pane.columnWidth(CEventLogRows::kColText) - 6);
            EXPECT_TRUE(drawn.startsWith(channel) && drawn.endsWith(cause)) << drawn.toStdString();
        }
        Save(*m_pFrame, QStringLiteral("restart_refused_") + suffix + QStringLiteral(".png"));

        // Collects the log over all polls of the wait, so what an earlier poll took is not lost.
        // Exactly one entry may come: the seven events alone open no box.
        QStringList boxes;
        ASSERT_TRUE(WaitFor([&] {
            boxes << m_Host.TakeLog();
            return !boxes.isEmpty();
        }));
        const QString whole = QString::fromStdString(text);
        ASSERT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
        EXPECT_TRUE(boxes[0].contains(QLatin1Char(':') + whole + QStringLiteral(":stop"))) << boxes[0].toStdString();
        // Set before ShowMessage, because the box is modal: the timer fires while it is open,
        // saves its picture and accepts it, which lets ShowMessage return.
        QTimer::singleShot(200, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                Save(*box, QStringLiteral("restart_refused_box_") + suffix + QStringLiteral(".png"));
                box->accept();
            }
        });
        // A real dialog host this time, as m_Host only gave a log entry and there would be no box
        // to picture.
        CQtDialogHost().ShowMessage(m_pFrame.get(), whole, QStringLiteral("Error"), MessageIcon::Stop);
    }
};

} // namespace

TEST_F(RestartNoticesTest, ChineseWindow)
{
    TellRefusals(QStringLiteral("COM61 第001单元通道1"), QStringLiteral("磁盘已满"), QStringLiteral("zh"));
}

TEST_F(RestartNoticesTest, EnglishWindow)
{
    // Has to stand before TellRefusals, which loads the message table and the causes, and lives
    // until that call has returned.
    ScopedEnglishTexts english;
    TellRefusals(QStringLiteral("COM61 unit 001 ch 1"), QStringLiteral("disk full"),
                QStringLiteral("en"));
}

#endif

/*
 * Shows a line's channels as sortable rows and keeps their texts current from snapshots. SetLine
 * binds a line and FillRows builds the rows anew; after that the timer calls Refresh, which
 * matches each existing row to its unit by address and rewrites the cells that differ. Refresh
 * adds and removes no rows, so a changed set of units shows only after another SetLine.
 * InitColumns must come first, since it creates the columns that the rows and the sorting use.
 */
#include "WatchListView.h"

#include <QFontMetrics>
#include <algorithm>
#include <QHeaderView>
#include <QStyle>
#include <vector>

#include "editors/qt/DialogText.h"
#include "window/ChannelListRows.h"

namespace {

constexpr int kRefreshMs = 900;
// Room around a title so that the header never cuts it.
constexpr int kTitleMargin = 16;

// A row keeps the unit address and channel it shows, so the refresh never
// has to read them back from the key text.
class CChannelRow : public QTreeWidgetItem {
public:
    CChannelRow(u8 address, int channel) : QTreeWidgetItem(UserType), m_byAddress(address), m_nChannel(channel) {}

    u8 Address() const { return m_byAddress; }
    int Channel() const { return m_nChannel; }

    // Compares by the sort type of the column currently sorted, so that a column's text is ordered
    // by its own kind. An item outside a tree compares by column 0, and a column outside the table
    // falls back to Qt's comparison.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column < 0 || column >= CChannelListRows::kColumns) return QTreeWidgetItem::operator<(other);
        return CChannelListRows::Less(CChannelListRows::Columns()[column].sortType, text(column).toStdString(),
                                      other.text(column).toStdString());
    }

private:
    u8 m_byAddress;
    int m_nChannel;
};

} // namespace

// The source is kept by reference and must outlive the view. The timer is only prepared here;
// EnableRefresh starts it.
CWatchListView::CWatchListView(ILineSnapshotSource& source, QWidget* parent) : QTreeWidget(parent), m_source(source)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &CWatchListView::OnTimer);
}

void CWatchListView::InitColumns()
{
    const auto& columns = CChannelListRows::Columns();
    setColumnCount(CChannelListRows::kColumns);
    QTreeWidgetItem* titles = headerItem();
    const QFontMetrics metrics(header()->font());
    for (int column = 0; column < CChannelListRows::kColumns; ++column) {
        const QString title = DialogText::Load(columns[column].nTitleId);
        titles->setText(column, title);
        titles->setTextAlignment(column, Qt::AlignCenter);
        // The table's width, widened where a translated title needs more.
        setColumnWidth(column, std::max(columns[column].nWidth, metrics.horizontalAdvance(title) + kTitleMargin));
    }
    setSortingEnabled(true);
    // Sets the initial order while the list is still empty; FillRows sets the same order again
    // after each fill.
    sortByColumn(CChannelListRows::kColKey, Qt::DescendingOrder);
}

void CWatchListView::SetLine(const std::string& line)
{
    m_strLine = line;
    // With an empty name the rows stay, and both OnTimer and Refresh return early.
    if (!m_strLine.empty()) FillRows();
}

void CWatchListView::EnableRefresh(bool on)
{
    // Switching on twice leaves the running timer alone, so its current interval is not restarted.
    if (on && !m_timer.isActive()) m_timer.start();
    if (!on && m_timer.isActive()) m_timer.stop();
    m_bRefresh = on;
}

void CWatchListView::OnTimer()
{
    if (!m_strLine.empty() && m_bRefresh) Refresh();
}

// The old rows go first, so a line without a snapshot shows an empty list and not the rows of the
// line before.
void CWatchListView::FillRows()
{
    clear();
    SLineView view;
    if (!m_source.TakeLineSnapshot(m_strLine, view)) return;
    // Sorting once after the inserts keeps a fill of a long line fast.
    setSortingEnabled(false);
    QList<QTreeWidgetItem*> rows;
    for (const SUnitView& unit : view.units) {
        // Units without channels get no rows, and Refresh does not add them later.
        if (!unit.bHasChannels) continue;
        for (int channel = 0; channel < SUnitView::kChannels; ++channel) {
            const auto texts = CChannelListRows::FillTexts(unit, channel);
            auto* row = new CChannelRow(unit.byAddress, channel);
            for (int column = 0; column < CChannelListRows::kColumns; ++column) {
                row->setText(column, QString::fromStdString(texts[column]));
                row->setTextAlignment(column, Qt::AlignCenter);
                WidenFor(column, row->text(column));
            }
            rows.append(row);
        }
    }
    addTopLevelItems(rows);
    setSortingEnabled(true);
    // Every fill returns to the key order, whatever column was sorted before.
    sortByColumn(CChannelListRows::kColKey, Qt::DescendingOrder);
}

void CWatchListView::Refresh()
{
    if (m_strLine.empty()) return;
    SLineView view;
    // When no snapshot can be taken, the rows keep their last texts.
    if (!m_source.TakeLineSnapshot(m_strLine, view)) return;
    // A rewritten cell of the sort column moves its row: walk a fixed list.
    std::vector<CChannelRow*> rows;
    rows.reserve(size_t(topLevelItemCount()));
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (auto* row = dynamic_cast<CChannelRow*>(topLevelItem(i))) rows.push_back(row);
    CChannelListRows::RowTexts shown;
    for (CChannelRow* row : rows) {
        const SUnitView* unit = view.FindUnit(row->Address());
        // A unit that is gone from the snapshot, or has no channels now, leaves its rows as they
        // were.
        if (!unit || !unit->bHasChannels) continue;
        for (int column = 0; column < CChannelListRows::kColumns; ++column)
            shown[column] = row->text(column).toStdString();
        // The shown texts are handed over so that only differing cells come back as writes. An
        // unchanged cell is not set again, which spares a repaint and a re-sort.
        for (const SListCellWrite& write : CChannelListRows::RefreshWrites(*unit, row->Channel(), shown)) {
            row->setText(write.nColumn, QString::fromStdString(write.strText));
            WidenFor(write.nColumn, row->text(write.nColumn));
        }
    }
}

void CWatchListView::WidenFor(int column, const QString& text)
{
    // The item view's text margin on each side, and a pixel for the grid.
    const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 2;
    // With a focus margin of 2 the extra is 2 * (2 + 1) + 2 = 8, so a text 50 pixels wide needs a
    // column of 58.
    const int width = fontMetrics().horizontalAdvance(text) + margin;
    // Growing only keeps the columns from jumping as values get shorter, and respects a column the
    // operator has made wider.
    if (columnWidth(column) < width) setColumnWidth(column, width);
}

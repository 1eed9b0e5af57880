#include "DockLogView.h"

#include <QEvent>
#include <QHeaderView>
#include <QMetaObject>

#include "editors/qt/DialogText.h"

CDockLogView::CDockLogView(QWidget* parent) : QTreeWidget(parent)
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
    // The columns share the whole client width: no frame takes from it.
    setFrameShape(QFrame::NoFrame);
    // A text too long for its column keeps its end in sight, where an event
    // names the file it wrote; the whole text is the cell's tool tip.
    setTextElideMode(Qt::ElideMiddle);
}

void CDockLogView::InitColumns()
{
    setColumnCount(CEventLogRows::kColumns);
    QTreeWidgetItem* titles = headerItem();
    const auto& ids = CEventLogRows::TitleIds();
    for (int column = 0; column < CEventLogRows::kColumns; ++column) {
        titles->setText(column, DialogText::Load(ids[column]));
        titles->setTextAlignment(column, column == CEventLogRows::kColText ? Qt::AlignLeft | Qt::AlignVCenter
                                                                           : Qt::AlignCenter);
    }
    SetColumnWidths();
}

void CDockLogView::AddLogItem(u64 time, u32 code, const std::string& text)
{
    auto row = CEventLogRows::Texts(time, code, text);
    std::lock_guard lock(m_pendingLock);
    m_pending.push_back(std::move(row));
    if (m_bQueued) return;
    m_bQueued = true;
    // Posted, not sent: the recording thread may hold a line's engine lock
    // that the user-interface thread is waiting for.
    QMetaObject::invokeMethod(this, &CDockLogView::AddPendingRows, Qt::QueuedConnection);
}

void CDockLogView::AddPendingRows()
{
    std::vector<CEventLogRows::RowTexts> rows;
    {
        std::lock_guard lock(m_pendingLock);
        rows.swap(m_pending);
        m_bQueued = false;
    }
    for (const auto& texts : rows) {
        const int index = CEventLogRows::InsertPosition(texts, topLevelItemCount(), [this](int i) {
            CEventLogRows::RowTexts shown;
            const QTreeWidgetItem* item = topLevelItem(i);
            for (int column = 0; column < CEventLogRows::kColumns; ++column)
                shown[column] = item->text(column).toStdString();
            return shown;
        });
        auto* item = new QTreeWidgetItem;
        for (int column = 0; column < CEventLogRows::kColumns; ++column) {
            item->setText(column, QString::fromStdString(texts[column]));
            item->setTextAlignment(column, column == CEventLogRows::kColText ? Qt::AlignLeft | Qt::AlignVCenter
                                                                             : Qt::AlignCenter);
        }
        item->setToolTip(CEventLogRows::kColText, item->text(CEventLogRows::kColText));
        insertTopLevelItem(index, item);
    }
}

bool CDockLogView::viewportEvent(QEvent* event)
{
    // The client area changes with the pane and with its scroll bar.
    if (event->type() == QEvent::Resize) SetColumnWidths();
    return QTreeWidget::viewportEvent(event);
}

void CDockLogView::SetColumnWidths()
{
    if (columnCount() != CEventLogRows::kColumns) return;
    const auto widths = CEventLogRows::Widths(viewport()->width());
    for (int column = 0; column < CEventLogRows::kColumns; ++column) setColumnWidth(column, widths[column]);
}

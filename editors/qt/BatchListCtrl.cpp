/*
 * Lists channels in a table whose first column is fixed and whose other two are typed in place.
 * Rows are appended, so a row's number follows the order of the InsertRow calls, and callers can
 * use it to find the channel again. Reading a row first commits any open editor.
 */
#include "BatchListCtrl.h"

#include <QHeaderView>
#include <QLineEdit>

#include "DialogText.h"

CBatchListCtrl::CBatchListCtrl(QWidget* parent) : QTableWidget(0, 3, parent)
{
    setHorizontalHeaderLabels({DialogText::Load(601), DialogText::Load(602), DialogText::Load(603)});
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeaderItem(kColumnChannel)->setTextAlignment(Qt::AlignCenter);
    setColumnWidth(kColumnChannel, 100);
    setColumnWidth(kColumnBatchNo, 100);
    setColumnWidth(kColumnRemark, 400);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    setSelectionMode(SingleSelection);
    setEditTriggers(CurrentChanged | SelectedClicked | DoubleClicked | EditKeyPressed | AnyKeyPressed);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
}

void CBatchListCtrl::InsertRow(unsigned unitNo, unsigned chlNo)
{
    const int row = rowCount();
    insertRow(row);
    auto* channel = new QTableWidgetItem(QStringLiteral("%1-%2").arg(unitNo).arg(chlNo));
    // Without this the edit triggers set in the constructor would open an editor on the channel
    // name too.
    channel->setFlags(channel->flags() & ~Qt::ItemIsEditable);
    channel->setTextAlignment(Qt::AlignCenter);
    channel->setBackground(QColor(192, 192, 192));
    setItem(row, kColumnChannel, channel);
    setItem(row, kColumnBatchNo, new QTableWidgetItem);
    setItem(row, kColumnRemark, new QTableWidgetItem);
}

// Typed text stays in the cell's line edit until it is committed, so reading the items earlier
// would miss the last entry. Hidden editors are skipped because Qt deletes a closed editor later,
// and it can still be found among the children.
void CBatchListCtrl::CommitOpenEditor()
{
    if (state() != EditingState) return;
    for (QLineEdit* editor : viewport()->findChildren<QLineEdit*>()) {
        if (!editor->isVisible()) continue;
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void CBatchListCtrl::GetRowTexts(int row, std::string& batchNo, std::string& remark)
{
    CommitOpenEditor();
    if (row < 0 || row >= rowCount()) return;
    auto text = [this, row](int column) {
        const QTableWidgetItem* cell = item(row, column);
        // Cuts to 255 UTF-16 units, not bytes; the UTF-8 result can be longer.
        return cell ? cell->text().left(255).toStdString() : std::string();
    };
    batchNo = text(kColumnBatchNo);
    remark = text(kColumnRemark);
}

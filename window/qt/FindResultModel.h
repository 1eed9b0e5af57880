#pragma once
#include <QAbstractTableModel>
#include <deque>
#include <string>
#include <vector>

#include "window/HistoryRow.h"

// The rows of the history result list. Rows are appended in batches; a sort
// by a column's own kind of value (number, text, size, time) stays in force
// for rows that come later, until the rows are cleared.
class CFindResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CFindResultModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Numbers the rows on from the current count.
    void AppendRows(std::vector<SHistoryRow> rows);
    void Clear();
    const SHistoryRow& Row(int row) const { return m_Rows[size_t(row)]; }
    // Removes the rows of the files at these paths, wherever they are now,
    // then numbers the rows left 1, 2, ...
    void RemovePathsAndRenumber(const std::vector<std::string>& paths);

private:
    void SortRows();

    // A deque: a long list grows without moving the rows it has, so no
    // batch waits for the whole list to be copied.
    std::deque<SHistoryRow> m_Rows;
    int m_nSortColumn = -1;
    Qt::SortOrder m_SortOrder = Qt::AscendingOrder;
};

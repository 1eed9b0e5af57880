/*
 * Holds the found files as a flat table for the view. Batches are numbered and added at the end,
 * then the whole table is sorted again if a sort column is set. Because a sort moves rows at any
 * time, files are removed by path and not by row. Each change is announced to the views by the
 * matching begin and end calls or layout signals, which keeps their selection on the right files.
 */
#include "FindResultModel.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

#include "editors/qt/DialogText.h"
#include "window/HistoryStrings.h"

CFindResultModel::CFindResultModel(QObject* parent) : QAbstractTableModel(parent) {}

int CFindResultModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no children in a flat table.
    return parent.isValid() ? 0 : int(m_Rows.size());
}

int CFindResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kHistColumns; }

QVariant CFindResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_Rows.size())) return {};
    const SHistoryRow& row = m_Rows[size_t(index.row())];
    if (role == Qt::DisplayRole) return QString::fromStdString(HistoryColumnText(row, index.column()));
    // The whole path where the folder column is too narrow for it.
    if (role == Qt::ToolTipRole && index.column() == kHistFolder) return QString::fromStdString(row.strPath);
    return {};
}

QVariant CFindResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Indexed by section, so the titles must stand in the order of the column numbers.
    static const u32 kTitles[kHistColumns] = {HistoryStrings::kColNumber, HistoryStrings::kColUnitChl,
                                              HistoryStrings::kColName,   HistoryStrings::kColFolder,
                                              HistoryStrings::kColSize,   HistoryStrings::kColStart,
                                              HistoryStrings::kColEnd};
    return section >= 0 && section < kHistColumns ? DialogText::Load(kTitles[section]) : QVariant();
}

void CFindResultModel::AppendRows(std::vector<SHistoryRow> rows)
{
    // An empty batch would announce a range whose last row lies before its first.
    if (rows.empty()) return;
    const int first = int(m_Rows.size());
    // Numbers count from 0 and are given before the view learns of the rows: after 10 rows, a
    // batch of 3 gets 10, 11 and 12. A sort moves them along with their rows, so sorting by number
    // brings back the order of arrival.
    for (size_t i = 0; i < rows.size(); ++i) rows[i].nIndex = u32(first + int(i));
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    for (SHistoryRow& row : rows) m_Rows.push_back(std::move(row));
    endInsertRows();
    if (m_nSortColumn >= 0) SortRows();
}

void CFindResultModel::Clear()
{
    beginResetModel();
    m_Rows.clear();
    m_nSortColumn = -1;
    endResetModel();
}

void CFindResultModel::RemovePathsAndRenumber(const std::vector<std::string>& paths)
{
    const std::unordered_set<std::string> gone(paths.begin(), paths.end());
    // From the end, a run of neighbouring rows at a time.
    for (int last = int(m_Rows.size()) - 1; last >= 0; --last) {
        if (!gone.count(m_Rows[size_t(last)].strPath)) continue;
        int first = last;
        while (first > 0 && gone.count(m_Rows[size_t(first - 1)].strPath)) --first;
        // Working from the end keeps the positions still to be checked valid. With rows 2, 3 and 4
        // of six gone, last is 4 and first becomes 2; the three go at once and the loop goes on at
        // row 1.
        beginRemoveRows(QModelIndex(), first, last);
        m_Rows.erase(m_Rows.begin() + first, m_Rows.begin() + last + 1);
        endRemoveRows();
        last = first;
    }
    // The rows left are numbered in their present order, sorted or not. The signal names just the
    // number column, and an empty table has no cells to name.
    for (size_t i = 0; i < m_Rows.size(); ++i) m_Rows[i].nIndex = u32(i);
    if (!m_Rows.empty()) Q_EMIT dataChanged(index(0, kHistNumber), index(int(m_Rows.size()) - 1, kHistNumber));
}

void CFindResultModel::sort(int column, Qt::SortOrder order)
{
    // A column out of range, such as the header's -1 for no sort, ends the sorting and leaves the
    // rows where they are.
    m_nSortColumn = column >= 0 && column < kHistColumns ? column : -1;
    m_SortOrder = order;
    if (m_nSortColumn >= 0) SortRows();
}

void CFindResultModel::SortRows()
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> order(m_Rows.size());
    std::iota(order.begin(), order.end(), 0);
    const int column = m_nSortColumn;
    const bool descending = m_SortOrder == Qt::DescendingOrder;
    // Row numbers are sorted, not the rows. Descending turns the comparison round instead of
    // reversing the result, so equal rows keep their order either way.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = CompareHistoryRows(m_Rows[size_t(a)], m_Rows[size_t(b)], column);
        return descending ? c > 0 : c < 0;
    });
    std::deque<SHistoryRow> sorted;
    std::vector<int> newRowOf(m_Rows.size());
    // Rows C, A, B sorted upwards give order {1, 2, 0} and, the other way round, newRowOf {2, 0,
    // 1}: old row 0 is now row 2.
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(m_Rows[size_t(order[i])]));
        newRowOf[size_t(order[i])] = int(i);
    }
    m_Rows.swap(sorted);
    // The selection is held in persistent indexes. Unless they are moved to the new rows, it would
    // stay at the old positions and mark other files.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.push_back(this->index(newRowOf[size_t(index.row())], index.column()));
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

/*
 * Presents a CStepGrid to Qt's views as a table; the grid holds the data and the model adds the
 * notifications. Edits arrive through setData, and rows change through InsertRow and DeleteRow.
 * Code that changes the grid directly has to call Reload or RepaintAll afterwards.
 */
#include "StepListModel.h"

#include <QColor>

#include "IDialogHost.h"
#include "records/ResString.h"

CStepListModel::CStepListModel(CStepGrid& grid, QObject* parent) : QAbstractTableModel(parent), m_grid(grid) {}

// A valid parent is a cell, and cells of a table have no children.
int CStepListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_grid.RowCount(); }

int CStepListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_grid.ColumnCount();
}

QVariant CStepListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return QString::fromStdString(m_grid.Cell(index.row(), index.column()));
    return {};
}

QVariant CStepListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) {
        const u32 id = m_grid.HeaderId(section);
        // Header id 0 stands for a column without a title.
        return id ? QString::fromStdString(LoadResString(id)) : QString();
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags CStepListModel::flags(const QModelIndex& index) const
{
    // Editing needs both the Edit mode and a cell for which the grid names an editor.
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (m_grid.GetMode() == CStepGrid::Mode::Edit && m_grid.EditorAt(index.row(), index.column()) != CStepGrid::kNoEditor)
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool CStepListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole) return false;
    const int row = index.row();
    // An editor's text is at most 255 characters.
    const std::string text = value.toString().left(255).toStdString();
    const CStepGrid::Commit commit = m_grid.CommitText(row, index.column(), text);
    if (commit == CStepGrid::Commit::Refused) {
        DialogHost().Beep();
        return false;
    }
    // Reports the whole row, so cells that the commit changed beside the edited one are redrawn
    // too.
    Q_EMIT dataChanged(this->index(row, 0), this->index(row, columnCount() - 1));
    if (m_grid.NeedsEndRow()) {
        // Qt must hear of the new row before it exists: with 5 rows, index 5 is announced and then
        // appended.
        beginInsertRows({}, m_grid.RowCount(), m_grid.RowCount());
        m_grid.AppendEndRow();
        endInsertRows();
    }
    if (commit == CStepGrid::Commit::TypeChanged) Q_EMIT typeChanged(row);
    return true;
}

bool CStepListModel::InsertRow(int selectedRow)
{
    // The grid names the position beforehand because beginInsertRows needs it; a negative one
    // means that no row may go in.
    const int at = m_grid.InsertIndex(selectedRow);
    if (at < 0) {
        DialogHost().Beep();
        return false;
    }
    beginInsertRows({}, at, at);
    m_grid.InsertRow(at);
    endInsertRows();
    RenumberAll();
    return true;
}

bool CStepListModel::DeleteRow(int selectedRow)
{
    // Asked separately, since a removal once announced to Qt has to take place. Renumbering
    // follows even when the row stays.
    const bool deleting = m_grid.CanDelete(selectedRow);
    if (deleting) {
        beginRemoveRows({}, selectedRow, selectedRow);
        m_grid.DeleteRow(selectedRow);
        endRemoveRows();
    }
    RenumberAll();
    return deleting;
}

void CStepListModel::SetSteps(const st_StepItem* items, int count)
{
    beginResetModel();
    m_grid.SetSteps(items, count);
    endResetModel();
}

// The empty reset makes views fetch everything again after the grid was changed elsewhere; they
// lose their selection by it.
void CStepListModel::Reload()
{
    beginResetModel();
    endResetModel();
}

// Keeps the selection, unlike Reload, but suits only an unchanged number of rows. An empty grid
// has no valid corner cells to report.
void CStepListModel::RepaintAll()
{
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

void CStepListModel::RenumberAll()
{
    m_grid.Renumber();
    // Only column 0 is reported, as it shows the numbers.
    if (rowCount() > 0) Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

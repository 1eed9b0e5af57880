#pragma once
#include <QTableView>
#include <functional>
#include <string>
#include <vector>

#include "window/HistoryRow.h"

class CFindResultModel;

// The list of test data files the history search found: seven columns that
// sort by their own kind of value on a header click, and the commands open
// in the analysis program, move, copy and delete (to the desktop's trash).
// Each row keeps its file's full path. A table view: it keeps no item per
// row, so a list of 100,000 rows grows by a batch at little cost. A file that a running channel writes
// is never moved or deleted, and no existing file is overwritten unless the
// operator says so; a row goes only when its file really went.
class CFindSortListCtrl : public QTableView {
    Q_OBJECT
public:
    enum EOperation { kDelete = 0, kMove = 1, kCopy = 2 };
    // Answers whether a running channel writes the file at a path.
    using BusyCheck = std::function<bool(const std::string& path)>;

    explicit CFindSortListCtrl(QWidget* parent = nullptr);

    // The first column widths, fractions of the client width (never below
    // what the column's usual texts need).
    void InitColumns();
    void SetBusyCheck(BusyCheck check) { m_IsBusy = std::move(check); }

    void AppendRows(std::vector<SHistoryRow> rows);
    void DeleteAllItems();
    int GetItemCount() const;
    // The row shown at a place of the list.
    const SHistoryRow& RowAt(int row) const;
    // The selected rows, top to bottom.
    std::vector<int> SelectedRows() const;

    // The commands of the context menu.
    void OnOpenData();
    void OnMoveTo();
    void OnCopyTo();
    void FileOperation(EOperation operation, const QString& folder);
    // The column widths for a client width.
    void OnSize(int clientWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnContextMenu(const QPoint& pos);
    bool IsBusy(const std::string& path) const { return m_IsBusy && m_IsBusy(path); }
    void Tell(const QString& text);
    int MinimumWidth(int column) const;
    void SetWidths(const int (&widths)[kHistColumns]);

    CFindResultModel* m_pModel;
    BusyCheck m_IsBusy;
};

#pragma once
#include <QTreeView>

class QStandardItemModel;

// The history search's result list: the data files found, sortable by column.
class CFindSortListCtrl : public QTreeView {
    Q_OBJECT
public:
    explicit CFindSortListCtrl(QWidget* parent = nullptr);

    // The seven columns, their widths fractions of the list's width.
    void InitColumns();
    void OnSize(int clientWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QStandardItemModel* m_pModel;
};

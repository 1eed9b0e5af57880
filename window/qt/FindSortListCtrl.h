#pragma once
#include <QTreeWidget>

// The history search's result list: the data files found, sortable by column.
class CFindSortListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit CFindSortListCtrl(QWidget* parent = nullptr);
};

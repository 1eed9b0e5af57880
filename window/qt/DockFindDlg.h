#pragma once
#include <QWidget>

// The history search pane: where and what to search for data files.
class CDockFindDlg : public QWidget {
    Q_OBJECT
public:
    explicit CDockFindDlg(QWidget* parent = nullptr);
};

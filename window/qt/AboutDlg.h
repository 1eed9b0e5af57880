#pragma once
#include <QDialog>

// The about box: the station's name, what it is for, and an OK button.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

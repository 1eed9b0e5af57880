#pragma once
#include <QDialog>

class QComboBox;

// How far the unit search of one line probes: the highest unit address, one
// of 10, 20, ... 90. OK writes the choice through the pointer.
class CSetMaxCountDlg : public QDialog {
    Q_OBJECT
public:
    CSetMaxCountDlg(int* value, QWidget* parent = nullptr);

    QComboBox& List() const { return *m_pList; }

    void accept() override;

private:
    int* m_pValue;
    QComboBox* m_pList;
};

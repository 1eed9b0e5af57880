#pragma once
#include <QDialog>

#include "records/StepJob.h"

class CStepsListCtrl;
class QLineEdit;

// The step the selected channels jump to ("跳转"): the program of the
// command channel with its working step marked, and the box with the step
// number (from 1); a click on a row puts its number into the box.
class CJumpDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { kStepList = 1002, kStepBox = 1027 };

    CJumpDlg(const st_StepJob& job, i32 workingStep, int unitNo, int chlNo, QWidget* parent = nullptr);

    // The chosen step, from 1.
    int m_nStep = 1;

    CStepsListCtrl* StepList() const { return m_list; }
    QLineEdit* StepBox() const { return m_box; }

public Q_SLOTS:
    void accept() override;

private:
    st_StepJob m_job;
    CStepsListCtrl* m_list;
    QLineEdit* m_box;
};

#pragma once
#include "FileChoiceDialog.h"

class QCheckBox;
class QLineEdit;

// Backup settings of a step program: folder and name of the copies the
// engine makes during a test, timed and at completion.
class CDlgSetBak : public CFileChoiceDialog {
    Q_OBJECT
public:
    enum { kAddTimeCheck = 1076, kTimerCheck = 1075, kIntervalBox = 1070, kFinishCheck = 1071 };

    explicit CDlgSetBak(QWidget* parent = nullptr);

    u8 m_bTimerBak = 0;
    std::string m_strInterval;
    u8 m_bFinishBak = 1;
    u8 m_bAddTime = 0;

protected:
    void InitExtraControls() override;
    void TakeExtraControls() override;

private:
    QCheckBox* m_addTime;
    QCheckBox* m_timer;
    QLineEdit* m_interval;
    QCheckBox* m_finish;
};

#pragma once
#include <QWidget>

#include "ControlMap.h"
#include "HostPrompts.h"
#include "editors/PageExchange.h"
#include "records/StepJob.h"

class QRadioButton;

// The record and protection page ("基础设置"): the data-file naming choice,
// the batch number and remark, the record conditions and the voltage limits
// of a program. No sheet shows it.
class CRecordPage : public QWidget {
    Q_OBJECT
public:
    enum : int {
        kDefaultName = 1006,
        kCustomName = 1007,
        kBatchNo = 1008,
        kRemark = 1009,
        kRecTimeCheck = 1010,
        kRecCurCheck = 1011,
        kRecVolCheck = 1012,
        kRecTempCheck = 1013,
        kRecResCheck = 1014,
        kRecTime = 1015,
        kRecCur = 1016,
        kRecVol = 1017,
        kRecTemp = 1018,
        kRecRes = 1019,
        kVolLowCheck = 1020,
        kVolHighCheck = 1021,
        kVolHigh = 1024,
        kNameBox = 1026,
        kVolLow = 1049,
    };

    CRecordPage(st_StepJob& job, u8 programPresent, QWidget* parent = nullptr);

    QWidget* Control(int controlId) const { return m_controls.Control(controlId); }
    // 0 default name, 1 custom name.
    int NamingIndex() const { return m_nNaming; }
    // Load: the program into the controls; save: back, with the checks.
    void LoadPage();
    bool SavePage();

private:
    CPageExchange BuildExchange();
    void BuildControls();
    void FollowEnables();

    st_StepJob& m_job;
    CControlMap m_controls;
    CHostPrompts m_prompts;
    int m_nNaming = 0;
    QRadioButton* m_default = nullptr;
    QRadioButton* m_custom = nullptr;
};

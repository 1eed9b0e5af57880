#pragma once
#include <QWidget>

#include "ControlMap.h"
#include "HostPrompts.h"
#include "editors/DynStepPageLogic.h"

class CDynStepsListCtrl;

// The page of the dynamic step sheet ("动态工步设置"): the program's steps,
// creator, batch number and remark to change; its start step, record
// conditions and protection limits shown disabled.
class CSetDynStepPage : public QWidget {
    Q_OBJECT
public:
    CSetDynStepPage(st_StepJob& job, u8 programPresent, QWidget* parent = nullptr);

    QWidget* Control(int controlId) const { return m_controls.Control(controlId); }
    CDynStepsListCtrl* StepList() const { return m_list; }
    bool OnApply();

private:
    void BuildControls();

    CDynStepPageLogic m_logic;
    CControlMap m_controls;
    CHostPrompts m_prompts;
    CDynStepsListCtrl* m_list;
};

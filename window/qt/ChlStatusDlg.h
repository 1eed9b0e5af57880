#pragma once
#include <QDialog>

#include "window/ChannelInfoRows.h"

class CStepsListCtrl;

// Everything known about one channel's test at a glance ("通道信息"): the
// information rows above, the program below with the working step marked.
// It shows a copy of the channel's records and only closes.
class CChlStatusDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { kInfoList = 1002, kStepList = 1029 };

    explicit CChlStatusDlg(const CChannelInfoRows::SFacts& facts, QWidget* parent = nullptr);

    CStepsListCtrl* InfoList() const { return m_info; }
    CStepsListCtrl* StepList() const { return m_steps; }

private:
    CChannelInfoRows::SFacts m_facts;
    CStepsListCtrl* m_info;
    CStepsListCtrl* m_steps;
};

#pragma once
#include <QDialog>
#include <functional>

#include "engine/UnitChlMask.h"
#include "records/StepJob.h"

class CSetDynStepPage;
class QPushButton;

// The modal sheet that takes a channel's program to other channels (copy
// steps) or a test to another channel (move): the dynamic step page and the
// button that picks the channels. The caller reads the program and the
// channel mask after the run.
class CDynStepSheet : public QDialog {
    Q_OBJECT
public:
    enum : int { kSelectButton = 5014 };
    // Runs the channel selection for `units` units; true with the mask on OK.
    using ChannelChooser = std::function<bool(QWidget* parent, int units, st_UnitChlMask& mask)>;

    CDynStepSheet(st_StepJob* job, u8 programPresent, const QString& title, int unitCount, int startPage,
                  QWidget* parent);

    void SetChannelChooser(ChannelChooser chooser) { m_chooser = std::move(chooser); }
    const st_UnitChlMask& ChannelMask() const { return m_mask; }
    CSetDynStepPage* Page() const { return m_page; }
    QPushButton* SelectButton() const { return m_select; }

public Q_SLOTS:
    void accept() override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnSelectChannels();

    CSetDynStepPage* m_page;
    QPushButton* m_select;
    int m_nUnits;
    st_UnitChlMask m_mask{};
    ChannelChooser m_chooser;
};

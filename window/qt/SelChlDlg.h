#pragma once
#include <QDialog>
#include <vector>

#include "window/ChannelSelectionGrid.h"

class QAbstractButton;
class QScrollBar;

// The target channels of a step copy or a test move ("选择通道"): one row
// per unit with eight channel boxes and a button that inverts the row. Both
// OK and close collect the ticks; the caller takes the mask only after OK.
class CSelChlDlg : public QDialog {
    Q_OBJECT
public:
    enum : int { kScrollBar = 1063 };

    explicit CSelChlDlg(int unitCount, QWidget* parent = nullptr);

    const st_UnitChlMask& Mask() const { return m_mask; }
    // Control `index` in creation order (nine per unit row).
    QAbstractButton* GridControl(int index) const;
    QScrollBar* ScrollBar() const { return m_scroll; }

public Q_SLOTS:
    void accept() override;
    void reject() override;

private:
    void CollectTicks();
    void LayOut(int pos);

    CChannelSelectionGrid m_grid;
    st_UnitChlMask m_mask{};
    std::vector<QAbstractButton*> m_controls;
    QWidget* m_band;
    QScrollBar* m_scroll;
};

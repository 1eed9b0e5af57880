/*
 * Builds a grid of channel boxes and row buttons inside a clipped band, with a scroll bar beside
 * it, and turns the ticks into a mask. The constructor creates the controls row by row, so an
 * index alone gives unit and column. The grid model says where each control stands, at the start
 * and again in LayOut when the bar moves. While the dialog is up the boxes themselves hold the
 * ticks; accept and reject copy them through the model into m_mask before the dialog ends.
 */
#include "SelChlDlg.h"

#include <QCheckBox>
#include <QPushButton>
#include <QScrollBar>

#include "editors/qt/DialogText.h"
#include "window/UnitLabels.h"

namespace {

constexpr int kClientWidth = 520;
constexpr int kButtonsTop = CChannelSelectionGrid::kVisibleHeight + 20;

} // namespace

// The count is capped at the number of unit labels, because every row takes its button caption
// from CUnitLabels::At(unit).
CSelChlDlg::CSelChlDlg(int unitCount, QWidget* parent)
    : QDialog(parent), m_grid(std::min(unitCount, CUnitLabels::Count())), m_band(new QWidget(this)),
      m_scroll(new QScrollBar(Qt::Vertical, this))
{
    setWindowTitle(DialogText::Load(3404));
    setFixedSize(kClientWidth + 20, kButtonsTop + 40);
    // The grid lives in a band of the dialog that clips the scrolled rows.
    m_band->setGeometry(0, 0, kClientWidth, kButtonsTop - 6);
    m_scroll->setObjectName(QStringLiteral("id%1").arg(kScrollBar));
    m_scroll->setGeometry(kClientWidth, 0, 18, kButtonsTop - 6);
    m_scroll->hide();

    for (int index = 0; index < m_grid.ControlCount(); ++index) {
        // With nine controls to a row, index 20 gives unit 2 and column 2, the box captioned "3".
        // Column 8 is the row's button.
        const int unit = index / CChannelSelectionGrid::kPerRow;
        const int column = index % CChannelSelectionGrid::kPerRow;
        QAbstractButton* control;
        if (column < 8) {
            control = new QCheckBox(QString::number(column + 1), m_band);
        } else {
            control = new QPushButton(QString::fromStdString(CUnitLabels::At(unit)), m_band);
            // The unit is captured by value and the row's boxes are looked up at the click, so the
            // lambda holds no reference to the loop's variables. Hidden or clipped boxes are
            // inverted too.
            connect(control, &QPushButton::clicked, this, [this, unit] {
                for (int k = 0; k < 8; ++k) {
                    QAbstractButton* box = m_controls[size_t(unit * CChannelSelectionGrid::kPerRow + k)];
                    box->setChecked(!box->isChecked());
                }
            });
        }
        control->setObjectName(QStringLiteral("id%1").arg(CChannelSelectionGrid::ControlId(unit, column)));
        const CChannelSelectionGrid::Place place = m_grid.StartPlace(index);
        control->setGeometry(place.x, place.y, place.width, place.height);
        control->setVisible(place.shown);
        m_controls.push_back(control);
    }
    // Without a range the bar stays hidden and every row keeps its start place.
    if (m_grid.ScrollRange() >= 1) {
        m_scroll->setRange(0, m_grid.ScrollRange());
        m_scroll->setSingleStep(10);
        m_scroll->setPageStep(50);
        m_scroll->setValue(0);
        m_scroll->show();
    }
    // Connected after the bar is set up, so the setup itself does not trigger a layout.
    connect(m_scroll, &QScrollBar::valueChanged, this, &CSelChlDlg::LayOut);

    auto* ok = new QPushButton(DialogText::Load(DialogText::kOk), this);
    auto* close = new QPushButton(DialogText::Load(3403), this);
    ok->setDefault(true);
    ok->setGeometry(kClientWidth / 2 - 110, kButtonsTop, 100, 26);
    close->setGeometry(kClientWidth / 2 + 10, kButtonsTop, 100, 26);
    connect(ok, &QPushButton::clicked, this, &CSelChlDlg::accept);
    connect(close, &QPushButton::clicked, this, &CSelChlDlg::reject);
}

// Gives null for an index outside the created controls.
QAbstractButton* CSelChlDlg::GridControl(int index) const
{
    return index >= 0 && index < int(m_controls.size()) ? m_controls[size_t(index)] : nullptr;
}

void CSelChlDlg::LayOut(int pos)
{
    // The model's answer, not the bar's raw value, is the position all controls are placed by.
    pos = m_grid.Scrolled(pos, CChannelSelectionGrid::Scroll::Other, 0);
    for (int index = 0; index < int(m_controls.size()); ++index) {
        const CChannelSelectionGrid::Place place = m_grid.PlaceAt(index, pos);
        m_controls[size_t(index)]->setGeometry(place.x, place.y, place.width, place.height);
        m_controls[size_t(index)]->setVisible(place.shown);
    }
}

void CSelChlDlg::CollectTicks()
{
    for (int index = 0; index < int(m_controls.size()); ++index) {
        const int column = index % CChannelSelectionGrid::kPerRow;
        // The row button carries no tick and is skipped; rows scrolled out of sight are still
        // collected.
        if (column < 8) m_grid.SetTicked(index / CChannelSelectionGrid::kPerRow, column, m_controls[size_t(index)]->isChecked());
    }
    m_mask = m_grid.Mask();
}

void CSelChlDlg::accept()
{
    // The mask has to be complete before the base call, which ends the dialog and notifies its
    // listeners.
    CollectTicks();
    QDialog::accept();
}

// Qt also routes Escape and the window's close button here, so the mask is filled on those ways
// out as well.
void CSelChlDlg::reject()
{
    CollectTicks();
    QDialog::reject();
}

/*
 * Puts the dynamic step page into a sheet and adds a button for picking channels. The page edits
 * the caller's job, while the picked channels stay in m_mask. OK closes the sheet only when the
 * page's OnApply succeeds.
 */
#include "DynStepSheet.h"

#include <QPushButton>

#include "DialogText.h"
#include "SheetFrame.h"
#include "SetDynStepPage.h"

using namespace DialogText;

CDynStepSheet::CDynStepSheet(st_StepJob* job, u8 programPresent, const QString& title, int unitCount, int startPage,
                             QWidget* parent)
    : QDialog(parent), m_page(new CSetDynStepPage(*job, programPresent)), m_nUnits(unitCount)
{
    SheetFrame::Build(*this, m_page, title, startPage);

    m_select = new QPushButton(Load(594), this);
    m_select->setFlat(true);
    m_select->setObjectName(QStringLiteral("id%1").arg(kSelectButton));
    connect(m_select, &QPushButton::clicked, this, &CDynStepSheet::OnSelectChannels);
}

void CDynStepSheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Along the bottom edge, beside the OK and cancel buttons.
    const int height = std::max(20, m_select->sizeHint().height());
    // The button is in no layout, so each resize places it: height 400 and a 24-pixel button give
    // y = 368.
    m_select->setGeometry(10, this->height() - height - 8, std::max(70, m_select->sizeHint().width()), height);
}

void CDynStepSheet::OnSelectChannels()
{
    // Picking into a local keeps the earlier mask when the selection is cancelled.
    st_UnitChlMask chosen;
    if (m_chooser && m_chooser(this, m_nUnits, chosen)) m_mask = chosen;
}

void CDynStepSheet::accept()
{
    if (m_page->OnApply()) QDialog::accept();
}

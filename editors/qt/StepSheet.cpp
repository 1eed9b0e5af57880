/*
 * Wraps a step settings page in a dialog and passes the work of its three bottom buttons on to
 * that page. The public constructor creates the normal page and hands it to the protected one,
 * which builds the frame and the buttons, so sheet variants with another page share the same
 * setup. The sheet keeps no step data itself: getters and button handlers all ask the page.
 */
#include "StepSheet.h"

#include <QPushButton>

#include "DialogText.h"
#include "SheetFrame.h"
#include "IDialogHost.h"
#include "SetStepPage.h"

using namespace DialogText;

namespace {

constexpr int kButtonWidth = 70;
constexpr int kButtonHeight = 20;

} // namespace

// The job is dereferenced at once to build the page, so it must not be null.
CStepSheet::CStepSheet(st_StepJob* job, u8 programPresent, const QString& title, int startPage, QWidget* parent,
                       const std::string& vqbBaseFolder)
    : CStepSheet(new CSetStepPage(*job, programPresent, vqbBaseFolder), title, startPage, parent)
{
}

CStepSheet::CStepSheet(CSetStepPage* page, const QString& title, int startPage, QWidget* parent)
    : QDialog(parent), m_page(page)
{
    SheetFrame::Build(*this, m_page, title, startPage);

    // Three flat buttons along the bottom edge, placed by hand on every resize.
    auto makeButton = [this](int id, u32 textId) {
        auto* button = new QPushButton(Load(textId), this);
        button->setFlat(true);
        button->setObjectName(QStringLiteral("id%1").arg(id));
        button->resize(kButtonWidth, kButtonHeight);
        return button;
    };
    m_clear = makeButton(kClearButton, 591);
    m_save = makeButton(kSaveButton, 433);
    m_open = makeButton(kOpenButton, 434);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_page->ClearSteps(); });
    connect(m_save, &QPushButton::clicked, this, &CStepSheet::OnSave);
    connect(m_open, &QPushButton::clicked, this, &CStepSheet::OnOpen);
}

// An id other than the three button ids gives null.
QPushButton* CStepSheet::Button(int id) const
{
    switch (id) {
    case kClearButton: return m_clear;
    case kSaveButton: return m_save;
    case kOpenButton: return m_open;
    default: return nullptr;
    }
}

void CStepSheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The 20 pixel buttons start 24 above the bottom, leaving 4 below them. Lefts of 10, 90 and
    // 170 with a width of 70 leave gaps of 10.
    const int top = height() - 24;
    m_clear->setGeometry(10, top, kButtonWidth, kButtonHeight);
    m_save->setGeometry(90, top, kButtonWidth, kButtonHeight);
    m_open->setGeometry(170, top, kButtonWidth, kButtonHeight);
}

void CStepSheet::accept()
{
    if (m_page->OnApply()) QDialog::accept();
}

void CStepSheet::OnSave()
{
    // Only kFailed brings up a message; every other result of the page passes silently.
    if (m_page->SaveStepsFile() == CStepPageLogic::kFailed)
        DialogHost().ShowMessage(this, Load(592), Load(133), MessageIcon::None);
}

void CStepSheet::OnOpen()
{
    if (m_page->LoadStepsFile() == CStepPageLogic::kFailed)
        DialogHost().ShowMessage(this, Load(593), Load(133), MessageIcon::None);
}

u8 CStepSheet::GetVqbSetting(std::string& folder, std::string& name) const
{
    return m_page->GetVqbSetting(folder, name);
}

void CStepSheet::GetSpecificCapacity(std::string& text) const { text = m_page->GetSpecificCapacity(); }

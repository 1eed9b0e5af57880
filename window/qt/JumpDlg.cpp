/*
 * Lets the operator pick a step of a program by clicking its row or typing its number. Rows count
 * from 0 and step numbers from 1, so one is added wherever a row becomes a number. Both ways of
 * choosing end in the box, and accept reads only the box to set m_nStep.
 */
#include "JumpDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "editors/qt/DialogText.h"
#include "editors/qt/IDialogHost.h"
#include "editors/qt/StepListModel.h"
#include "editors/qt/StepsListCtrl.h"
#include "editors/qt/TypingFilter.h"
#include "window/JumpInput.h"

CJumpDlg::CJumpDlg(const st_StepJob& job, i32 workingStep, int /*unitNo*/, int /*chlNo*/, QWidget* parent)
    : QDialog(parent), m_job(job), m_list(new CStepsListCtrl(this)), m_box(new QLineEdit(this))
{
    setWindowTitle(DialogText::Load(3400));
    m_list->setObjectName(QStringLiteral("id%1").arg(kStepList));
    m_box->setObjectName(QStringLiteral("id%1").arg(kStepBox));
    m_box->setMaximumWidth(80);
    CTypingFilter::Attach(m_box, CTypingFilter::Kind::Digits);

    auto* top = new QVBoxLayout(this);
    m_list->setMinimumHeight(300);
    top->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(DialogText::Load(3401), this));
    row->addWidget(m_box);
    row->addStretch(1);
    auto* ok = new QPushButton(DialogText::Load(DialogText::kOk), this);
    auto* cancel = new QPushButton(DialogText::Load(DialogText::kCancel), this);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addSpacing(100);
    row->addWidget(cancel);
    top->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &CJumpDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CJumpDlg::reject);

    m_list->Init(CStepGrid::Mode::Pick);
    m_list->SetMarkedRow(workingStep);
    // A working step of 4, counted from 0, presets the box with 5, so accepting at once chooses
    // the working step.
    m_nStep = workingStep + 1;
    m_list->SetSteps(m_job.Steps, m_job.nStepCount);
    m_box->setText(QString::number(m_nStep));
    connect(m_list, &CStepsListCtrl::rowPicked, this, [this](int row) { m_box->setText(QString::number(row + 1)); });
    resize(sizeHint().expandedTo(QSize(m_list->sizeHint().width() + 30, 420)));
}

void CJumpDlg::accept()
{
    // A text that gives no number keeps the dialog open, with a beep, the focus back in the box
    // and m_nStep unchanged.
    const std::optional<int> step = CJumpInput::Parse(m_box->text().toStdString());
    if (!step) {
        DialogHost().Beep();
        DialogHost().Focus(m_box);
        return;
    }
    m_nStep = *step;
    QDialog::accept();
}

/*
 * Shows one channel's facts in two lists: a fixed block of values on top and the program's steps
 * below. The constructor does all the work, taking the texts and the marked row from
 * CChannelInfoRows and measuring the upper list once its rows are filled. That height then feeds
 * the size of the whole dialog.
 */
#include "ChlStatusDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "editors/qt/DialogText.h"
#include "editors/qt/StepsListCtrl.h"

CChlStatusDlg::CChlStatusDlg(const CChannelInfoRows::SFacts& facts, QWidget* parent)
    : QDialog(parent), m_facts(facts), m_info(new CStepsListCtrl(this)), m_steps(new CStepsListCtrl(this))
{
    setWindowTitle(DialogText::Load(3402));
    m_info->setObjectName(QStringLiteral("id%1").arg(kInfoList));
    m_steps->setObjectName(QStringLiteral("id%1").arg(kStepList));

    m_info->Init(CStepGrid::Mode::Info);
    m_info->horizontalHeader()->hide();
    const auto rows = CChannelInfoRows::Build(m_facts);
    for (int r = 0; r < CChannelInfoRows::kRows; ++r) {
        m_info->SetInfoText(r, 1, QString::fromStdString(rows[size_t(r)].value1));
        m_info->SetInfoText(r, 3, QString::fromStdString(rows[size_t(r)].value3));
    }
    // Nine rows show whole, without a scroll bar.
    int infoHeight = 2 * m_info->frameWidth();
    // The header is hidden, so the row heights and the two frame edges make up the full height.
    for (int r = 0; r < CChannelInfoRows::kRows; ++r) infoHeight += m_info->rowHeight(r);
    m_info->setFixedHeight(infoHeight);
    m_info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Stretching still works with the header hidden, and the last column takes the spare width.
    m_info->horizontalHeader()->setStretchLastSection(true);

    m_steps->Init(CStepGrid::Mode::Show);
    m_steps->SetMarkedRow(CChannelInfoRows::MarkedRow(m_facts));
    m_steps->SetSteps(m_facts.job.Steps, m_facts.job.nStepCount);
    m_steps->setMinimumHeight(220);

    auto* top = new QVBoxLayout(this);
    top->addWidget(m_info);
    // The stretch factor gives extra height to the steps, as the upper list is fixed.
    top->addWidget(m_steps, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* close = new QPushButton(DialogText::Load(3403), this);
    close->setDefault(true);
    row->addWidget(close);
    top->addLayout(row);
    connect(close, &QPushButton::clicked, this, &CChlStatusDlg::accept);
    // Width hints of 700 and 650 lose to 900 and give 930; an upper list 200 high gives a height
    // of 540.
    resize(QSize(std::max({m_steps->sizeHint().width(), m_info->sizeHint().width(), 900}) + 30, infoHeight + 340));
}

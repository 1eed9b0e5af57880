/*
 * Puts a batch list under the settings page and carries its texts back into the caller's batch on
 * OK. Rows and channels are matched only by position: filling and storing walk groups and channels
 * in the same nested order. The batch is held by reference, so it must outlive the sheet and keep
 * its order and size while the sheet is open.
 */
#include "BatchStepSheet.h"

#include <QLayout>

#include "BatchListCtrl.h"
#include "SetStepPage.h"
#include "records/GbkText.h"

CBatchStepSheet::CBatchStepSheet(st_StepJob* job, u8 programPresent, const QString& title, int startPage,
                                 QWidget* parent, std::vector<st_BatchUnit>& batch, const std::string& vqbBaseFolder)
    : CStepSheet(new CSetStepPage(*job, programPresent, vqbBaseFolder, nullptr, CStepPageLogic::Variant::Batch),
                 title, startPage, parent),
      m_batch(batch),
      m_batchList(new CBatchListCtrl(Page()))
{
    // Page() can be used here and in the initialiser above because the base class, which receives
    // the page, is constructed first.
    m_batchList->setObjectName(QStringLiteral("id1003"));
    m_batchList->setMinimumHeight(120);
    Page()->layout()->addWidget(m_batchList);
    FillBatchList();
}

void CBatchStepSheet::FillBatchList()
{
    for (const st_BatchUnit& group : m_batch)
        for (const st_BatchChannel& entry : group.Channels) m_batchList->InsertRow(entry.nUnitNo, entry.nChlNo);
}

void CBatchStepSheet::StoreBatchTexts()
{
    int row = 0;
    for (st_BatchUnit& group : m_batch) {
        for (st_BatchChannel& entry : group.Channels) {
            std::string batchNo;
            std::string remark;
            // With groups of 2 and 3 channels, rows 0 and 1 belong to the first group and 2 to 4
            // to the second.
            m_batchList->GetRowTexts(row++, batchNo, remark);
            GbkText::ToField(entry.szBatchNo, sizeof(entry.szBatchNo), batchNo);
            GbkText::ToField(entry.szRemark, sizeof(entry.szRemark), remark);
        }
    }
}

void CBatchStepSheet::accept()
{
    // Stored before the base class decides whether the sheet closes, so the texts are kept either
    // way.
    StoreBatchTexts();
    CStepSheet::accept();
}

#pragma once
#include <vector>

#include "StepSheet.h"
#include "records/BatchUnit.h"

class CBatchListCtrl;

// The sheet of a batch start: the settings page without the specific
// capacity, with tighter limits, and a list with one row per selected
// channel for its battery batch number and remark. OK stores each row's
// texts into its channel's entry, also when the page refuses.
class CBatchStepSheet : public CStepSheet {
    Q_OBJECT
public:
    CBatchStepSheet(st_StepJob* job, u8 programPresent, const QString& title, int startPage, QWidget* parent,
                    std::vector<st_BatchUnit>& batch, const std::string& vqbBaseFolder);

    CBatchListCtrl* BatchList() const { return m_batchList; }

public Q_SLOTS:
    void accept() override;

private:
    void FillBatchList();
    void StoreBatchTexts();

    std::vector<st_BatchUnit>& m_batch;
    CBatchListCtrl* m_batchList;
};

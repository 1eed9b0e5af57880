#pragma once
#include "IExchangeControls.h"
#include "IPromptSink.h"
#include "PageExchange.h"
#include "StepGrid.h"
#include "records/StepJob.h"

// The page of the dynamic step sheet without its window: the steps, the
// creator, the batch number and the remark can be changed; the start step,
// the record conditions and the protection limits are shown and stay
// disabled. OK reads back only what the operator can change, so a value the
// operator cannot reach never refuses the sheet.
class CDynStepPageLogic {
public:
    enum : int {
        kStartStep = 2002,
        kRecTime = 2003,
        kRecCur = 2004,
        kRecVol = 2005,
        kVolLow = 2006,
        kVolHigh = 2007,
        kCurLow = 2008,
        kCurRange = 2009,
        kCreator = 2010,
        kBatchNo = 2011,
        kRemark = 2012,
        kStepList = 2013,
        kRecTemp = 2014,
        kRecRes = 2015,
        kTempHigh = 2016,
        kRecTimeCheck = 2017,
        kRecCurCheck = 2018,
        kRecVolCheck = 2019,
        kRecResCheck = 2020,
        kVolLowCheck = 2021,
        kVolHighCheck = 2022,
        kCurLowCheck = 2023,
        kRecTempCheck = 2024,
        kTempHighCheck = 2025,
        kStartStepSpin = 2026,
        kCurRangeCheck = 2027,
    };
    // The controls the page keeps disabled.
    static constexpr int kDisabled[] = {2002, 2003, 2004, 2005, 2006, 2007, 2009, 2014, 2015,
                                        2016, 2017, 2018, 2019, 2020, 2021, 2022, 2023, 2027};

    CDynStepPageLogic(st_StepJob& job, u8 programPresent) : m_job(job), m_programPresent(programPresent) {}

    st_StepJob& Job() { return m_job; }
    // Defaults for a new program, load, disabling, the list.
    void Start(IExchangeControls& controls, CStepGrid& grid);
    void Load(IExchangeControls& controls);
    // OK: stores the texts and the steps; false keeps the sheet open.
    bool Apply(IExchangeControls& controls, CStepGrid& grid, IPromptSink& prompts);

private:
    // Every control, as the page shows them.
    CPageExchange ShownExchange();
    // Only the controls the operator can change.
    CPageExchange EditableExchange();

    st_StepJob& m_job;
    u8 m_programPresent;
};

/*
 * Moves a job record to the page's controls and step grid and back. Each exchange is built afresh
 * and holds pointers into m_job, so loading reads the caller's record and saving writes straight
 * into it. Start fills defaults, loads the controls, disables the fixed ones and then fills the
 * grid; Apply takes the way back.
 */
#include "DynStepPageLogic.h"

CPageExchange CDynStepPageLogic::EditableExchange()
{
    st_StepJob& j = m_job;
    CPageExchange x;
    x.AddText(kCreator, j.szCreator, sizeof(j.szCreator), 15);
    x.AddText(kBatchNo, j.szBatchNo, sizeof(j.szBatchNo), 20);
    x.AddText(kRemark, j.szRemark, sizeof(j.szRemark), 100);
    return x;
}

CPageExchange CDynStepPageLogic::ShownExchange()
{
    st_StepJob& j = m_job;
    CPageExchange x;
    x.AddInteger(kStartStep, &j.nStartStep, 1, 64);
    x.AddText(kCreator, j.szCreator, sizeof(j.szCreator), 15);
    x.AddText(kBatchNo, j.szBatchNo, sizeof(j.szBatchNo), 20);
    x.AddText(kRemark, j.szRemark, sizeof(j.szRemark), 100);
    x.AddCheck(kRecTimeCheck, &j.bRecTimeOn);
    x.AddInteger(kRecTime, &j.nRecTime, 0, 10000);
    x.AddCheck(kRecCurCheck, &j.bRecCurOn);
    x.AddFloat(kRecCur, &j.fRecCur, 0, 1000000);
    x.AddCheck(kRecVolCheck, &j.bRecVolOn);
    x.AddFloat(kRecVol, &j.fRecVol, 0, 10000);
    x.AddCheck(kRecTempCheck, &j.bRecTempOn);
    x.AddFloat(kRecTemp, &j.fRecTemp, 0, 80);
    x.AddCheck(kRecResCheck, &j.bRecResOn);
    x.AddFloat(kRecRes, &j.fRecRes, 0, 100000);
    x.AddCheck(kVolLowCheck, &j.bVolLowOn);
    x.AddFloat(kVolLow, &j.fVolLow, 0, 3000000);
    x.AddCheck(kVolHighCheck, &j.bVolHighOn);
    x.AddFloat(kVolHigh, &j.fVolHigh, 0, 3000000);
    x.AddCheck(kCurLowCheck, &j.bCurLowOn);
    x.AddFloat(kCurLow, &j.fCurLow, 0, 3000000);
    x.AddCheck(kCurRangeCheck, &j.bCurRangeOn);
    x.AddFloat(kCurRange, &j.fCurRange, 0, 3000000);
    return x;
}

void CDynStepPageLogic::Start(IExchangeControls& controls, CStepGrid& grid)
{
    // Without a program, time is the only record condition left on, with 5 in its field. This must
    // precede Load, which copies the record to the controls.
    if (!m_programPresent) {
        m_job.bRecTimeOn = 1;
        m_job.nRecTime = 5;
        m_job.bRecVolOn = m_job.bRecCurOn = m_job.bRecTempOn = m_job.bRecResOn = 0;
        m_job.bVolLowOn = m_job.bVolHighOn = m_job.bCurLowOn = 0;
    }
    Load(controls);
    for (int id : kDisabled) controls.SetEnabled(id, false);
    grid.SetSteps(m_job.Steps, m_job.nStepCount);
}

void CDynStepPageLogic::Load(IExchangeControls& controls) { ShownExchange().Load(controls); }

bool CDynStepPageLogic::Apply(IExchangeControls& controls, CStepGrid& grid, IPromptSink& prompts)
{
    const CPageExchange::Result result = EditableExchange().Save(controls);
    // A failed text does not stop the steps from being read, so bad cells are reported in the same
    // pass, and m_job has changed even when the result is false.
    CPageExchange::Report(result, prompts, false);
    // GetSteps writes only the rows it reads; clearing first keeps a shortened program from
    // leaving old steps behind.
    for (st_StepItem& item : m_job.Steps) item = st_StepItem{};
    m_job.nStepCount = static_cast<u8>(grid.GetSteps(m_job.Steps, prompts));
    return result.Ok() && !grid.InvalidSteps();
}

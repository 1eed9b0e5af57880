/*
 * Moves a step program between the caller's job record, the controls of a page and the step grid.
 * One exchange table, built anew for each load or save, ties control ids to job fields and their
 * ranges. Showing a program goes from job to controls, then enabling, then the grid; storing one
 * goes from controls to job, then the cleared step array is filled from the grid rows. The job is
 * changed in place, so what a store has written stays there even when the result is a failure.
 */
#include "StepPageLogic.h"

#include <algorithm>

#include "records/GbkText.h"
#include "records/NumberText.h"
#include "records/StepJobFile.h"

namespace {

struct CheckPair {
    int check;
    int value;
};
// The order must match the enable bytes listed in EnableEdits, which pairs them by index.
// Resistance recording has no value box and so no entry; the lower current limit has none either,
// so ValueBoxOf gives 0 for it.
constexpr CheckPair kCheckPairs[] = {
    {CStepPageLogic::kRecTimeCheck, CStepPageLogic::kRecTime},
    {CStepPageLogic::kRecCurCheck, CStepPageLogic::kRecCur},
    {CStepPageLogic::kRecVolCheck, CStepPageLogic::kRecVol},
    {CStepPageLogic::kRecTempCheck, CStepPageLogic::kRecTemp},
    {CStepPageLogic::kVolLowCheck, CStepPageLogic::kVolLow},
    {CStepPageLogic::kVolHighCheck, CStepPageLogic::kVolHigh},
    {CStepPageLogic::kCurRangeCheck, CStepPageLogic::kCurRange},
    {CStepPageLogic::kProtectDelayCheck, CStepPageLogic::kProtectDelay},
};

constexpr u32 kDefaultBackupInterval = 30;

// The voltage limits are compared and stored in 0.1 mV as 32-bit numbers, so
// no unit can hold a limit beyond this many volts either way.
constexpr double kVoltageLimitMax = 214748;

// Needed before each GetSteps, which writes only up to the first End row: after a cut from 10
// steps to 4, the old later steps would otherwise stay in the array.
void ClearStepArray(st_StepJob& job)
{
    for (st_StepItem& item : job.Steps) item = st_StepItem{};
}

} // namespace

// Keeps a reference to the job, which must outlive this object.
CStepPageLogic::CStepPageLogic(st_StepJob& job, u8 programPresent, Variant variant)
    : m_job(job), m_programPresent(programPresent), m_variant(variant)
{
}

CPageExchange CStepPageLogic::BuildExchange(Direction direction)
{
    st_StepJob& j = m_job;
    const bool batch = m_variant == Variant::Batch;
    const bool all = direction == Direction::Load;
    // 214748 V is 2147480000 in units of 0.1 mV, just below the signed 32-bit maximum of
    // 2147483647.
    const double voltMin = batch ? 0 : -kVoltageLimitMax;
    const double voltMax = batch ? 30000 : kVoltageLimitMax;
    const double currentMax = batch ? 30000 : 120000000;
    const auto shown = [all](int checkId) { return all || !IsHiddenPair(checkId); };
    CPageExchange x;
    x.AddInteger(kStartStep, &j.nStartStep, 1, 64);
    x.AddText(kCreator, j.szCreator, sizeof(j.szCreator), 15);
    // Skipping the entries on a batch save leaves the job's own batch number and remark as they
    // were; a load still shows them.
    if (all || !batch) {
        x.AddText(kBatchNo, j.szBatchNo, sizeof(j.szBatchNo), 20);
        x.AddText(kRemark, j.szRemark, sizeof(j.szRemark), 100);
    }
    // This text lives in the page object, not in the job, so ClearSteps and LoadStepsFile leave it
    // alone and show the last stored text again.
    if (!batch) x.AddString(kSpecificCapacity, &m_specificCapacity, 10);
    x.AddCheck(kRecTimeCheck, &j.bRecTimeOn);
    x.AddInteger(kRecTime, &j.nRecTime, 0, 10000);
    x.AddCheck(kRecCurCheck, &j.bRecCurOn);
    x.AddFloat(kRecCur, &j.fRecCur, 0, 1200);
    x.AddCheck(kRecVolCheck, &j.bRecVolOn);
    x.AddFloat(kRecVol, &j.fRecVol, 0, 1200);
    if (shown(kRecTempCheck)) {
        x.AddCheck(kRecTempCheck, &j.bRecTempOn);
        x.AddFloat(kRecTemp, &j.fRecTemp, 0, 80);
    }
    x.AddCheck(kRecResCheck, &j.bRecResOn);
    x.AddCheck(kVolLowCheck, &j.bVolLowOn);
    x.AddFloat(kVolLow, &j.fVolLow, voltMin, voltMax);
    x.AddCheck(kVolHighCheck, &j.bVolHighOn);
    x.AddFloat(kVolHigh, &j.fVolHigh, voltMin, voltMax);
    if (shown(kCurLowCheck)) {
        x.AddCheck(kCurLowCheck, &j.bCurLowOn);
        x.AddFloat(kCurLow, &j.fCurLow, 0, currentMax);
    }
    x.AddCheck(kCurRangeCheck, &j.bCurRangeOn);
    x.AddFloat(kCurRange, &j.fCurRange, 0, currentMax);
    x.AddCheck(kProtectDelayCheck, &j.bProtectDelayOn);
    x.AddInteger(kProtectDelay, &j.nProtectDelay, 0, batch ? 10000 : 100000);
    return x;
}

void CStepPageLogic::Start(IExchangeControls& controls, CStepGrid& grid)
{
    // Only the record and protection settings get defaults; start step, texts and steps stay as
    // the caller set them.
    if (!m_programPresent) {
        m_job.bRecTimeOn = 1;
        m_job.nRecTime = 5;
        m_job.bRecVolOn = 0;
        m_job.fRecVol = 0;
        m_job.bRecCurOn = 0;
        m_job.fRecCur = 0;
        m_job.bRecTempOn = 0;
        m_job.bRecResOn = 0;
        // Every protection field, bVolLowOn through nProtectDelay.
        m_job.bVolLowOn = m_job.bVolHighOn = m_job.bCurLowOn = m_job.bCurRangeOn = m_job.bProtectDelayOn = 0;
        m_job.fVolLow = m_job.fVolHigh = m_job.fCurLow = m_job.fCurRange = 0;
        m_job.nProtectDelay = 0;
        for (u8* b = m_job.byReserved3; b != std::end(m_job.byReserved3); ++b) *b = 0;
    }
    Load(controls);
    // EnableEdits reads the job, not the check boxes, so the defaults above must already be in
    // place.
    EnableEdits(controls);
    grid.SetSteps(m_job.Steps, m_job.nStepCount);
}

void CStepPageLogic::Load(IExchangeControls& controls) { BuildExchange(Direction::Load).Load(controls); }

CPageExchange::Result CStepPageLogic::Save(IExchangeControls& controls)
{
    return BuildExchange(Direction::Save).Save(controls);
}

void CStepPageLogic::EnableEdits(IExchangeControls& controls) const
{
    // Same order as kCheckPairs: on[6] is bCurRangeOn and kCheckPairs[6] names the current range
    // box. A pair added to one list must go to the same place in the other.
    const u8 on[] = {m_job.bRecTimeOn, m_job.bRecCurOn, m_job.bRecVolOn, m_job.bRecTempOn,
                     m_job.bVolLowOn,  m_job.bVolHighOn, m_job.bCurRangeOn, m_job.bProtectDelayOn};
    for (size_t i = 0; i < std::size(kCheckPairs); ++i) controls.SetEnabled(kCheckPairs[i].value, on[i] != 0);
}

bool CStepPageLogic::IsHiddenPair(int checkId) { return checkId == kRecTempCheck || checkId == kCurLowCheck; }

int CStepPageLogic::ValueBoxOf(int checkId)
{
    for (const CheckPair& pair : kCheckPairs) {
        if (pair.check == checkId) return pair.value;
    }
    // 0 can stand for "no box" because the page's control ids start at 1002.
    return 0;
}

// Settles the clicked pair first, then stores the whole page, so a bad value in another box is
// reported here too.
void CStepPageLogic::OnCheckClicked(int checkId, IExchangeControls& controls, IPromptSink& prompts)
{
    const int value = ValueBoxOf(checkId);
    const bool checked = controls.IsChecked(checkId);
    if (value) {
        controls.SetEnabled(value, checked);
        // The text is replaced before the save below, so an unusable entry in a box being switched
        // off cannot fail the check; 0 lies within the range of each box that gets it. The job
        // still holds the last stored interval: with 5 stored and 7 typed since, unchecking brings
        // back 5.
        if (!checked) {
            // The interval boxes show the stored value again; the others 0.
            if (value == kRecTime) controls.SetText(value, NumberText::FormatInt(i32(m_job.nRecTime)));
            else if (value == kProtectDelay) controls.SetText(value, NumberText::FormatInt(i32(m_job.nProtectDelay)));
            else controls.SetText(value, "0");
        }
    }
    CPageExchange::Report(Save(controls), prompts, true);
}

// The steps are read even when a control failed, so the operator hears of both kinds of mistake in
// one go. The job has changed by then, also when the result is false.
bool CStepPageLogic::Apply(IExchangeControls& controls, CStepGrid& grid, IPromptSink& prompts)
{
    const CPageExchange::Result result = Save(controls);
    CPageExchange::Report(result, prompts, true);
    ClearStepArray(m_job);
    // GetSteps returns at most 64, so the count fits the byte.
    m_job.nStepCount = static_cast<u8>(grid.GetSteps(m_job.Steps, prompts));
    return result.Ok() && !grid.InvalidSteps();
}

// Replaces the whole job, so creator, batch number, remark and backup settings go as well as the
// steps.
void CStepPageLogic::ClearSteps(IExchangeControls& controls, CStepGrid& grid)
{
    m_job = st_StepJob{};
    m_job.bRecTimeOn = 1;
    m_job.nRecTime = 5;
    // The exchange accepts start steps from 1 to 64.
    m_job.nStartStep = 1;
    Load(controls);
    EnableEdits(controls);
    grid.SetSteps(m_job.Steps, 0);
}

// More lenient than Apply: only invalid steps stop the file from being written, not a failed
// control.
int CStepPageLogic::SaveStepsFile(const std::string& path, IExchangeControls& controls, CStepGrid& grid,
                                  IPromptSink& prompts)
{
    // A field that fails its check is reported, and the save goes on with
    // what was exchanged before it.
    CPageExchange::Report(Save(controls), prompts, true);
    ClearStepArray(m_job);
    m_job.nStepCount = static_cast<u8>(grid.GetSteps(m_job.Steps, prompts));
    if (grid.InvalidSteps()) {
        prompts.ShowMessage("Invalid Steps Error!", "SaveStepsFile", MessageIcon::Stop);
        return kFailed;
    }
    return CStepJobFile::Save(path, m_job) ? kDone : kFailed;
}

int CStepPageLogic::LoadStepsFile(const std::string& path, IExchangeControls& controls, CStepGrid& grid)
{
    // Returns before the controls and the grid are touched, so a refused file leaves the page as
    // it was.
    if (!CStepJobFile::Load(path, m_job)) return kFailed;
    Load(controls);
    EnableEdits(controls);
    grid.SetSteps(m_job.Steps, m_job.nStepCount);
    return kDone;
}

// The sizes passed for folder and name count characters, not bytes.
CStepPageLogic::BackupChoice CStepPageLogic::BackupPreset() const
{
    BackupChoice choice;
    choice.folder = GbkText::FromWideField(m_job.wszBakDir, std::size(m_job.wszBakDir));
    choice.name = GbkText::FromWideField(m_job.wszBakFileName, std::size(m_job.wszBakFileName));
    choice.defaultName = m_job.bBakDefaultName;
    choice.timer = m_job.bBakTimer;
    choice.interval = NumberText::FormatInt(m_job.nBakInterval);
    choice.atFinish = m_job.bBakAtFinish;
    choice.addTime = m_job.bBakAddTime;
    return choice;
}

// Zeroing both fields first keeps the tail of a longer old path from staying behind a shorter new
// one. Each field must hold at least 256 characters, the size ToWideField is given.
void CStepPageLogic::ApplyBackup(const BackupChoice& choice)
{
    // The dialogs hand folder and name over in 256-character buffers.
    std::fill(std::begin(m_job.wszBakDir), std::end(m_job.wszBakDir), u'\0');
    std::fill(std::begin(m_job.wszBakFileName), std::end(m_job.wszBakFileName), u'\0');
    GbkText::ToWideField(m_job.wszBakDir, 256, choice.folder);
    GbkText::ToWideField(m_job.wszBakFileName, 256, choice.name);
    m_job.bBakDefaultName = choice.defaultName;
    m_job.bBakTimer = choice.timer;
    m_job.bBakAtFinish = choice.atFinish;
    m_job.bBakAddTime = choice.addTime;
    // "15" gives 15, while "0" gives the default of 30.
    const u32 interval = NumberText::LeadingUnsigned(choice.interval);
    m_job.nBakInterval = interval ? interval : kDefaultBackupInterval;
}

/*
 * Carries one operator command out over a line's unit list: a selection holds one byte of channel
 * bits per list position, and each unit with a nonzero byte gets that byte, so 0x05 at position 2
 * means channels 1 and 3 of the third unit. Simple commands go through ForEachSelected, while the
 * two kinds of start and the change of a running program share DriveStart. That path first lets
 * CanHandOut judge the whole selection, then converts the job for one unit after another and hands
 * it over. Results come back as masks of the same shape, indexed by the same list position. Both
 * loops keep a CUnitListWalk alive while they use the units.
 */
#include "UnitListOps.h"

#include <algorithm>
#include <cstring>

#include "IUnitWalkEvents.h"
#include "JobStartParams.h"
#include "LineDataDirs.h"
#include "ProgramCheck.h"
#include "UnitChlMask.h"
#include "UnitCtrl.h"
#include "UnitListWalk.h"
#include "UnitSeg.h"
#include "records/ADBMgr.h"
#include "records/BatchUnit.h"
#include "records/LogFile.h"
#include "records/StepJob.h"
#include "records/StepList.h"
#include "records/StepRecords.h"

namespace {

// A wide text into a field of the parameter block; false when it does not
// fit with its terminating zero.
template <std::size_t N>
bool SetWide(char16_t (&field)[N], const std::u16string& text)
{
    if (text.size() >= N) return false;
    // Clearing the whole field supplies the terminating zero and removes leftovers of a longer
    // text. With N = 4, "abc" fits and leaves the last element zero, while "abcd" is refused above
    // with the field untouched.
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(text.begin(), text.end(), field);
    return true;
}

} // namespace

// Gives null for a position out of range, for an empty slot and for a unit that is not a
// CUnitCtrl, so callers need just one test. The list keeps ownership; the pointer is for use
// during a walk.
CUnitCtrl* CUnitListOps::UnitAt(int u) const
{
    if (u < 0 || u >= UnitCount()) return nullptr;
    return dynamic_cast<CUnitCtrl*>(m_List.m_Units[size_t(u)].get());
}

// Capped at the size of the selection mask, so that a position below this count is valid both in
// the list and in the mask. Units beyond the cap are not reached by these operations.
int CUnitListOps::UnitCount() const
{
    return std::min<int>(int(m_List.m_Units.size()), st_UnitChlMask::kUnits);
}

// The operation runs inside the walk and receives a nonzero channel mask. Positions without a full
// unit control are skipped silently.
template <class Op>
void CUnitListOps::ForEachSelected(const st_UnitChlMask& selection, Op op)
{
    CUnitListWalk walk(m_List);
    for (int u = 0; u < UnitCount(); ++u) {
        const u8 bits = selection.Get(u);
        if (bits == 0) continue;
        if (CUnitCtrl* unit = UnitAt(u)) op(*unit, bits);
    }
}

// Asks through the ILineUnit interface, so it also judges units that UnitAt would pass over. An
// empty slot or an empty selection does not fail the check. CanHandOut calls it while DriveStart's
// walk is alive, so walks on one list must be able to nest.
bool CUnitListOps::CheckSelectedVersion(const st_UnitChlMask& selection)
{
    CUnitListWalk walk(m_List);
    for (int u = 0; u < UnitCount(); ++u) {
        if (selection.Get(u) == 0) continue;
        const ILineUnit* unit = m_List.m_Units[size_t(u)].get();
        if (unit && unit->FirmwareVersion() < kCcCvFirmware) return false;
    }
    return true;
}

void CUnitListOps::StopSelected(const st_UnitChlMask& selection)
{
    ForEachSelected(selection, [](CUnitCtrl& unit, u8 bits) { unit.StopChannels(bits); });
}

void CUnitListOps::ResumeSelected(const st_UnitChlMask& selection)
{
    ForEachSelected(selection, [](CUnitCtrl& unit, u8 bits) { unit.ResumeChannels(bits); });
}

void CUnitListOps::JumpSelected(i32 stepIndex, const st_UnitChlMask& selection)
{
    ForEachSelected(selection, [stepIndex](CUnitCtrl& unit, u8 bits) { unit.JumpChannels(stepIndex, bits); });
}

void CUnitListOps::SetBakSettingSelected(const st_StepJob& job, const st_UnitChlMask& selection)
{
    st_Start block;
    // The copies below take whole arrays by the size of the destination, so a field that changed
    // its length on one side must stop the build.
    static_assert(sizeof(block.wszBakDir) == sizeof(job.wszBakDir));
    static_assert(sizeof(block.wszBakFileName) == sizeof(job.wszBakFileName));
    std::memcpy(block.wszBakDir, job.wszBakDir, sizeof(block.wszBakDir));
    std::memcpy(block.wszBakFileName, job.wszBakFileName, sizeof(block.wszBakFileName));
    // The job's text may fill its array to the end; the last element is forced to zero so that
    // readers of the block find an end.
    block.wszBakDir[st_Start::kPathChars - 1] = 0;
    block.wszBakFileName[st_Start::kPathChars - 1] = 0;
    block.bBakDefaultName = job.bBakDefaultName;
    block.bBakTimer = job.bBakTimer;
    block.nBakInterval = job.nBakInterval;
    block.bBakAtFinish = job.bBakAtFinish;
    block.bBakAddTime = job.bBakAddTime;
    ForEachSelected(selection, [&block](CUnitCtrl& unit, u8 bits) {
        // One block serves all selected units in turn; just the mask differs, and it must be set
        // before the call because the unit takes its channels from it.
        block.nChlMask = bits;
        unit.SetBakSetting(block);
    });
}

void CUnitListOps::ExportExcelSelected(const st_UnitChlMask& selection, u8 mode, const std::u16string& folder,
                                       const std::u16string& name)
{
    st_Start block;
    block.bBakDefaultName = mode;
    // A cut folder or name would export somewhere the operator did not choose.
    if (!SetWide(block.wszBakDir, folder) || !SetWide(block.wszBakFileName, name)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CUnitsCtrl::ExportExcelSelected: folder or file name too long!");
        return;
    }
    ForEachSelected(selection, [&block](CUnitCtrl& unit, u8 bits) {
        block.nChlMask = bits;
        unit.ExportExcel(block);
    });
}

void CUnitListOps::BakFilesSelected(const st_UnitChlMask& selection, const std::string& folder, bool defaultName,
                                    const std::string& name)
{
    // Carries nothing but the channel mask here; the folder and the name travel as separate
    // arguments.
    st_Start block;
    ForEachSelected(selection, [&](CUnitCtrl& unit, u8 bits) {
        block.nChlMask = bits;
        unit.BakFiles(block, folder, defaultName, name);
    });
}

// The result holds the channels passed over because they were running, and started receives those
// whose start was made. A selected channel in neither mask was not started for another reason,
// such as a refused program or files that could not be written.
st_UnitChlMask CUnitListOps::StartSelected(const st_StepJob& job, const st_UnitChlMask& selection,
                                           const std::wstring& dbPath, const std::string& specCap,
                                           st_UnitChlMask* started)
{
    return DriveStart(UnitStart::Normal, job, selection, {}, dbPath, specCap, started);
}

// The batch is indexed by list position, not by order of selection: a unit at position 2 reads
// batch[2] even when it is the only one selected. Inside that entry the texts follow the order of
// the selected channels.
st_UnitChlMask CUnitListOps::StartSelectedBatch(const st_StepJob& job, const st_UnitChlMask& selection,
                                                std::span<const st_BatchUnit> batch, const std::wstring& dbPath,
                                                st_UnitChlMask* started)
{
    return DriveStart(UnitStart::Batch, job, selection, batch, dbPath, "0", started);
}

void CUnitListOps::SetDynStepsSelected(const st_StepJob& job, const st_UnitChlMask& selection,
                                       const std::string& specCap)
{
    DriveStart(UnitStart::Dynamic, job, selection, {}, std::wstring(), specCap, nullptr);
}

// All or nothing: one unfit selected unit stops the command for the whole selection, before any
// unit has been given a part of it.
bool CUnitListOps::CanHandOut(const char* method, const st_StepJob& job, const st_UnitChlMask& selection)
{
    CLogFile& log = CLogFile::Instance();
    // Each selected channel of the line, for the log lines of a refusal.
    auto eachChannel = [&](auto&& fn) {
        for (int u = 0; u < UnitCount(); ++u) {
            const u8 bits = selection.Get(u);
            const CUnitCtrl* unit = UnitAt(u);
            if (bits == 0 || !unit) continue;
            for (int k = 0; k < CUnitCtrl::kChannels; ++k)
                if (bits & (1u << k)) fn(*unit, k);
        }
    };
    // A test whose data file path the name file cannot keep would be lost at
    // a restart.
    for (int u = 0; u < UnitCount(); ++u) {
        const CUnitCtrl* unit = UnitAt(u);
        if (selection.Get(u) == 0 || !unit || CUnitFile::CanHoldTests(unit->GetUnitPath())) continue;
        CLineDataDirs::ReportUnfitFolder((std::string("CUnitsCtrl::") + method).c_str(), unit->GetUnitPath());
        return false;
    }
    // This judges the job once for the whole selection; for a start, MayStart checks the converted
    // steps again for each channel.
    if (const char* fault = CProgramCheck::Fault(job)) {
        eachChannel([&](const CUnitCtrl& unit, int k) {
            log.WriteLog(LOG_ERROR, "CUnitsCtrl::%s(Unit=%d,ChlID=%d): %s Error, nothing sent!", method,
                         unit.GetAddress() + 1, k + 1, fault);
        });
        return false;
    }
    // A unit that does not take a step never acknowledges it: nothing of the
    // program is handed out while one selected unit cannot run all of it.
    if (CProgramCheck::HasCcCvStep(job) && !CheckSelectedVersion(selection)) {
        eachChannel([&](const CUnitCtrl& unit, int k) {
            if (unit.FirmwareVersion() < kCcCvFirmware)
                log.WriteLog(LOG_ERROR, "CUnitsCtrl::%s(Unit=%d,ChlID=%d): Unit Version < 6.8,NO CCCV STEP Error!",
                             method, unit.GetAddress() + 1, k + 1);
        });
        return false;
    }
    return true;
}

st_UnitChlMask CUnitListOps::DriveStart(UnitStart kind, const st_StepJob& job, const st_UnitChlMask& selection,
                                        std::span<const st_BatchUnit> batch, const std::wstring& dbPath,
                                        const std::string& specCap, st_UnitChlMask* started)
{
    CUnitListWalk walk(m_List);
    // The channels' database file, when another program holds it, is waited
    // for once in the whole start.
    const CADBMgr::CStartRound round;
    st_UnitChlMask running;
    // Cleared before the checks, so a refused start leaves an empty mask and not the caller's old
    // contents.
    if (started) *started = st_UnitChlMask();
    const char* method = kind == UnitStart::Normal  ? "StartSelected"
                         : kind == UnitStart::Batch ? "StartSelectedBatch"
                                                    : "SetDynStepsSelected";
    if (!CanHandOut(method, job, selection)) return running;
    CStepList steps;
    for (int u = 0; u < UnitCount(); ++u) {
        const u8 bits = selection.Get(u);
        if (bits == 0) continue;
        if (CUnitCtrl* unit = UnitAt(u)) {
            // Built afresh for each unit: every scaled current depends on the
            // unit's current range.
            st_Protect protect;
            st_Record record;
            st_Start start;
            start.nChlMask = bits;
            CJobStartParams::Build(job, steps, protect, record, start, unit->GetCurMultiplier());
            // Stays 0 for a dynamic change and for a unit without a batch entry, so neither is
            // reported as started.
            u8 unitStarted = 0;
            switch (kind) {
            case UnitStart::Normal:
                running.Set(u, unit->StartChannels(steps, protect, record, start, dbPath, specCap, &unitStarted));
                break;
            case UnitStart::Batch:
                // A batch shorter than the list costs just the units past its end their start; the
                // loop goes on with the others.
                if (size_t(u) < batch.size())
                    running.Set(u, unit->StartChannelsBatch(steps, protect, record, start, batch[size_t(u)], dbPath,
                                                            &unitStarted));
                else
                    CLogFile::Instance().WriteLog(LOG_ERROR,
                                                  "CUnitsCtrl::StartSelectedBatch: no batch entry for unit %d!",
                                                  unit->GetAddress() + 1);
                break;
            case UnitStart::Dynamic: unit->SetDynSteps(steps, protect, record, start, specCap); break;
            }
            if (started) started->Set(u, unitStarted);
            // The list is shared by all passes, so this unit's steps, scaled for its own current
            // range, are released before the next unit's are built.
            steps.Free();
        }
        // A long start keeps the window responsive (its input excluded).
        if (kind != UnitStart::Dynamic && m_pEvents) m_pEvents->DispatchPendingEvent();
    }
    return running;
}

#pragma once
#include <span>
#include <string>

#include "UnitChlMask.h"
#include "records/Types.h"

class CStepList;
class CUnitCtrl;
class CUnitSeg;
class IUnitWalkEvents;
struct st_BatchUnit;
struct st_Protect;
struct st_Record;
struct st_Start;
struct st_StepJob;

// The operations of the window on a selection of a line's channels: each
// walks the line's units under the unit-list lock, skips the units whose
// selection byte is 0 and those that are missing, and hands each unit its
// byte. Units beyond the line's list are never reached. While a walk runs,
// the units cannot be deleted (a requery is refused).
class CUnitListOps {
public:
    // The firmware from which a unit takes constant-current constant-voltage
    // steps (6.8).
    static constexpr u32 kCcCvFirmware = 104;

    // `events`: what the start walks let the window handle after each unit;
    // null: nothing.
    explicit CUnitListOps(CUnitSeg& list, IUnitWalkEvents* events = nullptr) : m_List(list), m_pEvents(events) {}

    // False when a selected unit has firmware older than 6.8.
    bool CheckSelectedVersion(const st_UnitChlMask& selection);
    void StopSelected(const st_UnitChlMask& selection);
    void ResumeSelected(const st_UnitChlMask& selection);
    void JumpSelected(i32 stepIndex, const st_UnitChlMask& selection);
    // The job's backup settings for the selected channels' tests.
    void SetBakSettingSelected(const st_StepJob& job, const st_UnitChlMask& selection);
    // mode 1: the data files' own names; 0: `name`. A folder or name too
    // long for the parameter block exports nothing.
    void ExportExcelSelected(const st_UnitChlMask& selection, u8 mode, const std::u16string& folder,
                             const std::u16string& name);
    void BakFilesSelected(const st_UnitChlMask& selection, const std::string& folder, bool defaultName,
                          const std::string& name);
    // The start drivers: the job converted for each selected unit with its
    // own current multiplier, then the unit's start, batch start or program
    // change. The batch start takes element u of `batch` for unit index u; a
    // unit without one is not started. The starts return the selected
    // channels they passed over because those ran a test; `started` (when
    // given) gets the channels whose start was made.
    st_UnitChlMask StartSelected(const st_StepJob& job, const st_UnitChlMask& selection, const std::wstring& dbPath,
                                 const std::string& specCap, st_UnitChlMask* started = nullptr);
    st_UnitChlMask StartSelectedBatch(const st_StepJob& job, const st_UnitChlMask& selection,
                                      std::span<const st_BatchUnit> batch, const std::wstring& dbPath,
                                      st_UnitChlMask* started = nullptr);
    void SetDynStepsSelected(const st_StepJob& job, const st_UnitChlMask& selection, const std::string& specCap);

private:
    enum class UnitStart { Normal, Batch, Dynamic };

    // The unit at index u as a unit with channels; null when there is none.
    CUnitCtrl* UnitAt(int u) const;
    int UnitCount() const;
    template <class Op>
    void ForEachSelected(const st_UnitChlMask& selection, Op op);
    // False, with a log line for each selected channel, when the program
    // cannot run on every selected unit.
    bool CanHandOut(const char* method, const st_StepJob& job, const st_UnitChlMask& selection);
    st_UnitChlMask DriveStart(UnitStart kind, const st_StepJob& job, const st_UnitChlMask& selection,
                              std::span<const st_BatchUnit> batch, const std::wstring& dbPath,
                              const std::string& specCap, st_UnitChlMask* started);

    CUnitSeg& m_List;
    IUnitWalkEvents* m_pEvents;
};

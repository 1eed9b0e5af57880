#pragma once
#include <span>
#include <string>

#include "ILineUnit.h"
#include "UnitListOps.h"

// The unit list of a line with the look-ups the state machine and the user
// interface use.
template <class TSeg>
class CUnitsCtrl : public TSeg {
public:
    // The unit at an index, or null when the index is out of range.
    ILineUnit* GetUnit(int index) const
    {
        if (index < 0 || size_t(index) >= this->m_Units.size()) return nullptr;
        return this->m_Units[size_t(index)].get();
    }
    int GetUnitCount() const { return int(this->m_Units.size()); }
    bool HasRunningUnit() const
    {
        for (const auto& unit : this->m_Units)
            if (unit->HasRunningChl()) return true;
        return false;
    }

    // --- the window's operations on a selection of channels (CUnitListOps) ---
    // What the start walks let the window handle after each unit; not owned.
    void SetWalkEvents(IUnitWalkEvents* events) { m_pWalkEvents = events; }
    bool CheckSelectedVersion(const st_UnitChlMask& selection) { return Ops().CheckSelectedVersion(selection); }
    void StopSelected(const st_UnitChlMask& selection) { Ops().StopSelected(selection); }
    void ResumeSelected(const st_UnitChlMask& selection) { Ops().ResumeSelected(selection); }
    void JumpSelected(i32 stepIndex, const st_UnitChlMask& selection) { Ops().JumpSelected(stepIndex, selection); }
    void SetBakSettingSelected(const st_StepJob& job, const st_UnitChlMask& selection)
    {
        Ops().SetBakSettingSelected(job, selection);
    }
    void ExportExcelSelected(const st_UnitChlMask& selection, u8 mode, const std::u16string& folder,
                             const std::u16string& name)
    {
        Ops().ExportExcelSelected(selection, mode, folder, name);
    }
    void BakFilesSelected(const st_UnitChlMask& selection, const std::string& folder, bool defaultName,
                          const std::string& name)
    {
        Ops().BakFilesSelected(selection, folder, defaultName, name);
    }
    st_UnitChlMask StartSelected(const st_StepJob& job, const st_UnitChlMask& selection, const std::wstring& dbPath,
                                 const std::string& specCap, st_UnitChlMask* started = nullptr)
    {
        return Ops().StartSelected(job, selection, dbPath, specCap, started);
    }
    st_UnitChlMask StartSelectedBatch(const st_StepJob& job, const st_UnitChlMask& selection,
                                      std::span<const st_BatchUnit> batch, const std::wstring& dbPath,
                                      st_UnitChlMask* started = nullptr)
    {
        return Ops().StartSelectedBatch(job, selection, batch, dbPath, started);
    }
    void SetDynStepsSelected(const st_StepJob& job, const st_UnitChlMask& selection, const std::string& specCap)
    {
        Ops().SetDynStepsSelected(job, selection, specCap);
    }

private:
    CUnitListOps Ops() { return CUnitListOps(*this, m_pWalkEvents); }

    IUnitWalkEvents* m_pWalkEvents = nullptr;
};

#pragma once
#include "LineUnit.h"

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
};

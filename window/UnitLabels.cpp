/*
 * Keeps one process-wide list of labels in the order of the line's units, so an index matches the
 * unit's place in the line last given to Rebuild.
 */
#include "UnitLabels.h"

#include <cstdio>

std::vector<std::string>& CUnitLabels::List()
{
    static std::vector<std::string> labels;
    return labels;
}

std::string CUnitLabels::Label(u8 comNo, u8 address)
{
    char text[16];
    // Line number 3 with address 0 gives "0301".
    std::snprintf(text, sizeof(text), "%02d%02d", int(comNo), int(address) + 1);
    return text;
}

void CUnitLabels::Rebuild(const SLineView& line)
{
    List().clear();
    for (const SUnitView& unit : line.units) List().push_back(Label(unit.byComNo, unit.byAddress));
}

std::string CUnitLabels::At(int index)
{
    return index >= 0 && index < Count() ? List()[size_t(index)] : std::string();
}

int CUnitLabels::Count() { return int(List().size()); }

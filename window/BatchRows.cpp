/*
 * Turns the selected channels of a line into groups per unit, then treats those groups as one flat
 * list of rows. Units without a selection keep an empty group, so that a group's index remains the
 * unit's index. RowCount and Row walk the groups in the same order.
 */
#include "BatchRows.h"

#include <algorithm>

#include "records/GbkText.h"

std::vector<st_BatchUnit> CBatchRows::Build(const SLineView& line, const st_UnitChlMask& selection)
{
    // Units past the mask's capacity get no group, as no selection can name them.
    const int units = std::min<int>(int(line.units.size()), st_UnitChlMask::kUnits);
    std::vector<st_BatchUnit> groups(size_t(std::max(units, 0)));
    for (int u = 0; u < units; ++u) {
        const u8 bits = selection.Get(u);
        for (int c = 0; c < SUnitView::kChannels; ++c) {
            if (!(bits & (1u << c))) continue;
            st_BatchChannel entry;
            entry.nUnitNo = u32(line.units[size_t(u)].byAddress) + 1;
            entry.nChlNo = u32(c) + 1;
            groups[size_t(u)].Channels.push_back(entry);
        }
    }
    return groups;
}

int CBatchRows::RowCount(const std::vector<st_BatchUnit>& groups)
{
    int rows = 0;
    for (const st_BatchUnit& group : groups) rows += int(group.Channels.size());
    return rows;
}

st_BatchChannel* CBatchRows::Row(std::vector<st_BatchUnit>& groups, int row)
{
    if (row < 0) return nullptr;
    // The row number shrinks by the size of each group passed: with groups of 2, 0 and 3 entries,
    // row 3 becomes 1 and lands on the third group's second entry.
    for (st_BatchUnit& group : groups) {
        if (row < int(group.Channels.size())) return &group.Channels[size_t(row)];
        row -= int(group.Channels.size());
    }
    return nullptr;
}

std::string CBatchRows::Label(const st_BatchChannel& entry)
{
    return std::to_string(entry.nUnitNo) + "-" + std::to_string(entry.nChlNo);
}

void CBatchRows::StoreTexts(st_BatchChannel& entry, const std::string& batchNo, const std::string& remark)
{
    GbkText::ToField(entry.szBatchNo, sizeof(entry.szBatchNo), batchNo);
    GbkText::ToField(entry.szRemark, sizeof(entry.szRemark), remark);
}

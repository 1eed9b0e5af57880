#pragma once
#include <string>
#include <vector>

#include "engine/StationSnapshot.h"
#include "engine/UnitChlMask.h"
#include "records/BatchUnit.h"

// The channels of a batch start grouped by unit, as the batch sheet shows
// them one per row and the batch start hands them to the units.
class CBatchRows {
public:
    // One group per unit of the line, in its order (group u serves unit
    // index u); each selected channel of the unit gets an entry with the unit
    // number (address + 1), the channel number (index + 1) and empty texts.
    static std::vector<st_BatchUnit> Build(const SLineView& line, const st_UnitChlMask& selection);

    // The rows across all groups in order.
    static int RowCount(const std::vector<st_BatchUnit>& groups);
    // Null beyond the rows.
    static st_BatchChannel* Row(std::vector<st_BatchUnit>& groups, int row);
    // "unit-channel" of an entry.
    static std::string Label(const st_BatchChannel& entry);
    // The texts of a row into its entry, each cut to its field on a
    // character boundary.
    static void StoreTexts(st_BatchChannel& entry, const std::string& batchNo, const std::string& remark);
};

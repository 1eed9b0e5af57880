/*
 * Turns one step into the cells of the dynamic list. Write hands two types to the general row
 * writer and otherwise goes through the type's value slots, where a cell is filled only if
 * Decimals gives the column a format and the step's mask has its bit. Nothing is stored between
 * calls.
 */
#include "DynStepRow.h"

#include <cstdio>

#include "records/ZorStep.h"

using namespace ZorStep;

namespace {

// Differs from -1, which marks a shown integer cell, so callers must compare with kNone and not
// test for a negative value.
constexpr int kNone = -2;

// The mask bit of the value shown in a column.
u8 MaskBitOf(int column)
{
    switch (column) {
    case kColTime: return st_StepItem::kMaskTime;
    case kColVoltage: return st_StepItem::kMaskVoltage;
    case kColCurrent: return st_StepItem::kMaskCurrent;
    case kColCapacity: return st_StepItem::kMaskCapacity;
    case kColDeltaV: return st_StepItem::kMaskDeltaV;
    case kColPower: return st_StepItem::kMaskPower;
    case kColLoad: return st_StepItem::kMaskLoad;
    // With no bit to match, the mask test in Write leaves such a column blank.
    default: return 0;
    }
}

} // namespace

int CDynStepRow::Decimals(u8 type, int column)
{
    // Time is settled before the type switch, so a rest, which has no case below, still gets its
    // time cell.
    if (column == kColTime)
        return type == stChargeCurrent || type == stDischargeCurrent || type == stChargeVoltage || type == stRest ||
                       type == stCP_DChg || type == stCP_Chg || type == stCR_DChg || type == stCR_Chg
                   ? -1
                   : kNone;
    switch (type) {
    case stChargeCurrent:
        switch (column) {
        case kColVoltage: return 4;
        case kColCurrent: return 2;
        case kColCapacity: return 2;
        case kColDeltaV: return 4;
        default: return kNone;
        }
    case stDischargeCurrent:
    case stChargeVoltage:
        switch (column) {
        case kColVoltage: return 4;
        case kColCurrent: return 2;
        // The two types share their cases except here: capacity has 4 decimals for
        // stDischargeCurrent and 2 for stChargeVoltage.
        case kColCapacity: return type == stDischargeCurrent ? 4 : 2;
        default: return kNone;
        }
    case stCP_DChg:
    case stCP_Chg:
        switch (column) {
        case kColVoltage:
        case kColCurrent:
        case kColCapacity: return 4;
        case kColPower: return 2;
        default: return kNone;
        }
    case stCR_DChg:
    case stCR_Chg:
        switch (column) {
        case kColVoltage: return 4;
        case kColCurrent: return 2;
        case kColCapacity: return 4;
        case kColLoad: return 2;
        default: return kNone;
        }
    default: return kNone;
    }
}

StepRow CDynStepRow::Write(const st_StepItem& item, int rowIndex)
{
    // Decimals has no entry for these two types, so the loop below would leave their values out.
    // Only the number cell is rewritten: rowIndex 0 reads "01".
    if (item.nType == CC_CV_CHG || item.nType == stCycle) {
        StepRow row = CStepTypes::WriteRow(item, rowIndex);
        char number[16];
        std::snprintf(number, sizeof(number), "%02d", rowIndex + 1);
        row[kColNumber] = number;
        return row;
    }
    StepRow row;
    char number[16];
    std::snprintf(number, sizeof(number), "%02d", rowIndex + 1);
    row[kColNumber] = number;
    if (!CStepTypes::Find(item.nType) || item.nType == stInnerRes) return row;
    row[kColName] = CStepTypes::Name(item.nType);
    for (const StepValueSlot& slot : CStepTypes::Slots(item.nType)) {
        const int decimals = Decimals(item.nType, slot.column);
        // For example, an stDischargeCurrent step with only kMaskCurrent set can show its current,
        // with 2 decimals, while voltage, capacity and time stay blank.
        if (decimals == kNone || !(item.nSetMask & MaskBitOf(slot.column))) continue;
        row[slot.column] = CStepTypes::FormatValue(item, slot, decimals);
    }
    return row;
}

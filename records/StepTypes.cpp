/*
 * Converts step-list rows to step items and back, driven by one table of step types. Each table
 * row lists the type's value slots, and a slot ties a column to a field, a set byte, a mask bit
 * and a format. ReadRow and WriteRow walk the same slots, so a change to a slot affects both
 * directions. Lookups index the table by code, which makes its order part of the contract.
 */
#include "StepTypes.h"

#include <iterator>
#include <optional>

#include "NumberText.h"
#include "ResString.h"

using namespace ZorStep;

namespace {

using I = st_StepItem;

// Slots shared by several types (column, field, set byte, mask, decimals, message).
constexpr StepValueSlot kTime{kColTime, StepField::Time, &I::bTimeSet, I::kMaskTime, false, -1, 0};
// A limit, so it may stay empty. The constant-voltage charge has its own voltage slot, which is
// required and stored in dValue.
constexpr StepValueSlot kVoltageLimit{kColVoltage, StepField::Voltage, &I::bVolSet, I::kMaskVoltage, false, 4, 0};
// The set current goes to dValue and is required; the two slots below use the same column and set
// byte for an optional current in dCurrent.
constexpr StepValueSlot kCurrentSet{kColCurrent, StepField::Value, &I::bCurSet, I::kMaskCurrent, false, 3, 430};
constexpr StepValueSlot kCurrentOfCV{kColCurrent, StepField::Current, &I::bCurSet, I::kMaskCurrent, false, 3, 0};
constexpr StepValueSlot kCurrentOfCPCR{kColCurrent, StepField::Current, &I::bCurSet, I::kMaskCurrent, false, 4, 0};
// The two capacity slots differ in output only: 1.5 shows as 1.50 or 1.5000. Reading looks at the
// decimals just to tell integer cells from real ones.
constexpr StepValueSlot kCapacity2{kColCapacity, StepField::Capacity, &I::bCapSet, I::kMaskCapacity, false, 2, 0};
constexpr StepValueSlot kCapacity4{kColCapacity, StepField::Capacity, &I::bCapSet, I::kMaskCapacity, false, 4, 0};

// Slot order is reading order, so it decides which missing or bad cell is reported first.
constexpr StepValueSlot kChargeCurrent[] = {
    kTime, kVoltageLimit, kCurrentSet, kCapacity2,
    {kColDeltaV, StepField::DeltaV, &I::bDeltaVSet, I::kMaskDeltaV, true, 4, 0},
};
constexpr StepValueSlot kDischargeCurrent[] = {kTime, kVoltageLimit, kCurrentSet, kCapacity4};
constexpr StepValueSlot kChargeVoltage[] = {
    kTime,
    {kColVoltage, StepField::Value, &I::bVolSet, I::kMaskVoltage, false, 4, 431},
    kCurrentOfCV,
    kCapacity2,
};
// A rest keeps its minutes in the u32 of dValue, not in nTime, and cannot be left empty.
constexpr StepValueSlot kRest[] = {
    {kColTime, StepField::ValueU32, &I::bTimeSet, I::kMaskTime, false, -1, 432},
};
// Neither value has a mask bit, so a cycle row leaves nSetMask at 0. The count shares nTime with
// the time limits of other types.
constexpr StepValueSlot kCycle[] = {
    {kColCycleStart, StepField::ValueU32, &I::bCycleStartSet, 0, false, -1, 457},
    {kColCycleCount, StepField::Time, &I::bCycleCountSet, 0, false, -1, 458},
};
// The cut-off current has its own column but reuses the field, set byte and mask bit of delta-V.
constexpr StepValueSlot kCCCVCharge[] = {
    kTime, kVoltageLimit, kCurrentSet, kCapacity2,
    {kColCutoffCurrent, StepField::DeltaV, &I::bDeltaVSet, I::kMaskDeltaV, true, 3, 0},
};
constexpr StepValueSlot kConstantPower[] = {
    kTime, kVoltageLimit, kCurrentOfCPCR, kCapacity4,
    {kColPower, StepField::Value, &I::bPowerSet, I::kMaskPower, false, 2, 455},
};
constexpr StepValueSlot kConstantResistance[] = {
    kTime, kVoltageLimit, kCurrentOfCPCR, kCapacity4,
    {kColLoad, StepField::Value, &I::bLoadSet, I::kMaskLoad, false, 2, 456},
};

// The third value is the picker position. PickerOrder keeps its own list, so a change of position
// has to be made in both places.
constexpr StepTypeInfo kTypes[] = {
    {stChargeCurrent, 401, 1, kChargeCurrent},
    {stDischargeCurrent, 402, 2, kDischargeCurrent},
    {stChargeVoltage, 403, 3, kChargeVoltage},
    {stRest, 404, 7, kRest},
    {stCycle, 405, 9, kCycle},
    {stEnd, 406, 10, {}},
    {CC_CV_CHG, 606, 6, kCCCVCharge},
    {stCP_DChg, 408, 4, kConstantPower},
    {stCP_Chg, 409, 0, kConstantPower},
    {stCR_DChg, 410, 5, kConstantResistance},
    {stCR_Chg, 411, 0, kConstantResistance},
    {stInnerRes, 412, 0, {}},
    {stPause, 609, 8, {}},
};

// Find turns a code straight into an index, so a row out of place would give a type the name and
// slots of another. The assertion below stops the build in that case.
constexpr bool TableIsInCodeOrder()
{
    for (u8 code = kFirstType; code <= kLastType; ++code)
        if (kTypes[code - kFirstType].code != code) return false;
    return true;
}
static_assert(TableIsInCodeOrder() && std::size(kTypes) == kLastType);

// The leading decimal integer of a cell (blanks and a sign may precede it);
// a text without digits reads 0. Nothing when it is negative or too large,
// so that it never wraps into another number.
std::optional<u32> ReadIntegerCell(std::string_view text)
{
    // Reading stops at the first character that is not a digit: " +12.5" gives 12, "-0" gives 0,
    // and "-3" gives nothing.
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    u64 value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + static_cast<u64>(text[at] - '0');
        // Testing after each digit keeps the value small enough for the next multiplication,
        // however long the digit string is.
        if (value > CStepTypes::kMaxCellInteger) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<u32>(value);
}

// The field decides which of the two numbers is stored; callers pass 0 for the other.
void StoreValue(st_StepItem& item, StepField field, double real, u32 integer)
{
    switch (field) {
    case StepField::Time: item.nTime = integer; break;
    case StepField::ValueU32: item.SetValueU32(integer); break;
    case StepField::Value: item.dValue = real; break;
    case StepField::Current: item.dCurrent = real; break;
    case StepField::Voltage: item.dVoltage = real; break;
    case StepField::Capacity: item.dCapacity = real; break;
    case StepField::DeltaV: item.dDeltaV = real; break;
    }
}

} // namespace

const StepTypeInfo* CStepTypes::Find(u8 code)
{
    // Checked before the subtraction, which would otherwise index outside the table.
    if (code < kFirstType || code > kLastType) return nullptr;
    return &kTypes[code - kFirstType];
}

u32 CStepTypes::NameId(u8 code)
{
    const StepTypeInfo* info = Find(code);
    return info ? info->nameId : 0;
}

std::string CStepTypes::Name(u8 code)
{
    const u32 id = NameId(code);
    return id ? LoadResString(id) : std::string();
}

u8 CStepTypes::TypeOfName(std::string_view name)
{
    // An empty cell must not match a type whose resource text is empty.
    if (name.empty()) return kNoType;
    for (const StepTypeInfo& info : kTypes)
        if (LoadResString(info.nameId) == name) return info.code;
    return kNoType;
}

const std::array<u8, 10>& CStepTypes::PickerOrder()
{
    static const std::array<u8, 10> order = {stChargeCurrent, stDischargeCurrent, stChargeVoltage, stCP_DChg, stCR_DChg,
                                             CC_CV_CHG,       stRest,             stPause,         stCycle,   stEnd};
    return order;
}

std::span<const StepValueSlot> CStepTypes::Slots(u8 code)
{
    const StepTypeInfo* info = Find(code);
    return info ? info->slots : std::span<const StepValueSlot>();
}

StepRowResult CStepTypes::ReadRow(const StepRow& row, st_StepItem& item)
{
    item.nType = TypeOfName(row[kColName]);
    // Cleared for all slots, so a reused item keeps no marks from its former type.
    item.nSetMask = 0;
    item.bTimeSet = item.bVolSet = item.bCurSet = item.bCapSet = item.bDeltaVSet = 0;
    item.bPowerSet = item.bLoadSet = item.bCycleCountSet = item.bCycleStartSet = 0;

    StepRowResult result;
    if (item.nType == stEnd || item.nType == stPause) {
        result.valid = true;
        return result;
    }
    // A row of these types is invalid without a message or a bad column.
    if (item.nType == stInnerRes || item.nType == kNoType) return result;

    for (const StepValueSlot& slot : Slots(item.nType)) {
        // A longer cell is cut, not refused.
        const std::string_view text = std::string_view(row[slot.column]).substr(0, kMaxCellText);
        if (text.empty()) {
            item.*slot.setByte = 0;
            // An empty cell also zeroes its field, so an old value cannot survive behind a cleared
            // set byte.
            StoreValue(item, slot.field, 0.0, 0);
            if (slot.IsRequired()) {
                result.messageId = slot.requiredMessageId;
                // Slots after this one stay unread, so the item is only partly filled when the row
                // is invalid.
                return result;
            }
            continue;
        }
        double value = 0;
        if (slot.IsInteger()) {
            const std::optional<u32> integer = ReadIntegerCell(text);
            if (!integer) {
                result.badColumn = slot.column;
                return result;
            }
            StoreValue(item, slot.field, 0.0, *integer);
            value = *integer;
        } else {
            value = NumberText::ReadCellReal(text);
            StoreValue(item, slot.field, value, 0);
        }
        item.*slot.setByte = 1;
        // The set byte means the cell had text; the mask bit may ask for more. A delta-V of "0"
        // sets bDeltaVSet but no mask bit, while "0.005" sets both.
        if (!slot.maskOnlyPositive || value > 0) item.nSetMask |= slot.maskBit;
    }
    result.valid = true;
    return result;
}

StepRow CStepTypes::WriteRow(const st_StepItem& item, int rowIndex)
{
    StepRow row;
    // Widened before adding, so the largest int index does not overflow; index 0 shows as 1.
    row[kColNumber] = NumberText::FormatInt(i64(rowIndex) + 1);
    if (!Find(item.nType) || item.nType == stInnerRes) return row;
    row[kColName] = Name(item.nType);
    for (const StepValueSlot& slot : Slots(item.nType)) {
        // A cycle shows both values even when their set bytes are 0. For other types an unset
        // value stays blank, so ReadRow finds it unset again.
        if (item.nType == stCycle || item.*slot.setByte != 0) row[slot.column] = FormatValue(item, slot);
    }
    return row;
}

double CStepTypes::FieldValue(const st_StepItem& item, StepField field)
{
    switch (field) {
    case StepField::Time: return item.nTime;
    case StepField::ValueU32: return item.GetValueU32();
    case StepField::Value: return item.dValue;
    case StepField::Current: return item.dCurrent;
    case StepField::Voltage: return item.dVoltage;
    case StepField::Capacity: return item.dCapacity;
    case StepField::DeltaV: return item.dDeltaV;
    }
    return 0;
}

std::string CStepTypes::FormatValue(const st_StepItem& item, const StepValueSlot& slot, int decimals)
{
    // Explicit decimals also apply to integer fields: a time of 5 with 2 decimals shows as 5.00.
    if (decimals >= 0) return NumberText::FormatFixed(FieldValue(item, slot.field), decimals);
    // Integer fields are u32: shown unsigned, never as a negative number.
    if (slot.field == StepField::Time) return NumberText::FormatInt(item.nTime);
    if (slot.field == StepField::ValueU32) return NumberText::FormatInt(item.GetValueU32());
    // A real field asked for as an integer is shown without decimals.
    return NumberText::FormatFixed(FieldValue(item, slot.field), 0);
}

#pragma once
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "StepItem.h"
#include "Types.h"
#include "ZorStep.h"

// Columns of the step lists.
enum StepColumn : int {
    kColNumber = 0,
    kColName = 1,
    kColTime = 2,
    kColVoltage = 3,
    kColCurrent = 4,
    kColCapacity = 5,
    kColDeltaV = 6,
    kColPower = 7,
    kColLoad = 8,
    kColCycleStart = 9,
    kColCycleCount = 10,
    kColCutoffCurrent = 11,
    kStepColumnCount = 12,
};

// The texts of one step-list row, by column.
using StepRow = std::array<std::string, kStepColumnCount>;

// The field of st_StepItem a value lives in.
enum class StepField {
    Time,     // nTime (also the cycle count)
    ValueU32, // the u32 in dValue (rest minutes, cycle start)
    Value,    // dValue
    Current,  // dCurrent
    Voltage,  // dVoltage
    Capacity, // dCapacity
    DeltaV,   // dDeltaV (-dV or cut-off current)
};

// One value a step type carries: where it is shown, where it is stored and
// how it is read and written.
struct StepValueSlot {
    int column;
    StepField field;
    u8 st_StepItem::*setByte;
    u8 maskBit;            // 0: the value has no mask bit
    bool maskOnlyPositive; // the bit is set only for a value above 0
    int decimals;          // -1: an integer cell ("%d")
    u32 requiredMessageId; // 0: the value may stay empty

    bool IsInteger() const { return decimals < 0; }
    bool IsRequired() const { return requiredMessageId != 0; }
};

struct StepTypeInfo {
    u8 code;
    u32 nameId;
    int pickerPosition; // from 1; 0 when the picker does not offer the type
    std::span<const StepValueSlot> slots; // in reading order
};

// The outcome of reading one row.
struct StepRowResult {
    bool valid = false;
    // The message to show the operator (caption kMessageCaptionId, information
    // icon, OK); 0 when the row is invalid without a message.
    u32 messageId = 0;
    // The column of a time or cycle cell whose value is out of range; -1 for none.
    int badColumn = -1;
};

// The one vocabulary of step types that the step lists, the step-program
// files, the grid's conversions and the engine share.
class CStepTypes {
public:
    static constexpr u32 kMessageCaptionId = 133;
    // Cell texts are read up to this many characters.
    static constexpr std::size_t kMaxCellText = 99;
    // The largest integer a time or cycle cell takes; it still shows as "%d".
    static constexpr u32 kMaxCellInteger = 2147483647;

    // Null for a code outside the table.
    static const StepTypeInfo* Find(u8 code);
    // 400 plus the code, 606 for the CC-CV charge, 609 for the pause; 0 outside the table.
    static u32 NameId(u8 code);
    // The name in the current language; empty outside the table.
    static std::string Name(u8 code);
    // The type whose current-language name is exactly `name`; ZorStep::kNoType
    // for any other text.
    static u8 TypeOfName(std::string_view name);
    // The types the picker offers, from the top.
    static const std::array<u8, 10>& PickerOrder();
    // The value slots of a type in reading order; empty for types without values.
    static std::span<const StepValueSlot> Slots(u8 code);

    // Reads one row into `item`: type, set bytes, mask and the values of the
    // type's slots. Value fields of other slots are left as they were (the
    // callers clear the items first). A missing required value makes the row
    // invalid with its message and stops the reading; so does an integer
    // cell that is negative or beyond kMaxCellInteger, named in badColumn.
    static StepRowResult ReadRow(const StepRow& row, st_StepItem& item);
    // The row the normal step list shows for `item` at `rowIndex`.
    static StepRow WriteRow(const st_StepItem& item, int rowIndex);

    // The value of `slot` in `item`, as a number.
    static double FieldValue(const st_StepItem& item, StepField field);
    // The text of `slot`'s value in `decimals` ("%0.<n>f", or "%d" when negative).
    static std::string FormatValue(const st_StepItem& item, const StepValueSlot& slot, int decimals);
    static std::string FormatValue(const st_StepItem& item, const StepValueSlot& slot)
    {
        return FormatValue(item, slot, slot.decimals);
    }
};

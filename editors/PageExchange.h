#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "IExchangeControls.h"
#include "IPromptSink.h"
#include "records/Types.h"

// Copies a page's controls to and from a step program, one typed routine per
// control, in a fixed order. Loading fills the controls; saving checks each
// text and stores it, stopping at the first control that fails. A value that
// fails its range check is stored before it is refused.
class CPageExchange {
public:
    enum class Failure { None, Conversion, Range };
    struct Result {
        Failure failure = Failure::None;
        int controlId = 0;
        bool Ok() const { return failure == Failure::None; }
    };

    // Fixed GBK field of `size` bytes; `maxLength` bytes at most.
    void AddText(int controlId, char* field, std::size_t size, std::size_t maxLength);
    // Growable text of at most `maxLength` characters.
    void AddString(int controlId, std::string* text, std::size_t maxLength);
    // Single-precision value shown with "%.6g".
    void AddFloat(int controlId, float* value, double min, double max);
    // 32-bit integer read as signed.
    void AddInteger(int controlId, u32* value, i32 min, i32 max);
    void AddCheck(int controlId, u8* enabled);

    void Load(IExchangeControls& controls) const;
    Result Save(const IExchangeControls& controls) const;

    // The controls in exchange order, for tests and for callers that walk them.
    std::vector<int> ControlIds() const;

    // Tells the operator which box to correct: for a conversion failure a
    // message box first when `boxOnConversion`, then the beep and the focus.
    static void Report(const Result& result, IPromptSink& prompts, bool boxOnConversion);
    // String-table text of that box.
    static constexpr u32 kBadInputTextId = 660;

private:
    enum class Kind { Text, String, Float, Integer, Check };
    struct Item {
        Kind kind;
        int controlId;
        void* field;
        std::size_t size;
        std::size_t maxLength;
        double min;
        double max;
    };
    std::vector<Item> m_items;
};

/*
 * Reads the typed step number, refusing unreadable text and values out of range.
 */
#include "JumpInput.h"

#include "records/NumberText.h"

std::optional<int> CJumpInput::Parse(const std::string& text)
{
    const std::optional<i32> value = NumberText::ParseDialogInt(text);
    if (!value || *value < kFirst || *value > kLast) return std::nullopt;
    return *value;
}

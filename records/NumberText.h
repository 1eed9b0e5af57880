#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "Types.h"

// How the step editors read and write numbers. Every routine works in the
// "C" form whatever the locale: point as decimal separator, decimal digits
// only (no hexadecimal, no "nan" or "inf").
namespace NumberText {

// A float box of a settings page: blanks and tabs around one decimal number
// and nothing else. A result of exactly 0 counts only when the text starts
// with the digit 0 ("-0" and ".0" are refused). At most 31 characters are
// read. The value must be finite once narrowed to single precision.
std::optional<float> ParseDialogFloat(std::string_view text);

// An integer box of a settings page: leading blanks, an optional minus sign
// and decimal digits, nothing after them; the value must fit 32 bits.
std::optional<i32> ParseDialogInt(std::string_view text);

// The leading decimal integer of a step-list cell (blanks and a sign may
// precede it); a text without one reads 0. Negative values read 0 and large
// ones stop at 2147483647, so a cell never wraps into a huge unsigned value.
u32 ReadCellInteger(std::string_view text);

// The leading decimal real number of a step-list cell; a text without one,
// or one that is not finite, reads 0.
double ReadCellReal(std::string_view text);

// The leading decimal number of a text, as an interval box is read: 0 when
// there is none or when it is negative.
u32 LeadingUnsigned(std::string_view text);

// "%0.<decimals>f" in the "C" form.
std::string FormatFixed(double value, int decimals);
// "%.<precision>g" in the "C" form.
std::string FormatGeneral(double value, int precision);
// "%d".
std::string FormatInt(i64 value);

} // namespace NumberText

#pragma once
#include <cstddef>
#include <string_view>

// The character filters of the step editors' edit boxes. They judge typed
// characters and the text an input method commits; pasted text and keys that
// type nothing pass unfiltered.
namespace TypingFilter {

constexpr char32_t kBackspace = 0x08;
// Enter in a multi-line box; the line break is stored as CR LF.
constexpr char32_t kLineBreak = U'\r';

// A text box with a length limit (creator, batch number, remark). The length
// is counted in the bytes the text takes in the station's files (GBK), so a
// text that can be typed also fits its field: a character is taken only when
// all its bytes fit.
bool TextBoxAccepts(std::string_view utf8Text, std::size_t maxLength, char32_t typed);

// An unsigned decimal box (specific capacity): digits, one point, backspace;
// nothing but backspace once the text is full and nothing is selected.
bool UnsignedDecimalAccepts(std::string_view text, bool hasSelection, std::size_t maxLength, char32_t typed);

// A signed number box without a limit (real step-value cells, dynamic page):
// digits, point, minus and backspace.
bool SignedNumberAccepts(char32_t typed);

// A box that takes digits only (intervals, delays, the start step, the time
// and cycle cells of the step lists).
bool DigitsAccepts(char32_t typed);

} // namespace TypingFilter

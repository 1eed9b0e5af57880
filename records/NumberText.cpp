/*
 * Converts text to numbers and back with std::from_chars and std::to_chars, which ignore the
 * locale. Two local scanners read a number at a given position and report how many characters they
 * used. The dialog parsers use that count to refuse trailing text, while the cell readers ignore
 * what follows and clamp or zero the value.
 */
#include "NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The longest decimal real number at `at` (optional sign, digits, point,
// exponent); `used` is 0 when there is none.
double LeadingReal(std::string_view text, size_t at, size_t& used)
{
    used = 0;
    size_t i = at;
    bool negative = false;
    // from_chars does not accept a plus sign, so the sign is taken here. A second sign, as in
    // "+-5", then fails the check below.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // from_chars would also take "inf" and "nan": only digits or a point may
    // start the number.
    if (i >= text.size() || !(IsDigit(text[i]) || text[i] == '.')) return 0.0;
    double value = 0.0;
    const char* first = text.data() + i;
    const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
    if (ptr == first) return 0.0;
    used = static_cast<size_t>(ptr - text.data()) - at;
    // On a range error from_chars leaves value at 0.0. Infinity lets the callers' finite checks
    // catch it, so ParseDialogFloat refuses "1e999".
    if (ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
    return negative ? -value : value;
}

size_t SkipBlanks(std::string_view text, size_t at)
{
    while (at < text.size() && (IsBlank(text[at]) || text[at] == '\r' || text[at] == '\n')) ++at;
    return at;
}

// Sign and digits at `at`, as a 64-bit value capped just above the 32-bit
// range; `used` is 0 when there are no digits.
i64 LeadingInteger(std::string_view text, size_t at, size_t& used)
{
    used = 0;
    size_t i = at;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t digits = i;
    i64 value = 0;
    constexpr i64 cap = i64(std::numeric_limits<u32>::max()) + 1;
    while (i < text.size() && IsDigit(text[i])) {
        // The cap is 4294967296, so the multiplication cannot overflow however many digits follow,
        // and a capped value still fails the i32 range check.
        value = std::min(cap, value * 10 + (text[i] - '0'));
        ++i;
    }
    if (i == digits) return 0;
    used = i - at;
    return negative ? -value : value;
}

} // namespace

namespace NumberText {

std::optional<float> ParseDialogFloat(std::string_view text)
{
    text = text.substr(0, 31);
    size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at == text.size()) return std::nullopt;
    const char first = text[at];
    size_t used = 0;
    const double value = LeadingReal(text, at, used);
    const float narrowed = static_cast<float>(value);
    // 1e39 is finite as a double but not as a float, hence both checks.
    if (!std::isfinite(value) || !std::isfinite(narrowed)) return std::nullopt;
    // LeadingReal also returns 0 when it finds no number, so "abc" is refused here too.
    if (value == 0.0 && first != '0') return std::nullopt;
    at += used;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at != text.size()) return std::nullopt;
    return narrowed;
}

std::optional<i32> ParseDialogInt(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    // LeadingInteger would accept a plus sign; this box does not.
    if (at < text.size() && text[at] == '+') return std::nullopt;
    size_t used = 0;
    const i64 value = LeadingInteger(text, at, used);
    if (used == 0 || at + used != text.size()) return std::nullopt;
    if (value < std::numeric_limits<i32>::min() || value > std::numeric_limits<i32>::max()) return std::nullopt;
    return static_cast<i32>(value);
}

u32 ReadCellInteger(std::string_view text)
{
    size_t used = 0;
    const i64 value = LeadingInteger(text, SkipBlanks(text, 0), used);
    if (value <= 0) return 0;
    // "3000000000" gives 2147483647, and "12 s" gives 12.
    return static_cast<u32>(std::min<i64>(value, std::numeric_limits<i32>::max()));
}

double ReadCellReal(std::string_view text)
{
    size_t used = 0;
    const double value = LeadingReal(text, SkipBlanks(text, 0), used);
    return std::isfinite(value) ? value : 0.0;
}

u32 LeadingUnsigned(std::string_view text)
{
    return ReadCellInteger(text);
}

std::string FormatFixed(double value, int decimals)
{
    // The largest double has 309 digits before the point. With sign and point that leaves room for
    // 89 decimals; text that does not fit gives "0".
    char buffer[400];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return "0";
    return std::string(buffer, ptr);
}

std::string FormatGeneral(double value, int precision)
{
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, precision);
    if (ec != std::errc()) return "0";
    return std::string(buffer, ptr);
}

std::string FormatInt(i64 value)
{
    char buffer[24];
    // The longest i64 takes 20 characters, so ec needs no check.
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, ptr);
}

} // namespace NumberText

/*
 * Formats a string-table text only after its conversions have been checked, tries the built-in
 * text second, and returns that one unformatted if it fails too.
 */
#include "ResTextFormat.h"

#include <algorithm>
#include <cstdio>

#include "records/ResString.h"

namespace {

bool HasConversions(const std::string& format, const std::string& expected)
{
    std::string found;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (++i == format.size()) return false;
        // Only the character right after "%" is recorded, so "%5d" gives "5" and does not match
        // "d"; "%%" records nothing.
        if (format[i] != '%') found += format[i];
    }
    return found == expected;
}

} // namespace

std::string FormatResText(u32 id, const char* conversions, const std::string& text, int number)
{
    std::string format = LoadResString(id);
    if (!HasConversions(format, conversions)) format = LoadBuiltinString(id);
    if (!HasConversions(format, conversions)) return format;
    char buffer[512];
    const int length = std::string(conversions) == "s"
                           ? std::snprintf(buffer, sizeof buffer, format.c_str(), text.c_str())
                           : std::snprintf(buffer, sizeof buffer, format.c_str(), text.c_str(), number);
    // snprintf returns the length before truncation, so 600 is cut to the 511 characters the
    // buffer holds.
    return length < 0 ? std::string() : std::string(buffer, std::min(size_t(length), sizeof buffer - 1));
}

/*
 * Formats a unit's version and ranges as short labels; Lines joins them and uses one current text
 * for both signs.
 */
#include "GridPanelText.h"

#include <charconv>

std::string CGridPanelText::Version(u32 firmware)
{
    // Each nibble is printed in decimal, so 0x1A gives "1.10".
    const u32 byte = firmware & 0xFF;
    return "Ver: " + std::to_string(byte >> 4) + "." + std::to_string(byte & 0x0F);
}

std::string CGridPanelText::VoltRange(u32 volts) { return "U: " + std::to_string(volts) + "V"; }

std::string CGridPanelText::CurrentRange(u32 milliamps)
{
    if (milliamps < 10000) return std::to_string(milliamps) + "mA";
    char text[32];
    // The output has no terminating zero, so its end comes from result.ptr; 12345 mA gives
    // "12.3A".
    const auto result = std::to_chars(text, text + sizeof(text), milliamps / 1000.0, std::chars_format::fixed, 1);
    return std::string(text, result.ptr) + "A";
}

std::array<std::string, 4> CGridPanelText::Lines(const SUnitView& unit)
{
    const std::string current = CurrentRange(unit.nCurRange);
    return {Version(unit.nFirmware), VoltRange(unit.nVoltRange), "+I: " + current, " -I: " + current};
}

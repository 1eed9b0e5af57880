#pragma once
#include <array>
#include <string>

#include "engine/StationSnapshot.h"
#include "records/Types.h"

// The texts of a unit's panel at the right end of its grid row: firmware
// version, voltage range and current range.
class CGridPanelText {
public:
    // "Ver: 6.8": high and low nibble of the version's low byte.
    static std::string Version(u32 firmware);
    // "U: 5V".
    static std::string VoltRange(u32 volts);
    // "20.0A" from 10000 mA on, else "500mA".
    static std::string CurrentRange(u32 milliamps);
    // The four lines: version, voltage, "+I: " and " -I: " with the current.
    static std::array<std::string, 4> Lines(const SUnitView& unit);
};

#pragma once
#include <memory>
#include <string>

#include "ILineUnit.h"
#include "UnitReplyParser.h"
#include "records/Types.h"

// Makes the unit object for a valid query reply. The port engine calls it
// while its search runs; the device list installs the factory of the full
// unit control, tests and tools their own.
class ILineUnitFactory {
public:
    virtual ~ILineUnitFactory() = default;
    // lineNumber: the line's number (COM number or FTDI location id);
    // devicePath: the line's folder; now: the line's time in seconds,
    // refreshed at every tick, that the unit's channels read. Null when the
    // unit cannot be made (no unit is added).
    virtual std::unique_ptr<ILineUnit> CreateUnit(int lineNumber, const st_UnitQueryInfo& info,
                                                  const std::string& devicePath, const u64* now) = 0;
};

#pragma once
#include "FoundUnit.h"
#include "ILineUnitFactory.h"

// Makes a CFoundUnit of each reply: the engine's default, until the device
// list installs the full unit control.
class CFoundUnitFactory : public ILineUnitFactory {
public:
    std::unique_ptr<ILineUnit> CreateUnit(int lineNumber, const st_UnitQueryInfo& info, const std::string&,
                                          const u64*) override
    {
        return std::make_unique<CFoundUnit>(lineNumber, info);
    }
};

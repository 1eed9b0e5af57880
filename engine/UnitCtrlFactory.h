#pragma once
#include "ILineUnitFactory.h"
#include "UnitCtrl.h"

// Makes the full unit control of each unit found on a line, its channels
// recording through the given recorder (null: none).
class CUnitCtrlFactory : public ILineUnitFactory {
public:
    explicit CUnitCtrlFactory(IChannelRecorder* pRecorder = nullptr) : m_pRecorder(pRecorder) {}

    std::unique_ptr<ILineUnit> CreateUnit(int lineNumber, const st_UnitQueryInfo& info, const std::string& devicePath,
                                          const u64* now) override
    {
        auto unit = std::make_unique<CUnitCtrl>(lineNumber, info, devicePath, now);
        unit->SetRecorder(m_pRecorder);
        return unit;
    }

private:
    IChannelRecorder* m_pRecorder;
};

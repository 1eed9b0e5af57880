#pragma once
#include <memory>

#include "engine/FoundUnit.h"
#include "engine/ILineUnitFactory.h"

// A unit whose eight channels all run; every `commandEvery`-th sample one of
// its channels sends a step command, so commands ride on the sample cycles
// as they do in a test.
class CBenchUnit : public CFoundUnit {
public:
    CBenchUnit(int line, const st_UnitQueryInfo& info, int commandEvery);

    bool HasRunningChl() const override { return true; }
    bool IsChlRunning(int) const override { return true; }
    void UpdateSample(const st_UnitSample& sample) override;
    bool ChannelNextStep(IUnitCommandLink& link, int unitIndex, int chl) override;

    static long Samples() { return s_nSamples; }

    // Makes bench units.
    class Factory : public ILineUnitFactory {
    public:
        explicit Factory(int commandEvery) : m_nCommandEvery(commandEvery) {}
        std::unique_ptr<ILineUnit> CreateUnit(int line, const st_UnitQueryInfo& info, const std::string&,
                                              const u64*) override
        {
            return std::make_unique<CBenchUnit>(line, info, m_nCommandEvery);
        }

    private:
        int m_nCommandEvery;
    };

private:
    int m_nCommandEvery;
    int m_nSampleCount = 0;
    bool m_bCommandDue = false;
    static long s_nSamples;
};

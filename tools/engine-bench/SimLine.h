#pragma once
#include <vector>

#include "engine/ZorCom.h"
#include "tools/unitsim/UnitSimulator.h"

// A line engine wired to the unit simulator without a terminal: frames go to
// the simulator, its reply bytes come back as the read thread would deliver
// them (each millisecond), and the tick is fed every 5 ms of line time. The
// CPU time of the engine's own calls is summed apart from the simulator's.
class CSimLine : public CZorCom {
public:
    explicit CSimLine(unitsim::CUnitSimulator& sim);
    ~CSimLine() override;

    bool Open(const char* name, u32 baud) override;
    bool Close() override { return true; }
    bool WriteDataToCom(u32 length, u8* sent) override;
    bool ReadDataFromCom(i32* countdown) override;

    // Runs `ms` milliseconds of line time.
    void Run(long ms);

    long BytesToUnits() const { return m_nBytesOut; }
    long BytesFromUnits() const { return m_nBytesIn; }
    // Engine CPU time in nanoseconds.
    long long EngineCpuNs() const { return m_nEngineNs; }

private:
    unitsim::CUnitSimulator& m_sim;
    std::vector<u8> m_Pending;
    long m_nBytesOut = 0;
    long m_nBytesIn = 0;
    long long m_nEngineNs = 0;
};

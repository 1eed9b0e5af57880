// One channel of a simulated unit: runs the command it was last given on its
// battery, or plays a script of raw sample codes.
#pragma once

#include <cstdint>
#include <vector>

#include "SimBattery.h"
#include "SimWireFormat.h"
#include "UnitSimTypes.h"

namespace unitsim {

class CSimChannel {
public:
    CSimChannel() = default;

    void SetRanges(std::uint32_t currentRangeMa, std::uint32_t voltageRangeV,
                   std::uint32_t currentRange2Ma);
    void SetBattery(const SBatteryConfig& battery, double modelNow);
    void SetDisabled(bool disabled) { m_bDisabled = disabled; }
    void SetScript(std::vector<SScriptSample> script);
    void ClearScript();
    std::size_t ScriptPosition() const { return m_nScriptPos; }

    // A channel command (0x01..0x05, 0x0B..0x0F) with its codes.
    void TakeCommand(std::uint8_t command, std::uint16_t code1, std::uint16_t code2,
                     double modelNow);
    void Stop(double modelNow);

    // The channel's sample at a model time; a scripted channel moves on to
    // its next entry.
    SSampleChannel Sample(double modelNow, bool* working, bool* disabled);
    SChannelState State(double modelNow);

private:
    void RunUntil(double modelNow);
    double DriveCurrent() const; // settled current of the command now
    double CodeToCurrent(std::uint16_t code) const;
    double CodeToVoltage(std::uint16_t code) const;
    std::int16_t ToCode(double value, double range) const;

    CSimBattery m_Battery;
    double m_dCurrentRange = 1000.0;
    double m_dVoltageRange = 5.0;
    double m_dCurrentRange2 = 0.0;
    std::uint8_t m_nCommand = kCmdStop;
    std::uint16_t m_nCode1 = 0;
    std::uint16_t m_nCode2 = 0;
    bool m_bWorking = false;
    bool m_bDisabled = false;
    double m_dModelTime = 0.0;
    std::vector<SScriptSample> m_Script;
    std::size_t m_nScriptPos = 0;
};

} // namespace unitsim

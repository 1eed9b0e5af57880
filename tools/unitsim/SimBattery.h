// A simple cell: open-circuit voltage over the state of charge, a series
// resistance and a capacity. Charge current is positive.
#pragma once

#include "UnitSimTypes.h"

namespace unitsim {

class CSimBattery {
public:
    explicit CSimBattery(const SBatteryConfig& config = SBatteryConfig());

    void Configure(const SBatteryConfig& config);
    double StateOfCharge() const { return m_dSoc; }
    double OpenCircuitVolts() const;
    double TerminalVolts(double milliamps) const;
    // Moves the charge by a current held for some seconds.
    void Integrate(double milliamps, double seconds);

    // Currents that the unit's control modes settle at; the caller limits
    // them to the unit's range.
    double CurrentForVoltage(double targetVolts) const;
    double CurrentForPower(double milliwatts, bool charge) const;
    double CurrentForLoad(double loadMohm) const;

private:
    double m_dSoc = 0.5;
    double m_dCapacityMah = 2000.0;
    double m_dResistanceMohm = 50.0;
    std::vector<std::pair<double, double>> m_Ocv;
};

} // namespace unitsim

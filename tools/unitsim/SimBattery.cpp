/*
 * Models a battery as a charge-dependent voltage source in series with a fixed resistance.
 * Positive milliamps charge it and negative ones discharge it. The CurrentFor methods solve for
 * the current that a voltage, power or load implies at the present charge and leave the state
 * alone; Integrate then applies a current over time, which shifts the voltage that later calls
 * see.
 */
#include "SimBattery.h"

#include <algorithm>
#include <cmath>

namespace unitsim {

namespace {

// Volts per milliamp of a resistance in milliohms.
constexpr double kVoltsPerMaMohm = 1e-6;

const std::vector<std::pair<double, double>>& LithiumIonCurve()
{
    static const std::vector<std::pair<double, double>> curve = {
        {0.00, 2.80}, {0.05, 3.30}, {0.10, 3.45}, {0.20, 3.55}, {0.40, 3.65},
        {0.60, 3.80}, {0.80, 3.95}, {0.95, 4.10}, {1.00, 4.20}};
    return curve;
}

} // namespace

CSimBattery::CSimBattery(const SBatteryConfig& config)
{
    Configure(config);
}

void CSimBattery::Configure(const SBatteryConfig& config)
{
    m_dSoc = std::clamp(config.stateOfCharge, 0.0, 1.0);
    // Integrate divides by the capacity, so it must stay above zero.
    m_dCapacityMah = config.capacityMah > 0 ? config.capacityMah : 1.0;
    m_dResistanceMohm = std::max(0.0, config.resistanceMohm);
    m_Ocv = config.ocvCurve.empty() ? LithiumIonCurve() : config.ocvCurve;
}

double CSimBattery::OpenCircuitVolts() const
{
    if (m_dSoc <= m_Ocv.front().first)
        return m_Ocv.front().second;
    // Points must ascend by charge, since the first one at or above the present charge ends the
    // search. At 0.5 the built-in curve gives 3.65 + 0.15 * 0.1 / 0.2 = 3.725 V.
    for (std::size_t i = 1; i < m_Ocv.size(); ++i) {
        const auto& [s1, v1] = m_Ocv[i];
        if (m_dSoc <= s1) {
            const auto& [s0, v0] = m_Ocv[i - 1];
            return s1 > s0 ? v0 + (v1 - v0) * (m_dSoc - s0) / (s1 - s0) : v1;
        }
    }
    return m_Ocv.back().second;
}

double CSimBattery::TerminalVolts(double milliamps) const
{
    return std::max(0.0, OpenCircuitVolts() + milliamps * m_dResistanceMohm * kVoltsPerMaMohm);
}

void CSimBattery::Integrate(double milliamps, double seconds)
{
    // 1000 mA for 1800 s into 2000 mAh adds 0.25.
    m_dSoc = std::clamp(m_dSoc + milliamps * seconds / 3600.0 / m_dCapacityMah, 0.0, 1.0);
}

double CSimBattery::CurrentForVoltage(double targetVolts) const
{
    const double r = m_dResistanceMohm * kVoltsPerMaMohm;
    if (r <= 0)
        return targetVolts > OpenCircuitVolts() ? 1e12 : 0.0;
    return (targetVolts - OpenCircuitVolts()) / r;
}

double CSimBattery::CurrentForPower(double milliwatts, bool charge) const
{
    // P = I * (OCV -+ I r), solved for the smaller |I|.
    const double ocv = OpenCircuitVolts();
    const double r = m_dResistanceMohm * kVoltsPerMaMohm;
    if (milliwatts <= 0 || ocv <= 0)
        return 0.0;
    if (r <= 0)
        return charge ? milliwatts / ocv : -milliwatts / ocv;
    if (charge)
        return (-ocv + std::sqrt(ocv * ocv + 4 * r * milliwatts)) / (2 * r);
    const double disc = ocv * ocv - 4 * r * milliwatts;
    // Past ocv^2 / 4r no real root exists, so the current stays at the maximum-power point, where
    // half the voltage drops internally. With 4 V and 100 mOhm that is 40000 mW at 20000 mA.
    const double i = disc < 0 ? ocv / (2 * r) : (ocv - std::sqrt(disc)) / (2 * r);
    return -i;
}

double CSimBattery::CurrentForLoad(double loadMohm) const
{
    const double total = loadMohm + m_dResistanceMohm;
    // A dead short across zero resistance gets a huge finite discharge current instead of a
    // division by zero.
    if (total <= 0)
        return -1e12;
    return -OpenCircuitVolts() / (total * kVoltsPerMaMohm);
}

} // namespace unitsim

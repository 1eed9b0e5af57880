/*
 * Turns the last channel command into a battery current and moves the battery's charge along a
 * model clock that the caller passes in. Time is lazy: TakeCommand, Stop, Sample and State first
 * call RunUntil, which integrates the current in force since the previous call, so a command
 * change takes effect exactly at its own time. DriveCurrent derives the current anew from the
 * stored raw codes, the ranges and the battery's present state. A script replaces only the sampled
 * codes; the battery beneath it goes on running.
 */
#include "SimChannel.h"

#include <algorithm>
#include <cmath>

namespace unitsim {

namespace {
// Longest model interval integrated in one piece, and most pieces per run:
// a long jump of a sped-up clock stays cheap.
constexpr double kMaxPieceSeconds = 1.0;
constexpr int kMaxPieces = 2000;
} // namespace

void CSimChannel::SetRanges(std::uint32_t currentRangeMa, std::uint32_t voltageRangeV,
                            std::uint32_t currentRange2Ma)
{
    // Commands are kept as raw codes, so a new range rescales a running command the next time its
    // current is derived.
    m_dCurrentRange = currentRangeMa;
    m_dVoltageRange = voltageRangeV;
    m_dCurrentRange2 = currentRange2Ma;
}

void CSimChannel::SetBattery(const SBatteryConfig& battery, double modelNow)
{
    // Moving the clock without integrating keeps the new battery from being charged for time
    // before it was fitted.
    m_dModelTime = modelNow;
    m_Battery.Configure(battery);
}

void CSimChannel::SetScript(std::vector<SScriptSample> script)
{
    m_Script = std::move(script);
    m_nScriptPos = 0;
}

void CSimChannel::ClearScript()
{
    m_Script.clear();
    m_nScriptPos = 0;
}

void CSimChannel::TakeCommand(std::uint8_t command, std::uint16_t code1, std::uint16_t code2,
                              double modelNow)
{
    // The time up to now belongs to the old command and must be integrated before the codes are
    // replaced.
    RunUntil(modelNow);
    if (command == kCmdStop) {
        Stop(modelNow);
        return;
    }
    m_nCommand = command;
    m_nCode1 = code1;
    m_nCode2 = code2;
    m_bWorking = true;
}

void CSimChannel::Stop(double modelNow)
{
    RunUntil(modelNow);
    m_nCommand = kCmdStop;
    m_nCode1 = m_nCode2 = 0;
    m_bWorking = false;
}

double CSimChannel::CodeToCurrent(std::uint16_t code) const
{
    return code / kFullScale * m_dCurrentRange;
}

double CSimChannel::CodeToVoltage(std::uint16_t code) const
{
    return code / kFullScale * m_dVoltageRange;
}

double CSimChannel::DriveCurrent() const
{
    if (!m_bWorking)
        return 0.0;
    double i = 0.0;
    switch (m_nCommand) {
    case kCmdCCDischarge:
        i = -CodeToCurrent(m_nCode1);
        break;
    case kCmdCCCharge:
        i = CodeToCurrent(m_nCode1);
        break;
    case kCmdCVCharge:
        // A battery already above the target voltage would give a negative current; the floor of
        // zero keeps this mode from discharging it.
        i = std::max(0.0, m_Battery.CurrentForVoltage(CodeToVoltage(m_nCode1)));
        break;
    case kCmdCCCVCharge:
        // Here the second code is the voltage and the first the current limit, so the current
        // holds at the limit until the voltage target asks for less.
        i = std::clamp(m_Battery.CurrentForVoltage(CodeToVoltage(m_nCode2)), 0.0,
                       CodeToCurrent(m_nCode1));
        break;
    case kCmdCPDischarge:
    case kCmdCPCharge:
        // Power code: mW on the scale of current range times voltage range.
        i = m_Battery.CurrentForPower(m_nCode1 / kFullScale * m_dCurrentRange * m_dVoltageRange,
                                      m_nCommand == kCmdCPCharge);
        break;
    case kCmdCRDischarge:
    case kCmdCRCharge: {
        // The station codes r mOhm as range_V * 1000 / (r * 4 / 1000 * range_mA) * 16128.
        if (m_nCode1 == 0 || m_dCurrentRange <= 0)
            break;
        // Solves the station's formula for r: f equals r * 4 / 1000. With 5 V, 1000 mA and a code
        // at half of full scale, f is 10 and the load 2500 mOhm.
        const double f = m_dVoltageRange * 1000.0 * kFullScale / (m_nCode1 * m_dCurrentRange);
        i = m_Battery.CurrentForLoad(f * 1000.0 / 4.0);
        if (m_nCommand == kCmdCRCharge)
            i = -i;
        break;
    }
    default:
        break;
    }
    return std::clamp(i, -m_dCurrentRange, m_dCurrentRange);
}

void CSimChannel::RunUntil(double modelNow)
{
    double left = modelNow - m_dModelTime;
    if (left <= 0)
        return;
    // A time at or before the clock has already returned, so the clock never runs backwards; an
    // idle channel still moves it, or the idle time would be charged to the next command.
    m_dModelTime = modelNow;
    if (!m_bWorking)
        return;
    // 10 s run as ten pieces of 1 s, while 10000 s run as about 2000 pieces of 5 s.
    const double piece = std::max(kMaxPieceSeconds, left / kMaxPieces);
    while (left > 0) {
        const double dt = std::min(piece, left);
        // The current is derived again for each piece because the charge moved by the last one
        // changes what the voltage, power and load modes draw.
        m_Battery.Integrate(DriveCurrent(), dt);
        left -= dt;
    }
}

std::int16_t CSimChannel::ToCode(double value, double range) const
{
    if (range <= 0)
        return 0;
    // Limited while still a double, since converting an out-of-range double to a 16-bit integer is
    // undefined.
    const double code = std::round(value / range * kFullScale);
    return static_cast<std::int16_t>(std::clamp(code, -32768.0, 32767.0));
}

SSampleChannel CSimChannel::Sample(double modelNow, bool* working, bool* disabled)
{
    RunUntil(modelNow);
    SSampleChannel s;
    if (!m_Script.empty()) {
        // The last entry repeats once the script has run out: with three entries, the fourth
        // sample takes entry 2 again and the position stays at 3.
        const SScriptSample& e = m_Script[std::min(m_nScriptPos, m_Script.size() - 1)];
        if (m_nScriptPos < m_Script.size())
            ++m_nScriptPos;
        s.currentCode = e.currentCode;
        s.voltageCode = e.voltageCode;
        s.current2Code = e.current2Code;
        *working = m_bWorking && !e.reportClosed;
        *disabled = m_bDisabled || e.disabled;
        return s;
    }
    const double i = DriveCurrent();
    s.currentCode = ToCode(i, m_dCurrentRange);
    s.voltageCode = ToCode(m_Battery.TerminalVolts(i), m_dVoltageRange);
    // Without a second range the first code is repeated, so the field is filled either way.
    s.current2Code = m_dCurrentRange2 > 0 ? ToCode(i, m_dCurrentRange2) : s.currentCode;
    *working = m_bWorking;
    *disabled = m_bDisabled;
    return s;
}

SChannelState CSimChannel::State(double modelNow)
{
    RunUntil(modelNow);
    SChannelState st;
    st.command = m_nCommand;
    st.code1 = m_nCode1;
    st.code2 = m_nCode2;
    st.working = m_bWorking;
    st.disabled = m_bDisabled;
    st.milliamps = DriveCurrent();
    st.volts = m_Battery.TerminalVolts(st.milliamps);
    st.stateOfCharge = m_Battery.StateOfCharge();
    return st;
}

} // namespace unitsim

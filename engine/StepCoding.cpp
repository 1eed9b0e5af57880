/*
 * Turns a step into the frame that is sent to a unit. CommandOf picks the command from the step
 * type and StepFrame builds the matching frame from it. The set-value conversions each form a
 * fraction of the range, multiply it by kFullScale and pass through RoundToCode, so a zero range
 * ends as kNoCode, which IsSendable refuses.
 */
#include "StepCoding.h"

#include <cmath>

#include "records/ZorStep.h"

using P = CUnitProtocol;

u8 CStepCoding::CommandOf(u8 stepType)
{
    switch (stepType) {
    case ZorStep::stChargeCurrent: return P::kCmdCCCharge;
    case ZorStep::stDischargeCurrent: return P::kCmdCCDischarge;
    case ZorStep::stChargeVoltage: return P::kCmdCVCharge;
    case ZorStep::stRest: return P::kCmdCCDischarge; // rest: discharge at 0 mA
    case ZorStep::stCycle: return 0;
    case ZorStep::CC_CV_CHG: return P::kCmdCCCVCharge;
    case ZorStep::stCP_DChg: return P::kCmdCPDischarge;
    case ZorStep::stCP_Chg: return P::kCmdCPCharge;
    case ZorStep::stCR_DChg: return P::kCmdCRDischarge;
    case ZorStep::stCR_Chg: return P::kCmdCRCharge;
    default: return P::kCmdStop; // end, pause, internal resistance and unknown types
    }
}

std::optional<CUnitRequestFrame> CStepCoding::StepFrame(u8 address, int chl, u8 stepType, u16 code1, u16 code2)
{
    const u8 command = CommandOf(stepType);
    switch (command) {
    case 0: return std::nullopt;
    case P::kCmdStop: return CUnitRequestFrame::Stop(address, chl);
    case P::kCmdCCCVCharge: return CUnitRequestFrame::CCCVCharge(address, chl, code1, code2);
    default: return CUnitRequestFrame::ChannelCommand(address, chl, command, stepType == ZorStep::stRest ? 0 : code1);
    }
}

u32 CStepCoding::CurMultiplier(u32 curRange)
{
    if (curRange < 10) return 10000;
    if (curRange < 100) return 1000;
    if (curRange < 1000) return 100;
    return 10;
}

i64 CStepCoding::RoundToCode(double value)
{
    // The cast cuts toward zero, so adding 0.5 first rounds a positive value to the nearest code.
    const double rounded = value + 0.5;
    // Far outside 16 bits either way; keeps the conversion defined.
    if (!std::isfinite(rounded) || std::fabs(rounded) > 1e15) return kNoCode;
    return static_cast<i64>(rounded);
}

i64 CStepCoding::VoltageToCode(i32 voltage, u32 voltRange)
{
    // 3.6 V on a 5 V range: 36000 / 50000 * 16128 = 11612.16, code 11612.
    return RoundToCode(double(voltage) / (double(voltRange) * 10000.0) * kFullScale);
}

i64 CStepCoding::CurrentToCode(i32 current, u32 curRange, u32 multiplier)
{
    return RoundToCode(double(current) / (double(curRange) * double(multiplier)) * kFullScale);
}

i64 CStepCoding::PowerToCode(u32 power, u32 curRange, u32 multiplier, u32 voltRange)
{
    return RoundToCode(double(power) / (double(curRange) * double(multiplier) * double(voltRange)) * kFullScale);
}

i64 CStepCoding::ResistanceToCode(u32 resistance, u32 curRange, u32 voltRange)
{
    // Answered before the division, which would give infinity and so kNoCode.
    if (resistance == 0) return 0xFFFF;
    const float f = static_cast<float>(double(resistance) * 4.0 / 1000.0);
    // The code falls as the resistance rises: 1000 milliohm gives f = 4, and with ranges of 5 and
    // 5000 the code is 5000 / 20000 * 16128 = 4032.
    return RoundToCode(double(voltRange) * 1000.0 / (double(f) * double(curRange)) * kFullScale);
}

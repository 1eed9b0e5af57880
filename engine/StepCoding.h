#pragma once
#include <optional>

#include "UnitRequestFrame.h"
#include "records/Types.h"

// How a step becomes a unit command: which command each step type sends and
// how a set-value becomes a 16-bit code on the unit's full scale of 16128.
// Every conversion returns the code before it is cut to 16 bits, so that the
// caller can refuse a value the unit cannot take instead of sending it
// wrapped (see IsSendable).
class CStepCoding {
public:
    static constexpr double kFullScale = 16128.0;
    // A conversion that has no number (a zero range) gives this.
    static constexpr i64 kNoCode = -(i64(1) << 40);

    // The command a step type sends (CUnitProtocol::kCmd...); 0 for a cycle
    // step, which sends nothing.
    static u8 CommandOf(u8 stepType);
    // The frame of a step's command to one channel of a unit: the rest step
    // drives 0 whatever its code, stop commands carry no code, and a cycle
    // step has none (nothing is sent for it).
    static std::optional<CUnitRequestFrame> StepFrame(u8 address, int chl, u8 stepType, u16 code1, u16 code2);
    // 10000 below 10 mA, 1000 below 100 mA, 100 below 1000 mA, else 10.
    static u32 CurMultiplier(u32 curRange);
    // True for a code the unit can be sent as it is.
    static bool IsSendable(i64 code) { return code >= 0 && code <= 0xFFFF; }

    // voltage in 0.1 mV, range in V
    static i64 VoltageToCode(i32 voltage, u32 voltRange);
    // current scaled by the multiplier, range in mA
    static i64 CurrentToCode(i32 current, u32 curRange, u32 multiplier);
    // power in mW x multiplier
    static i64 PowerToCode(u32 power, u32 curRange, u32 multiplier, u32 voltRange);
    // resistance in milliohm; 0 asks for the unit's "no resistance" code 0xFFFF
    static i64 ResistanceToCode(u32 resistance, u32 curRange, u32 voltRange);

private:
    static i64 RoundToCode(double value);
};

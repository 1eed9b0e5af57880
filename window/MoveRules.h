#pragma once
#include <optional>

#include "engine/UnitChlMask.h"

// Where a test moves to, and what a move must refuse.
class CMoveRules {
public:
    struct SChannel {
        int nUnit = 0; // unit index in the line's list
        int nChl = 0;  // channel index
        bool operator==(const SChannel&) const = default;
    };
    enum class Refusal { None, NoTarget, TargetIsSource };

    // The first channel of the mask, by unit index then channel; none when
    // the mask holds no channel of the line's units.
    static std::optional<SChannel> FirstTarget(const st_UnitChlMask& mask, int unitCount);
    static Refusal Check(const SChannel& source, const std::optional<SChannel>& target);
    // The source is stopped before its files are copied while it runs a
    // charge, discharge or rest step.
    static bool SourceNeedsStop(u8 stepKind) { return stepKind != 0; }
    // The mask of one channel.
    static st_UnitChlMask MaskOf(const SChannel& channel);
};

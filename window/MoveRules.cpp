/*
 * Picks a move's target from a selection mask, checks it against the source and builds
 * single-channel masks.
 */
#include "MoveRules.h"

#include <algorithm>

std::optional<CMoveRules::SChannel> CMoveRules::FirstTarget(const st_UnitChlMask& mask, int unitCount)
{
    const int units = std::min(unitCount, int(st_UnitChlMask::kUnits));
    // Units form the outer loop, so channel 7 of unit 0 comes before channel 0 of unit 1.
    for (int u = 0; u < units; ++u)
        for (int c = 0; c < 8; ++c)
            if (mask.Get(u) & (1u << c)) return SChannel{u, c};
    return std::nullopt;
}

CMoveRules::Refusal CMoveRules::Check(const SChannel& source, const std::optional<SChannel>& target)
{
    if (!target) return Refusal::NoTarget;
    if (*target == source) return Refusal::TargetIsSource;
    return Refusal::None;
}

st_UnitChlMask CMoveRules::MaskOf(const SChannel& channel)
{
    st_UnitChlMask mask;
    if (channel.nChl >= 0 && channel.nChl < 8) mask.Set(channel.nUnit, u8(1u << channel.nChl));
    return mask;
}

// The points of a step closest to 3.6 V and to 3.4 V, for the step's
// statistics row in database mode: the first sample at the smallest
// distance wins, among samples from 0.1 V below to 0.2 V above the point
// (bounds excluded).
#include <cstdlib>

#include "Channel.h"

namespace {

constexpr i32 k36 = 36000; // 0.1 mV
constexpr i32 k34 = 34000;
constexpr i32 kBelow = 1000;
constexpr i32 kAbove = 2000;

} // namespace

void CChannel::TrackCapture(i32 vi, i32 point, u32& best, u32& time, i64& capacity)
{
    if (vi <= point - kBelow || vi >= point + kAbove) return;
    const u32 distance = static_cast<u32>(std::abs(vi - point));
    if (distance >= best) return;
    best = distance;
    time = static_cast<u32>(m_tStepAccum + m_tStepElapsed);
    capacity = UpdateCapacity();
}

void CChannel::TrackCap36(i32 vi) { TrackCapture(vi, k36, m_nBest36, m_nTime36, m_nCap36); }

void CChannel::TrackCap34(i32 vi) { TrackCapture(vi, k34, m_nBest34, m_nTime34, m_nCap34); }

// The safety, end-of-step and record tests of a channel. They run with the
// channel lock held by the caller and compare integers at the precisions the
// stored programs were written for.
#include <cmath>
#include <cstdlib>

#include "Channel.h"
#include "IChannelRecorder.h"
#include "records/ClampCast.h"
#include "records/LogFile.h"
#include "records/ZorStep.h"

bool CChannel::TestSafeCondition()
{
    if (!m_pProtect) return false;
    const u32 t = static_cast<u32>(m_tStepAccum + m_tStepElapsed);
    if (m_pProtect->bDelayOn) {
        if (t <= m_pProtect->nDelay) return false;
        // The delay holds once per test; the step file keeps it off after a restart.
        m_pProtect->bDelayOn = 0;
        if (m_pRecorder) m_pRecorder->WriteStepFile(*this, true);
        CLogFile::Instance().WriteLog(LOG_HIT, "CChannel::TestSafeCondition() DelayProtect =%u !", m_pProtect->nDelay);
    }
    const i32 vi = GetIntVoltage();
    if (m_pProtect->bVolUpperOn && double(vi) >= double(m_pProtect->fVolUpper) * 10000.0) {
        CLogFile::Instance().WriteLog(LOG_HIT, "CChannel::TestSafeCondition() VoltageUpper Proected CurVol =%d >= %d !",
                                      vi, m_pProtect->VolUpperCode());
        return true;
    }
    if (m_pProtect->bVolLowerOn) {
        const i32 lower = m_pProtect->VolLowerCode();
        if (vi <= lower) {
            CLogFile::Instance().WriteLog(LOG_HIT,
                                          "CChannel::TestSafeCondition() VoltageLower Proected CurVol =%d <= %d !", vi,
                                          lower);
            return true;
        }
    }
    if (m_pProtect->bCurRangeOn) {
        // In 64 bits: the negated limit of a range read from a damaged file may not fit 32.
        const i64 limit = m_pProtect->CurRangeCode(m_nCurMultiplier);
        const i32 ii = GetIntCurrent();
        if (ii >= 0 && ii >= limit) {
            CLogFile::Instance().WriteLog(LOG_HIT, "CChannel::TestSafeCondition() CurrentUpper Proected lCur =%d >= %lld !",
                                          ii, static_cast<long long>(limit));
            return true;
        }
        if (ii <= 0 && ii <= -limit) {
            CLogFile::Instance().WriteLog(LOG_HIT, "CChannel::TestSafeCondition() CurrentLower Proected lCur =%d <= %lld !",
                                          ii, static_cast<long long>(-limit));
            return true;
        }
    }
    return false;
}

namespace {

// The name a type's end lines use, and whether the type has a test at all.
const char* TimeLineName(u32 type)
{
    switch (type) {
    case ZorStep::stChargeCurrent: return "ChargeCurrent";
    case ZorStep::stDischargeCurrent: return "stDischargeCurrent";
    case ZorStep::stChargeVoltage: return "stChargeVoltage";
    case ZorStep::stRest: return "stRest";
    case ZorStep::CC_CV_CHG: return "CC_CV_CHG";
    case ZorStep::stCP_DChg: return "stCP_DChg";
    case ZorStep::stCR_DChg: return "stCR_DChg";
    default: return nullptr;
    }
}

const char* CapacityLineName(u32 type)
{
    return type == ZorStep::stChargeCurrent ? "stChargeCurrent" : TimeLineName(type);
}

// How far apart two values of the channel are, in 64 bits: a sample at the
// end of the 32-bit range lies further from a reference than 32 bits hold.
u64 Distance(i32 a, i32 b)
{
    return static_cast<u64>(std::llabs(static_cast<i64>(a) - static_cast<i64>(b)));
}

} // namespace

bool CChannel::TestStepCondition(u8* pFinalRecord)
{
    const st_Step* step = WorkingStep();
    if (!step) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::TestStepCondition pStep = NULL!");
        return false;
    }
    const u32 type = step->nType & 0xFF;
    const char* name = TimeLineName(type);
    if (!name) return true; // cycle, end, pause and the types without end tests
    const u32 unit = m_nUnit + 1;
    const u32 chl = m_nChl + 1;
    const u32 t = static_cast<u32>(m_tStepAccum + m_tStepElapsed);
    CLogFile& log = CLogFile::Instance();

    if (step->bTimeOn && t >= step->GetTimeLimit()) {
        log.WriteLog(LOG_HIT, "CChannel::TestStepCondition(%u,%u) %s Times=%ds 工步时间到达.", unit, chl, name,
                     static_cast<int>(t));
        // A record at or after the limit exists already: no closing record.
        if (m_nLastRecStepTime >= static_cast<i64>(step->GetTimeLimit())) *pFinalRecord = 0;
        return true;
    }
    if (type == ZorStep::stRest) return false;

    const float v = GetVoltage();
    const float i = GetCurrent();
    if (type == ZorStep::stChargeCurrent) {
        const i32 vi = GetIntVoltage();
        const i32 cutoff = ClampCast<i32>(step->GetCutoffVoltage());
        if (step->IsCutoffVoltageOn() && vi >= cutoff) {
            log.WriteLog(LOG_HIT, "CChannel::TestStepCondition(%u,%u) ChargeCurrent CurVol=%d >= SetVol=%d 工步电压高于指定电压.",
                         unit, chl, vi, cutoff);
            return true;
        }
        if (m_bSampleValid && m_nMaxVol > 0 && step->bDeltaVOn) {
            if (Distance(m_nMaxVol, vi) >= step->nDeltaV) {
                log.WriteLog(LOG_HIT, "CChannel::TestStepCondition(%u,%u) ChargeCurrent Current dV=%lld >= Set dV=%d dV条件满足.",
                             unit, chl, static_cast<long long>(m_nMaxVol) - vi, static_cast<int>(step->nDeltaV));
                return true;
            }
        }
    } else if (type == ZorStep::stDischargeCurrent || type == ZorStep::stCP_DChg || type == ZorStep::stCR_DChg) {
        if (step->IsCutoffVoltageOn() && double(v) * 10000.0 <= double(step->GetCutoffVoltage())) {
            log.WriteLog(LOG_HIT, "CChannel::TestStepCondition(%u,%u) %s Times=%ds 工步电压低于指定电压.", unit, chl, name,
                         static_cast<int>(t));
            return true;
        }
    } else if (type == ZorStep::stChargeVoltage || type == ZorStep::CC_CV_CHG) {
        const double scaled = double(i) * double(m_nCurMultiplier);
        if (step->IsCutoffCurrentOn() && scaled <= double(step->GetCutoffCurrent())) {
            log.WriteLog(LOG_HIT, "CChannel::TestStepCondition(%u,%u) %s Times=%ds,Cur=%d <= StepCur=%d  工步电流低于指定电流.",
                         unit, chl, name, static_cast<int>(t), ClampCast<i32>(scaled),
                         static_cast<int>(step->GetCutoffCurrent()));
            return true;
        }
    }
    if (step->bCapacityOn) {
        const i64 c = m_nCapacity / 3600;
        // The limit times the multiplier in 64 bits: a large limit must not wrap small.
        const u64 limit = u64(m_nCurMultiplier) * u64(step->nCapacity);
        if (static_cast<u64>(c) >= limit) {
            log.WriteLog(LOG_HIT, "CChannel::TestStepCondition(%u,%u) %s Times=%ds CurCap=%lld >= %llu 容量限制到达.", unit,
                         chl, CapacityLineName(type), static_cast<int>(t), static_cast<long long>(c),
                         static_cast<unsigned long long>(limit));
            return true;
        }
    }
    return false;
}

bool CChannel::TestRecordCondition()
{
    const i32 vi = GetIntVoltage();
    const i32 ii = GetIntCurrent();
    if (m_bAccessDbMode) {
        TrackCap36(vi);
        TrackCap34(vi);
    }
    if (!m_pRecord) return false;
    const u32 t = static_cast<u32>(m_tStepAccum + m_tStepElapsed);
    const i64 period = m_pRecord->nTime;
    // After a gap (a failed sample, a resume, a restart) the step clock
    // starts again at m_tStepAccum, and the next time record falls on the
    // next grid point of whole intervals in step time, so the records of the
    // step keep the times they had. Samples need not land on a grid point:
    // the first one at or past it takes the record.
    const bool onGrid = m_bTimeGap && m_pRecord->bTimeOn && period > 0;
    const i64 behind = onGrid ? static_cast<i64>(m_tStepAccum % static_cast<u64>(period)) : 0;
    if (m_pRecord->bTimeOn) {
        const i64 d = static_cast<i64>(m_tStepElapsed - m_tLastRecord);
        if (d >= period - behind) {
            m_nRecVol = vi;
            m_nRecCur = ii;
            // After a gap the interval counts on from the latest grid point.
            const u64 pastGrid = onGrid ? (m_tStepAccum + m_tStepElapsed) % static_cast<u64>(period) : 0;
            m_tLastRecord = m_tStepElapsed - pastGrid;
            m_bTimeGap = 0;
            return m_nLastRecStepTime < static_cast<i64>(t);
        }
    }
    bool changed = false;
    if (m_pRecord->bVolOn && Distance(vi, m_nRecVol) >= m_pRecord->nVol) {
        m_nRecVol = vi;
        changed = true;
    } else if (m_pRecord->bCurOn && Distance(ii, m_nRecCur) >= m_pRecord->nCur) {
        m_nRecCur = ii;
        changed = true;
    }
    // Off the grid the gap lasts until the next grid point's record; else
    // this record ends it.
    if (changed && behind == 0) m_bTimeGap = 0;
    return changed;
}

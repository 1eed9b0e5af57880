// The channel's part of its unit's status files: the record a save writes and
// what a restart of the program puts back from it.
#include <cstring>

#include "Channel.h"
#include "ChannelFiles.h"
#include "records/ChlStatus.h"

void CChannel::SetCycleStack(u32 cycleCount, const u32 pairs[20])
{
    HALVIK::CLockGuard guard(m_lock);
    m_nCycleCount = cycleCount;
    m_vCycleStack.clear();
    for (size_t i = 0; i < 10; ++i)
        if (pairs[2 * i] != 0) m_vCycleStack.emplace_back(pairs[2 * i], pairs[2 * i + 1]);
}

bool CChannel::TryFillStatus(st_ChlStatus& record) const
{
    if (!m_lock.TryLock()) return false;
    HALVIK::CLockGuard guard(m_lock, std::adopt_lock);
    // The index and step of records a read step still holds would be ahead
    // of the data file: a kill before they are written would skip them.
    if (!m_pFiles->held.empty()) return false;
    record = StatusRecord();
    return true;
}

st_ChlStatus CChannel::GetStatus() const
{
    HALVIK::CLockGuard guard(m_lock);
    return StatusRecord();
}

st_ChlStatus CChannel::StatusRecord() const
{
    st_ChlStatus record;
    record.nUnit = m_nUnit;
    record.nChl = m_nChl;
    record.bStartRequest = m_bStartRequest;
    record.bFinished = m_bFinished;
    record.bProtectStop = m_bProtectStop;
    record.bUserStop = m_bUserStop;
    record.bRunning = m_bRunning;
    record.bNeedResume = m_bNeedResume;
    record.bTimeGap = m_bTimeGap;
    record.nWorkingStepID = m_nWorkingStepID;
    // The step clock is folded into one step time.
    record.nStepTime = static_cast<u32>(m_tStepAccum + m_tStepElapsed);
    record.nRecordIndex = m_nRecordIndex;
    record.nCapacity = m_nCapacity;
    GetCycleStack(&record.nCycleCount, record.nCycleStack);
    record.nStopTime = m_tStopTime;
    record.nEnergy = m_nEnergy;
    record.nTestTime = static_cast<u32>(m_tTestTime);
    record.nStepCount = m_nStepCount;
    record.nBest36 = m_nBest36;
    record.nTime36 = m_nTime36;
    record.nCap36 = m_nCap36;
    record.nBest34 = m_nBest34;
    record.nTime34 = m_nTime34;
    record.nCap34 = m_nCap34;
    record.nTestStart = m_tTestStart;
    return record;
}

void CChannel::RestoreStatus(const st_ChlStatus& record)
{
    HALVIK::CLockGuard guard(m_lock);
    m_bStartRequest = record.bStartRequest;
    m_bFinished = record.bFinished;
    m_bProtectStop = record.bProtectStop;
    m_bUserStop = record.bUserStop;
    m_bRunning = record.bRunning;
    m_bNeedResume = record.bNeedResume;
    m_bTimeGap = record.bTimeGap;
    m_nWorkingStepID = record.nWorkingStepID;
    // The saved step time becomes the time accumulated before; the step clock
    // starts again at 0.
    m_tStepAccum = static_cast<u32>(record.nStepTime);
    m_tStepElapsed = 0;
    m_tStepStart = Now();
    m_tLastRecord = 0;
    m_tLastIntegrate = 0;
    m_nLastRecStepTime = 0;
    m_nRecordIndex = record.nRecordIndex;
    m_nCapacity = record.nCapacity;
    SetCycleStack(record.nCycleCount, record.nCycleStack);
    m_tStopTime = record.nStopTime;
    m_nEnergy = record.nEnergy;
    m_tTestTime = record.nTestTime;
    m_nStepCount = record.nStepCount;
    m_nBest36 = record.nBest36;
    m_nTime36 = record.nTime36;
    m_nCap36 = record.nCap36;
    m_nBest34 = record.nBest34;
    m_nTime34 = record.nTime34;
    m_nCap34 = record.nCap34;
    m_tTestStart = record.nTestStart;
}

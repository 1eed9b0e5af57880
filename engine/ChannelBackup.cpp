/*
 * Backup settings live in the channel's start record, which the path lookup reads and the settings
 * change overwrites, both under the channel lock. A change also goes to the step file through the
 * recorder. The copy itself is left to the recorder.
 */
#include "Channel.h"

#include <cstring>

#include "BackupNames.h"
#include "IChannelRecorder.h"
#include "records/LogFile.h"

std::string CChannel::GetBakSetPath() const
{
    // A program change replaces the start record under the lock.
    HALVIK::CLockGuard guard(m_lock);
    // An empty path without a log line means no start record, or both backup triggers off.
    if (!m_pStart || (!m_pStart->bBakTimer && !m_pStart->bBakAtFinish)) return {};
    const std::string path = CBackupNames::TargetPath(*m_pStart, m_strVqaFileName, m_nUnit + 1, m_nChl + 1);
    if (path.empty())
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::GetBakSetPath(Unit=%u,ChlID=%u): Dst File is Empty!",
                                      m_nUnit + 1, m_nChl + 1);
    return path;
}

void CChannel::SetBakSetting(const st_Start& settings)
{
    HALVIK::CLockGuard guard(m_lock);
    if (!m_pStart) return;
    // Only backup fields are replaced; the rest of the running program stays.
    std::memcpy(m_pStart->wszBakDir, settings.wszBakDir, sizeof(m_pStart->wszBakDir));
    std::memcpy(m_pStart->wszBakFileName, settings.wszBakFileName, sizeof(m_pStart->wszBakFileName));
    m_pStart->bBakDefaultName = settings.bBakDefaultName;
    m_pStart->bBakTimer = settings.bBakTimer;
    m_pStart->nBakInterval = settings.nBakInterval;
    m_pStart->bBakAtFinish = settings.bBakAtFinish;
    m_pStart->bBakAddTime = settings.bBakAddTime;
    // If this write fails, the new settings still hold in memory.
    if (m_pRecorder && !m_pRecorder->WriteStepFile(*this, true))
        CLogFile::Instance().WriteLog(LOG_ERROR, "CChannel::SetBakSetting UnitID=%u,ChlID=%u WriteStepFile Error!",
                                      m_nUnit + 1, m_nChl + 1);
}

bool CChannel::CopyChlBakFile(const std::string& source)
{
    // True here means nothing was due, not that a copy exists.
    if (!m_bEnableBakFile) return true;
    return m_pRecorder && m_pRecorder->CopyChlBakFile(*this, source);
}

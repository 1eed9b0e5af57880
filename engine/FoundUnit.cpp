#include "FoundUnit.h"

#include "UnitProtocol.h"
#include "records/LogFile.h"

std::atomic<int> CFoundUnit::s_nDetailCalls{0};

CFoundUnit::CFoundUnit(int lineNumber, const st_UnitQueryInfo& info) : m_byComNo(u8(lineNumber)), m_Info(info) {}

bool CFoundUnit::CanGetDetailVersion()
{
    if (FirmwareVersion() < CUnitProtocol::kFwDetailVersion || m_nDetailRetries < 1) return false;
    // Every twelfth call of any unit spends one retry of the unit it is made
    // for, whether or not its text already arrived.
    int before = s_nDetailCalls.load();
    while (!s_nDetailCalls.compare_exchange_weak(before, before > 10 ? 0 : before + 1)) {
    }
    if (before > 10) DecGetXwjVerCount();
    return m_bDetailPending && m_nDetailRetries > 0;
}

// The log lines name the unit control, whose operations these are to the
// line; this base only keeps what they need.
void CFoundUnit::SetXwjDetailVersion(const st_UnitDetailVersion& version)
{
    m_strDetailVersion = version.szText;
    m_bDetailPending = 0;
    CLogFile::Instance().WriteLog(LOG_HIT, "CUnitCtrl::SetXwjDetailVersion Device(%d-%d Ver:%02X,%s)!", m_byComNo,
                                  m_Info.byAddress, m_Info.byVersion, m_strDetailVersion.c_str());
}

int CFoundUnit::DecGetXwjVerCount()
{
    const int left = --m_nDetailRetries;
    CLogFile::Instance().WriteLog(LOG_HIT, "CUnitCtrl::DecGetXwjVerCount Device(%d-%d Ver:%02X,Count=%d)!", m_byComNo,
                                  m_Info.byAddress, m_Info.byVersion, left);
    return left;
}

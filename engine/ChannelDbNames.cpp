// The database names of a channel's test, which the unit keeps in its XML
// configuration. The window's thread sets and reads them while the line runs.
#include "Channel.h"

void CChannel::SetDbPath(const std::wstring& path)
{
    HALVIK::CLockGuard guard(m_lock);
    m_wstrDbPath = path;
}

std::wstring CChannel::GetDbPath() const
{
    HALVIK::CLockGuard guard(m_lock);
    return m_wstrDbPath;
}

void CChannel::SetDbTable(const std::string& table)
{
    HALVIK::CLockGuard guard(m_lock);
    m_strDbTable = table;
}

std::string CChannel::GetDbTable() const
{
    HALVIK::CLockGuard guard(m_lock);
    return m_strDbTable;
}

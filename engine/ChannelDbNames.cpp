// The database names of a channel's test, which the unit keeps in its XML
// configuration. The window's thread sets and reads them while the line runs;
// the names have a lock of their own (a leaf, taken after the channel's), so a
// reader never waits for the channel's work.
#include "Channel.h"

void CChannel::SetDbPath(const std::wstring& path)
{
    HALVIK::CLockGuard guard(m_lock);
    HALVIK::CLockGuard names(m_dbNameLock);
    m_wstrDbPath = path;
}

std::wstring CChannel::GetDbPath() const
{
    HALVIK::CLockGuard names(m_dbNameLock);
    return m_wstrDbPath;
}

void CChannel::SetDbTable(const std::string& table)
{
    HALVIK::CLockGuard guard(m_lock);
    HALVIK::CLockGuard names(m_dbNameLock);
    m_strDbTable = table;
}

std::string CChannel::GetDbTable() const
{
    HALVIK::CLockGuard names(m_dbNameLock);
    return m_strDbTable;
}

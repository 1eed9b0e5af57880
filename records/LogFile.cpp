#include "LogFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>

#include "Clock.h"
#include "GbkText.h"

CLogFile& CLogFile::Instance()
{
    static CLogFile instance;
    return instance;
}

bool CLogFile::CreateLogDir(const std::string& folder)
{
    if (::mkdir(folder.c_str(), 0755) == 0) return true;
    struct stat st {};
    return errno == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

const char* CLogFile::LevelText(int level)
{
    switch (level) {
    case LOG_HIT: return "HIT";
    case LOG_WARN: return "WARN";
    case LOG_ERROR: return "ERROR";
    case LOG_HIGH: return "HIGH";
    default: return "UNKNOW";
    }
}

void CLogFile::Init(const std::string& prefix)
{
    {
        HALVIK::CLockGuard guard(m_lock);
        m_strPrefix = prefix;
        m_strFileName.clear(); // a new start opens the day's file again
    }
    if (!prefix.empty()) OpenForToday(prefix);
}

void CLogFile::OpenForToday(const std::string& prefix)
{
    if (prefix.empty()) return;
    const std::tm now = Clock::LocalNow();
    char name[512];
    std::snprintf(name, sizeof(name), "%s%04d%02d%02d%s", prefix.c_str(), now.tm_year + 1900, now.tm_mon + 1,
                  now.tm_mday, ".log");

    HALVIK::CLockGuard guard(m_lock);
    if (m_strFileName == name) return;
    m_strFileName = name;
    m_pFile = std::make_unique<CFileData>();
    // A failed open keeps its error and a closed handle: lines are dropped
    // until the date changes. Appending: a tool working on the same
    // application folder writes the same day's file, and neither may
    // overwrite the other's lines.
    m_pFile->OpenAppending(m_strFileName);
}

void CLogFile::WriteLog(int level, const char* format, ...)
{
    std::string prefix;
    {
        HALVIK::CLockGuard guard(m_lock);
        prefix = m_strPrefix;
    }
    OpenForToday(prefix);

    std::string syncFolder;
    va_list args;
    va_start(args, format);
    const bool askSync = WriteLine(level, format, args, &syncFolder);
    va_end(args);
    if (!askSync) return;
    std::lock_guard<std::mutex> request(m_requestLock);
    // Ended meanwhile: the next timed sync is the logging thread's own again.
    if (m_fnSyncRequest) m_fnSyncRequest(syncFolder);
}

bool CLogFile::WriteLine(int level, const char* format, va_list args, std::string* syncFolder)
{
    HALVIK::CLockGuard guard(m_lock);
    if (!m_pFile || !m_pFile->IsOpen()) return false;

    const std::tm now = Clock::LocalNow();
    char line[64 + kMaxMessage + 2];
    int header = std::snprintf(line, 64, "[%04d-%02d-%02d %02d:%02d:%02d LEVEL=%s] ", now.tm_year + 1900,
                               now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec, LevelText(level));
    if (header < 0) header = 0;

    const int wanted = std::vsnprintf(line + header, kMaxMessage + 1, format, args);
    size_t message = wanted < 0 ? 0 : static_cast<size_t>(wanted);
    // A long message is cut to the limit on a character boundary, not lost.
    if (message > kMaxMessage) message = GbkText::CutUtf8(std::string_view(line + header, kMaxMessage), kMaxMessage).size();
    size_t length = static_cast<size_t>(header) + message;
    line[length++] = '\r';
    line[length++] = '\n';

    // One write per line, so a crash never leaves half a header behind.
    m_pFile->Write(line, static_cast<u32>(length));
    const auto syncTime = Clock::Now();
    if (level != LOG_ERROR && syncTime - m_tLastSync < std::chrono::seconds(1) && syncTime >= m_tLastSync) return false;
    m_tLastSync = syncTime;
    if (level != LOG_ERROR && m_bSyncRequested) {
        const size_t slash = m_strFileName.find_last_of('/');
        *syncFolder = slash == std::string::npos ? std::string(".") : m_strFileName.substr(0, slash);
        return true;
    }
    ++m_nSyncs;
    m_pFile->Flush();
    return false;
}

void CLogFile::SetSyncRequest(const void* owner, std::function<void(const std::string& folder)> request)
{
    std::lock_guard<std::mutex> guard(m_requestLock);
    if (!request && owner != m_pRequestOwner) return;
    m_pRequestOwner = request ? owner : nullptr;
    m_fnSyncRequest = std::move(request);
    HALVIK::CLockGuard log(m_lock);
    m_bSyncRequested = static_cast<bool>(m_fnSyncRequest);
}

u64 CLogFile::SyncCount()
{
    HALVIK::CLockGuard guard(m_lock);
    return m_nSyncs;
}

void CLogFile::Close()
{
    HALVIK::CLockGuard guard(m_lock);
    m_pFile.reset();
}

std::string CLogFile::CurrentFileName()
{
    HALVIK::CLockGuard guard(m_lock);
    return m_strFileName;
}

#pragma once
#include <chrono>
#include <memory>
#include <string>

#include "CriticalSection.h"
#include "FileData.h"

// Log levels of CLogFile::WriteLog.
enum LogLevel : int { LOG_HIT = 0, LOG_WARN = 1, LOG_ERROR = 2, LOG_HIGH = 3 };

// The process-wide debug log: one file a day, "<prefix>YYYYMMDD.log", one
// line per message "[YYYY-MM-DD hh:mm:ss LEVEL=x] message\r\n", each line
// handed to the system whole before the next, so the log is complete up to
// its last line when the process dies. Lines are synced to disk only at an
// ERROR line or at most once a second: a line costs the logging thread (often
// a line's tick) no disk wait. Any thread may log while it holds its own
// locks: this lock is the innermost of the station.
class CLogFile {
public:
    static CLogFile& Instance();

    // Creates the log folder; true when it exists afterwards.
    static bool CreateLogDir(const std::string& folder);

    // Sets the path prefix (application folder + "/Log/RQ_VOK_") and opens
    // today's file. Lines written before are dropped.
    void Init(const std::string& prefix);
    void WriteLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Closes the file; later lines of the same day are not written.
    void Close();
    // Opens the file of the current local date when it is not the open one.
    void OpenForToday(const std::string& prefix);

    std::string CurrentFileName();
    static const char* LevelText(int level);

    // The longest message written; a longer one is cut to it.
    static constexpr size_t kMaxMessage = 4095;
    // Syncs of the file to disk so far (for tests).
    u64 SyncCount();

private:
    CLogFile() = default;

    std::string m_strFileName;
    std::string m_strPrefix;
    std::unique_ptr<CFileData> m_pFile;
    std::chrono::system_clock::time_point m_tLastSync{};
    u64 m_nSyncs = 0;
    HALVIK::CCriticalSection m_lock;
};

#pragma once
#include <chrono>
#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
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
// a line's tick) no disk wait. While a sync request is set, the timed sync is
// asked of it instead, off the logging thread. Any thread may log while it
// holds its own locks: this lock is the innermost of the station.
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
    // Syncs of the file to disk the logging threads did so far (for tests).
    u64 SyncCount();

    // From now on the timed sync of the lines is asked of `request`, given
    // the log's folder, which flushes that folder's file system to disk on
    // a thread of its own: a line's read step or tick that logs never waits
    // for the disk. An ERROR line is still synced by the thread that writes
    // it. `owner` names the setter; null `request` ends it, only for the same
    // owner. The request may take locks of its own, never the log's.
    void SetSyncRequest(const void* owner, std::function<void(const std::string& folder)> request);

private:
    CLogFile() = default;
    // Writes the line; true when its timed sync is to be asked of the
    // request, for the file's folder.
    bool WriteLine(int level, const char* format, va_list args, std::string* syncFolder);

    std::string m_strFileName;
    std::string m_strPrefix;
    std::unique_ptr<CFileData> m_pFile;
    std::chrono::system_clock::time_point m_tLastSync{};
    u64 m_nSyncs = 0;
    HALVIK::CCriticalSection m_lock;
    // Taken around every call of the request, after the log's lock is let
    // go, so that no call runs on once the request was ended.
    std::mutex m_requestLock;
    bool m_bSyncRequested = false; // under the log's lock
    const void* m_pRequestOwner = nullptr;
    std::function<void(const std::string& folder)> m_fnSyncRequest;
};

#pragma once
// Fixture members that put the station's process-wide services in a test's
// hands for the test's lifetime: declare them after the TempDir and the
// clock they use.
#include <optional>
#include <string>

#include "records/AppPaths.h"
#include "records/Clock.h"
#include "records/LogFile.h"

// Installs a clock as the station's clock.
class ScopedClock {
public:
    explicit ScopedClock(const IClock& clock) { Clock::Install(&clock); }
    ~ScopedClock() { Clock::Install(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

// Sends the debug log to <folder>/Log/RQ_VOK_YYYYMMDD.log.
class ScopedDebugLog {
public:
    explicit ScopedDebugLog(const std::string& folder) : m_prefix(folder + "/Log/RQ_VOK_")
    {
        CLogFile::CreateLogDir(folder + "/Log");
        CLogFile::Instance().Init(m_prefix);
    }
    ~ScopedDebugLog()
    {
        CLogFile::Instance().Close();
        CLogFile::Instance().Init("");
    }
    ScopedDebugLog(const ScopedDebugLog&) = delete;
    ScopedDebugLog& operator=(const ScopedDebugLog&) = delete;

    // The text of the day's file, date as YYYYMMDD.
    std::string Text(const std::string& date) const;

private:
    std::string m_prefix;
};

// Moves the application folder; the one before comes back at the end.
class ScopedAppFolder {
public:
    explicit ScopedAppFolder(const std::string& folder) : m_saved(AppPaths::AppFolder())
    {
        AppPaths::SetAppFolder(folder);
    }
    ~ScopedAppFolder() { AppPaths::SetAppFolder(m_saved); }
    ScopedAppFolder(const ScopedAppFolder&) = delete;
    ScopedAppFolder& operator=(const ScopedAppFolder&) = delete;

private:
    std::string m_saved;
};

// Runs the process in another working folder, as a station started from
// elsewhere; the one before comes back at the end.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& folder);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::string m_saved;
};

// Runs the process in another time zone; the one before comes back at the
// end. Without the zone's rules on the system the C library quietly takes
// UTC instead: Installed() tells.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

    bool Installed() const { return m_bInstalled; }

private:
    std::optional<std::string> m_saved;
    bool m_bInstalled = false;
};

/*
 * Changes the working folder and the time zone of the whole process and puts them back in the
 * destructors, and reads the debug log's file of a day.
 */
#include "ScopedTestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "TempDir.h"

std::string ScopedDebugLog::Text(const std::string& date) const { return ReadWholeFile(m_prefix + date + ".log"); }

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& folder)
{
    char saved[PATH_MAX];
    if (::getcwd(saved, sizeof(saved))) m_saved = saved;
    EXPECT_EQ(0, ::chdir(folder.c_str())) << folder;
}

ScopedWorkingFolder::~ScopedWorkingFolder()
{
    if (!m_saved.empty() && ::chdir(m_saved.c_str()) != 0) ADD_FAILURE() << "cannot return to " << m_saved;
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone)
{
    // Copied before setenv, which may overwrite the text getenv points to; left without a value
    // when TZ was unset, so that the destructor unsets it.
    if (const char* saved = std::getenv("TZ")) m_saved = saved;
    const char* folder = std::getenv("TZDIR");
    std::error_code ec;
    // The error code form gives false for a missing file instead of throwing.
    m_bInstalled = std::filesystem::is_regular_file(std::string(folder ? folder : "/usr/share/zoneinfo") + "/" + zone, ec);
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone()
{
    if (m_saved)
        ::setenv("TZ", m_saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

#include "ScopedTestEnvironment.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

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

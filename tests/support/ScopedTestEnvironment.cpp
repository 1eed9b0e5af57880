#include "ScopedTestEnvironment.h"

#include "TempDir.h"

std::string ScopedDebugLog::Text(const std::string& date) const { return ReadWholeFile(m_prefix + date + ".log"); }

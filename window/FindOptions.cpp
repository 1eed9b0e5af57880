/*
 * Gives a search its starting criteria: the constructor and later callers share Reset, which
 * leaves all tests switched off.
 */
#include "FindOptions.h"

#include <chrono>

FileTimeNs FileTimeNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

CFindOptions::CFindOptions() { Reset(); }

void CFindOptions::Reset()
{
    const std::string text = strFindText;
    strBaseFolder.clear();
    strFileMask = "*.*";
    strFindText = text;
    bSubfolders = false;
    nOptions = 0;
    nMinSize = nMaxSize = 0;
    // One clock reading serves all six bounds, so each range starts as a single instant.
    const FileTimeNs now = FileTimeNow();
    ftMinCreated = ftMaxCreated = now;
    ftMinModified = ftMaxModified = now;
    ftMinAccessed = ftMaxAccessed = now;
    nAttributes = 0;
}

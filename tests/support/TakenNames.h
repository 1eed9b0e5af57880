#pragma once
// For the tests of a copy or workbook whose names are all taken: its second
// name carries the local time of its save, which a test on the real clock
// cannot choose, so the test takes every such name of a stretch of time.
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "TempDir.h"

// Files holding "taken" under "<stem>_YYYYMMDD_hhmmss<ext>" in `folder` for
// each second from one before now to `seconds` after; names already there
// are left as they are.
inline void TakeTimeStampedNames(const std::filesystem::path& folder, const std::string& stem, const std::string& ext,
                                 int seconds)
{
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + seconds; ++t) {
        char stamp[32];
        std::tm tm{};
        localtime_r(&t, &tm);
        std::strftime(stamp, sizeof(stamp), "_%Y%m%d_%H%M%S", &tm);
        const std::filesystem::path name = folder / (stem + stamp + ext);
        if (!std::filesystem::exists(name)) WriteWholeFile(name, "taken");
    }
}

// Each file of a folder (its path) with its bytes: equal before and after
// when nothing was written or replaced.
inline std::map<std::string, std::string> FolderContents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().string()] = ReadWholeFile(entry.path());
    return files;
}

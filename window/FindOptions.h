#pragma once
#include <string>

#include "records/Types.h"

// File times as the finder compares them: nanoseconds since 1970, UTC.
using FileTimeNs = i64;

// The current time as a file time.
FileTimeNs FileTimeNow();

// The criteria of one search of CFileFinder (copied for every subfolder of a
// recursive search).
struct CFindOptions {
    // Criteria bits of nOptions.
    static constexpr u32 kSize = 0x01;
    static constexpr u32 kModified = 0x02;
    static constexpr u32 kCreated = 0x04;
    static constexpr u32 kAccessed = 0x08;
    static constexpr u32 kAttributes = 0x10;
    // Text inside a file: rejects every entry (the station never asks for it).
    static constexpr u32 kText = 0x20;

    // Attribute bits of an entry and of nAttributes.
    static constexpr u32 kAttrFolder = 0x10;
    static constexpr u32 kAttrFile = 0x20;

    CFindOptions();
    // Back to the defaults; strFindText keeps its text.
    void Reset();

    std::string strBaseFolder;
    // Wildcards * and ?, matched without regard to case; "*.*" and an empty
    // mask match every name.
    std::string strFileMask = "*.*";
    std::string strFindText;
    bool bSubfolders = false;
    u32 nOptions = 0;
    // Size range in bytes, both ends included.
    u64 nMinSize = 0;
    u64 nMaxSize = 0;
    // Time ranges, both ends included.
    FileTimeNs ftMinCreated = 0;
    FileTimeNs ftMaxCreated = 0;
    FileTimeNs ftMinModified = 0;
    FileTimeNs ftMaxModified = 0;
    FileTimeNs ftMinAccessed = 0;
    FileTimeNs ftMaxAccessed = 0;
    u32 nAttributes = 0;
};

#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "Types.h"

// A small file (a step, name or configuration file) as it was before an
// operation that may have to be undone: its bytes, or that there was none.
// Put back, the bytes are written again (atomically), or the file is removed
// together with the folders that were missing for it and are empty again.
class CKeptFile {
public:
    // Reads the file now. A file that cannot be read, or that is longer than
    // `maxSize`, is not kept: PutBack then changes nothing.
    CKeptFile(std::string path, std::size_t maxSize);
    // The same for a file that several threads write, each under one lock
    // that the caller holds here: `writes` counts the writes made so far, so
    // a put-back can tell whether only its own operation wrote since.
    CKeptFile(std::string path, std::size_t maxSize, u64 writes);

    const std::string& GetPath() const { return m_strPath; }
    bool IsKept() const { return m_state != EState::NotKept; }
    // The bytes it held; empty when there was no file.
    const std::string& GetBytes() const { return m_strBytes; }
    u64 GetWrites() const { return m_nWrites; }
    // True when the file is as it was; false when it was not kept or could
    // not be put back.
    bool PutBack() const;

private:
    enum class EState { NotKept, Absent, Present };

    std::string m_strPath;
    std::size_t m_nMaxSize;
    EState m_state = EState::NotKept;
    std::string m_strBytes;
    u64 m_nWrites = 0;
    // Without the file: the folders above it that did not exist, deepest
    // first.
    std::vector<std::string> m_vMissingFolders;
};

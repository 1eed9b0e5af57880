#pragma once
#include <cstddef>
#include <string>
#include <vector>

// A small file (a step, name or configuration file) as it was before an
// operation that may have to be undone: its bytes, or that there was none.
// Put back, the bytes are written again (atomically), or the file is removed
// together with the folders that were missing for it and are empty again.
class CKeptFile {
public:
    // Reads the file now. A file that cannot be read, or that is longer than
    // `maxSize`, is not kept: PutBack then changes nothing.
    CKeptFile(std::string path, std::size_t maxSize);

    const std::string& GetPath() const { return m_strPath; }
    // True when the file is as it was; false when it was not kept or could
    // not be put back.
    bool PutBack() const;

private:
    enum class EState { NotKept, Absent, Present };

    std::string m_strPath;
    std::size_t m_nMaxSize;
    EState m_state = EState::NotKept;
    std::string m_strBytes;
    // Without the file: the folders above it that did not exist, deepest
    // first.
    std::vector<std::string> m_vMissingFolders;
};

/*
 * Takes a snapshot of one file in the constructor and can restore it later. The outcome of the
 * read sets one of three states, and PutBack acts on that state: Present writes the stored bytes
 * back, Absent deletes the file and then the folders noted as missing, NotKept touches nothing.
 */
#include "KeptFile.h"

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "AtomicFile.h"
#include "FileBytes.h"
#include "LogFile.h"

CKeptFile::CKeptFile(std::string path, std::size_t maxSize) : m_strPath(std::move(path)), m_nMaxSize(maxSize)
{
    int error = 0;
    if (ReadFileBytes(m_strPath, m_nMaxSize, m_strBytes, &error, true)) {
        m_state = EState::Present;
        return;
    }
    m_strBytes.clear();
    // Only ENOENT shows that there was no file. After another error the state stays NotKept, so
    // PutBack cannot delete a file that was merely unreadable.
    if (error != ENOENT) return;
    m_state = EState::Absent;
    struct stat info {};
    // For /a/b/c/f where only /a exists, this stores /a/b/c and then /a/b, the order in which
    // rmdir can remove them.
    for (auto folder = std::filesystem::path(m_strPath).parent_path();
         !folder.empty() && folder != folder.root_path() && ::lstat(folder.c_str(), &info) != 0;
         folder = folder.parent_path())
        m_vMissingFolders.push_back(folder.string());
}

CKeptFile::CKeptFile(std::string path, std::size_t maxSize, u64 writes) : CKeptFile(std::move(path), maxSize)
{
    m_nWrites = writes;
}

bool CKeptFile::PutBack() const
{
    if (m_state == EState::NotKept) return false;
    if (m_state == EState::Absent) {
        // A file that is already gone counts as removed.
        if (::unlink(m_strPath.c_str()) != 0 && errno != ENOENT) {
            CLogFile::Instance().WriteLog(LOG_ERROR, "CKeptFile::PutBack %s unlink ErrorCode=%d ", m_strPath.c_str(),
                                          errno);
            return false;
        }
        // A folder that another file came into since stays.
        for (const std::string& folder : m_vMissingFolders)
            if (::rmdir(folder.c_str()) != 0) break;
        return true;
    }
    // A file that holds its bytes again is not written.
    std::string now;
    if (ReadFileBytes(m_strPath, m_nMaxSize, now, nullptr, true) && now == m_strBytes) return true;
    int error = 0;
    if (WriteFileAtomically(m_strPath, m_strBytes.data(), m_strBytes.size(), &error)) return true;
    CLogFile::Instance().WriteLog(LOG_ERROR, "CKeptFile::PutBack %s ErrorCode=%d ", m_strPath.c_str(), error);
    return false;
}

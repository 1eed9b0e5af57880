/*
 * Keeps a file usable while its descriptor comes and goes. Opening records the path, device and
 * inode; parking adds the position and gives the descriptor back to the budget. Operations that
 * need the file go through Ready first, which reopens a parked file and accepts it only if the
 * identity still matches. The budget is told of each descriptor gained or given up, so the two
 * calls must stay paired.
 */
#include "FileData.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LogFile.h"
#include "OpenFileBudget.h"

int OpenNoFollow(const char* path, int flags, unsigned mode)
{
    const int fd = ::open(path, flags | O_NOFOLLOW, static_cast<mode_t>(mode));
    // Only these two errors can mean a link: ELOOP comes from O_NOFOLLOW, EEXIST from O_CREAT with
    // O_EXCL. Others return with errno untouched.
    if (fd >= 0 || (errno != ELOOP && errno != EEXIST)) return fd;
    // The lstat and the logging below may overwrite errno, which callers read after a failure.
    const int error = errno;
    struct stat st {};
    if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        CLogFile::Instance().WriteLog(LOG_ERROR, "CFileData::Open %s is a symbolic link, not opened!", path);
    errno = error;
    return -1;
}

bool RenameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    // These errors say that the kernel or file system lacks the no-replace rename. Any other, such
    // as EEXIST, is the final answer and must not reach the fallback.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from, to) != 0) return false;
    ::unlink(from);
    return true;
}

CFileData::~CFileData() { Close(); }

bool CFileData::Open(const char* name, u32 disposition)
{
    // A parked file counts as open too, so it needs Close before the object can take another.
    if (IsOpen()) {
        m_dwLastError = EBUSY;
        return false;
    }
    int flags = O_RDWR | O_CLOEXEC;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default:
        m_dwLastError = EINVAL;
        return false;
    }
    return OpenWithFlags(name, flags);
}

bool CFileData::OpenAppending(const std::string& name)
{
    if (IsOpen()) {
        m_dwLastError = EBUSY;
        return false;
    }
    return OpenWithFlags(name.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_APPEND);
}

bool CFileData::OpenWithFlags(const char* name, int flags)
{
    m_hFile = OpenNoFollow(name, flags);
    if (m_hFile == kClosed) {
        m_dwLastError = static_cast<u32>(errno);
        return false;
    }
    COpenFileBudget::Opened();
    // Creation and truncation flags are left out on purpose: a reopen with O_TRUNC would empty the
    // file, and one with O_EXCL would refuse it.
    m_nExtraFlags = flags & O_APPEND;
    struct stat st {};
    if (::fstat(m_hFile, &st) == 0) {
        m_strPath = name;
        m_nDevice = st.st_dev;
        m_nInode = st.st_ino;
    }
    return true;
}

void CFileData::Close()
{
    // Park has already given back the descriptor of a parked file, so the budget is told only when
    // one is really closed here.
    if (m_hFile != kClosed) {
        ::close(m_hFile);
        m_hFile = kClosed;
        COpenFileBudget::Closed();
    }
    m_bParked = false;
    m_strPath.clear();
}

void CFileData::Park()
{
    // A file whose identity was not read cannot be found again.
    if (m_hFile == kClosed || m_strPath.empty()) return;
    const off_t at = ::lseek(m_hFile, 0, SEEK_CUR);
    // Without a position there is nothing to return to, so the file stays open instead of being
    // parked.
    if (at == static_cast<off_t>(-1)) return;
    m_nParkedAt = static_cast<i64>(at);
    ::close(m_hFile);
    m_hFile = kClosed;
    COpenFileBudget::Closed();
    m_bParked = true;
}

// Reopens into a local descriptor and changes the object's state only after all checks pass, so a
// failed attempt leaves the file parked and can be repeated.
bool CFileData::Ready() const
{
    if (m_hFile != kClosed) return true;
    if (!m_bParked) {
        m_dwLastError = EBADF;
        return false;
    }
    const int fd = OpenNoFollow(m_strPath.c_str(), O_RDWR | O_CLOEXEC | m_nExtraFlags);
    if (fd < 0) {
        m_dwLastError = static_cast<u32>(errno);
        return false;
    }
    struct stat st {};
    // The identity is read from the opened descriptor, not from the path, so the name cannot
    // change hands between check and use.
    if (::fstat(fd, &st) != 0 || st.st_dev != m_nDevice || st.st_ino != m_nInode ||
        ::lseek(fd, static_cast<off_t>(m_nParkedAt), SEEK_SET) == static_cast<off_t>(-1)) {
        // Another file under the name: never write the test's records there.
        ::close(fd);
        m_dwLastError = ESTALE;
        CLogFile::Instance().WriteLog(LOG_ERROR, "CFileData::Reopen %s is no longer the file opened!",
                                      m_strPath.c_str());
        return false;
    }
    m_hFile = fd;
    m_bParked = false;
    COpenFileBudget::Opened();
    return true;
}

bool CFileData::ReplaceWith(int fd)
{
    struct stat st {};
    // dup2 closes the old file and reuses its number in one step, so the budget count stays the
    // same. The reopen comes first because a parked object has no number to reuse.
    const bool replaced = Ready() && ::fstat(fd, &st) == 0 && ::dup2(fd, m_hFile) >= 0;
    // If Ready failed, it has already stored its own error, such as ESTALE, which errno must not
    // replace.
    if (!replaced && m_hFile != kClosed) m_dwLastError = static_cast<u32>(errno);
    ::close(fd);
    if (!replaced) return false;
    m_nDevice = st.st_dev;
    m_nInode = st.st_ino;
    return true;
}

int CFileData::Handle() const { return Ready() ? m_hFile : kClosed; }

bool CFileData::Seek(i32 low, i32 high, u32 method)
{
    // Both halves pass through u32 so that a negative low half does not spread its sign into the
    // high one: low -1 with high 0 gives 4294967295, while -1 in both gives -1.
    const i64 distance = static_cast<i64>((static_cast<u64>(static_cast<u32>(high)) << 32) | static_cast<u32>(low));
    return Seek64(distance, method);
}

bool CFileData::Seek64(i64 distance, u32 method)
{
    int whence = SEEK_SET;
    if (method == FILE_CURRENT) whence = SEEK_CUR;
    else if (method == FILE_END) whence = SEEK_END;
    else if (method != FILE_BEGIN) return false;
    if (!Ready()) return false;
    return ::lseek(m_hFile, static_cast<off_t>(distance), whence) != static_cast<off_t>(-1);
}

i64 CFileData::Tell() const
{
    if (!Ready()) return -1;
    return static_cast<i64>(::lseek(m_hFile, 0, SEEK_CUR));
}

bool CFileData::Read(void* buffer, u32 length, u32* done)
{
    auto* out = static_cast<char*>(buffer);
    u32 total = 0;
    if (!Ready()) {
        if (done) *done = 0;
        return false;
    }
    // A single read may return less than asked before the end of the file, so the loop goes on
    // until the buffer is full or a read returns 0.
    while (total < length) {
        const ssize_t n = ::read(m_hFile, out + total, length - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_dwLastError = static_cast<u32>(errno);
            if (done) *done = total;
            return false;
        }
        if (n == 0) break;
        total += static_cast<u32>(n);
    }
    if (done) *done = total;
    return true;
}

bool CFileData::Write(const void* buffer, u32 length, u32* done)
{
    const auto* in = static_cast<const char*>(buffer);
    u32 total = 0;
    if (!Ready()) {
        if (done) *done = 0;
        return false;
    }
    while (total < length) {
        const ssize_t n = ::write(m_hFile, in + total, length - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            m_dwLastError = static_cast<u32>(errno);
            break;
        }
        // A write that takes nothing without an error would repeat forever, so it ends the loop
        // and is reported as a full disk.
        if (n == 0) {
            m_dwLastError = ENOSPC;
            break;
        }
        total += static_cast<u32>(n);
    }
    if (done) *done = total;
    return total == length;
}

bool CFileData::Flush()
{
    if (!Ready()) return false;
    // Waits until the system has passed the file's data to the storage device.
    if (::fsync(m_hFile) != 0) {
        m_dwLastError = static_cast<u32>(errno);
        return false;
    }
    return true;
}

u64 CFileData::GetLength()
{
    struct stat st {};
    if (!Ready()) return 0;
    if (::fstat(m_hFile, &st) != 0) {
        m_dwLastError = static_cast<u32>(errno);
        return 0;
    }
    return static_cast<u64>(st.st_size);
}

bool CFileData::SetEndOfFile()
{
    if (!Ready()) return false;
    const off_t at = ::lseek(m_hFile, 0, SEEK_CUR);
    if (at == static_cast<off_t>(-1)) return false;
    // At position 100, a file of 250 bytes keeps its first 100. A position past the end lengthens
    // the file with zero bytes instead.
    return ::ftruncate(m_hFile, at) == 0;
}

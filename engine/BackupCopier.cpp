#include "BackupCopier.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "records/ThreadSignalStack.h"

#include <algorithm>
#include <vector>

#include "records/FileData.h"
#include "records/LogFile.h"

CBackupCopier::~CBackupCopier()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void CBackupCopier::Queue(Job job)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(std::move(job));
        // The thread starts with the first copy: a station that never backs
        // up keeps no idle thread.
        if (!m_thread.joinable()) m_thread = std::thread(&CBackupCopier::Run, this);
    }
    m_wake.notify_one();
}

void CBackupCopier::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_bBusy; });
}

void CBackupCopier::Run()
{
    CThreadSignalStack::Ensure();
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStop || !m_jobs.empty(); });
        if (m_jobs.empty()) return; // stopping, and nothing left to copy
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_bBusy = true;
        lock.unlock();
        Execute(job);
        lock.lock();
        m_bBusy = false;
        if (m_jobs.empty()) m_idle.notify_all();
    }
}

void CBackupCopier::Execute(const Job& job)
{
    CLogFile& log = CLogFile::Instance();
    int error = 0;
    bool done = CopyFile(job.source, job.length, job.target, job.replace, &error);
    if (!done && !job.fallback.empty()) done = CopyFile(job.source, job.length, job.fallback, false, &error);
    if (done)
        log.WriteLog(LOG_HIT, "%s(Unit=%u,ChlID=%u): Bak is OK!", job.who.c_str(), job.unitNo, job.chlNo);
    else
        log.WriteLog(LOG_ERROR, "%s(Unit=%u,ChlID=%u): Bak is Error(%d)!", job.who.c_str(), job.unitNo, job.chlNo,
                     error);
}

namespace {

bool WriteAll(int fd, const u8* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

bool CBackupCopier::CopyFile(const std::string& source, u64 length, const std::string& target, bool replace,
                             int* error)
{
    auto fail = [error](int code) {
        if (error) *error = code;
        return false;
    };
    // The source is a file of a line's folders, and so is the target of a
    // backup copied again: neither is opened through a link.
    const int in = OpenNoFollow(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(errno);
    // A backup folder that is the data folder itself would rename the copy
    // over the live file, and the channel would go on writing into an
    // unlinked one.
    struct stat from {}, to {};
    if (::fstat(in, &from) == 0 && ::stat(target.c_str(), &to) == 0 && from.st_dev == to.st_dev &&
        from.st_ino == to.st_ino) {
        ::close(in);
        return fail(EEXIST);
    }
    const std::string writePath = replace ? target + ".part" : target;
    const int out = OpenNoFollow(writePath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL));
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return fail(code);
    }

    constexpr size_t kChunk = 1 << 20;
    std::vector<u8> buffer(kChunk);
    int code = 0;
    for (u64 offset = 0; offset < length;) {
        const size_t want = static_cast<size_t>(std::min<u64>(kChunk, length - offset));
        const ssize_t got = ::pread(in, buffer.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            code = errno;
            break;
        }
        if (got == 0) break; // the source ended early: copy what it holds
        if (!WriteAll(out, buffer.data(), static_cast<size_t>(got))) {
            code = errno;
            break;
        }
        offset += static_cast<u64>(got);
    }
    if (code == 0 && ::fsync(out) != 0) code = errno;
    if (::close(out) != 0 && code == 0) code = errno;
    ::close(in);
    if (code == 0 && replace && ::rename(writePath.c_str(), target.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(writePath.c_str());
        return fail(code);
    }
    return true;
}

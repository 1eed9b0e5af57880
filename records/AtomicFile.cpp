/*
 * Writes the bytes to a uniquely named temporary file beside the target and renames it over the
 * target only once the writing, flushing and closing have succeeded. The first error is kept in
 * one code, which decides between rename and cleanup.
 */
#include "AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Fail(int code, int* error)
{
    if (error) *error = code;
    return false;
}

} // namespace

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, int* error, bool flush)
{
    // The same folder keeps both names on one file system, as rename needs; mkostemp puts the real
    // name into this string.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Fail(errno, error);
    ::fchmod(fd, 0644);

    const auto* bytes = static_cast<const char*>(data);
    size_t done = 0;
    int code = 0;
    // write may take fewer bytes than asked, so the loop goes on from `done`; a zero return sets
    // no errno and is reported as ENOSPC.
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            code = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (code == 0 && flush && ::fsync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && ::rename(temp.c_str(), path.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temp.c_str());
        return Fail(code, error);
    }
    if (!flush) return true;
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

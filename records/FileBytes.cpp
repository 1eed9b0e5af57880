/*
 * Loads a file into a string in pieces of up to 8192 bytes, ending with either the complete
 * contents or an empty string and an error code.
 */
#include "FileBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "FileData.h"

bool ReadFileBytes(const std::string& path, std::size_t maxSize, std::string& bytes, int* error, bool refuseLinks)
{
    bytes.clear();
    const int flags = O_RDONLY | O_CLOEXEC;
    const int fd = refuseLinks ? OpenNoFollow(path.c_str(), flags) : ::open(path.c_str(), flags);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    int code = 0;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            code = errno;
            break;
        }
        if (n == 0) break;
        // Checked before appending, so the string never outgrows the limit: with maxSize 10000,
        // reads of 8192 and 1808 bytes pass, one more byte gives EFBIG.
        if (bytes.size() + static_cast<size_t>(n) > maxSize) {
            code = EFBIG;
            break;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (code != 0) {
        bytes.clear();
        if (error) *error = code;
        return false;
    }
    return true;
}

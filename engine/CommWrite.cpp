/*
 * Repeats write until the whole frame is handed over, polling for room when the descriptor would
 * block, and returns the count so far on error or timeout.
 */
#include "CommWrite.h"

#include <cerrno>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "records/LogFile.h"

namespace {

long MillisecondsSince(const timespec& start)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and the seconds make up for it: 1.9 s to 2.1 s gives
    // 1000 - 800 = 200.
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

} // namespace

u32 CCommWrite::WriteDataBlock(int fd, const u8* buffer, u32 length)
{
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    u32 written = 0;
    while (written < length) {
        ssize_t n = write(fd, buffer + written, length - written);
        if (n > 0) {
            written += u32(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            CLogFile::Instance().WriteLog(LOG_ERROR, "CCommWrite::WriteDataBlock,  ::WriteFile() Failed,GetLastError()=%d!",
                                          errno);
            break;
        }
        // The limit covers the whole call, not each wait: after 15 ms, poll gets at most 5.
        long left = kMaxWaitMs - MillisecondsSince(start);
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, int(left)) < 0 && errno != EINTR) break;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
    }
    return written;
}

/*
 * Formats each line in a stack buffer and passes it to the descriptor with write, without a stdio
 * stream that would need flushing.
 */
#include "CrashLineWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

void CCrashLineWriter::Line(const char* format, ...)
{
    char buffer[2048];
    // Room for the CR LF after at most 2045 characters of text.
    constexpr size_t kText = sizeof(buffer) - 3;
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, kText + 1, format, args);
    va_end(args);
    if (length < 0) return;
    // vsnprintf returns the untruncated length, hence the cap: 3000 characters go out as 2045 plus
    // CR LF.
    size_t size = static_cast<size_t>(length) < kText ? static_cast<size_t>(length) : kText;
    buffer[size++] = '\r';
    buffer[size++] = '\n';
    const char* data = buffer;
    while (size > 0) {
        const ssize_t written = write(m_fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        // Other errors drop the rest of the line.
        if (written <= 0) return;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

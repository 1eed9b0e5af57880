#pragma once
#include <cstdarg>
#include <cstddef>

// Writes formatted lines of a crash report straight to a file: each line is
// formatted into a buffer of 2048 bytes (longer text is cut) and written with
// its CR LF at once; nothing is kept across lines.
class CCrashLineWriter {
public:
    explicit CCrashLineWriter(int fd) : m_fd(fd) {}

    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Empty() { Line("%s", ""); }

private:
    int m_fd;
};

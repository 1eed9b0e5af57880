/*
 * Dumps a captured crash context as plain text to an open descriptor, using no heap and no stdio.
 * WriteRawCrashState builds one line at a time in a CRawLine on the stack: chained calls append
 * text and numbers, then WriteTo sends the line and empties the object for the next one.
 * CopyMemoryMap streams /proc/self/maps through a line object of its own. No failure is passed
 * back: a write that fails loses the rest of its line, and the dump goes on with the next.
 */
#include "CrashRawReport.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A line built without the heap or the C library's formatting.
class CRawLine {
public:
    CRawLine& Text(const char* text)
    {
        while (*text && m_nLength < sizeof(m_szText)) m_szText[m_nLength++] = *text++;
        return *this;
    }
    // Fills the places from the last one backwards, so the number is zero-padded and higher digits
    // that do not fit are dropped: Hex(0x1F, 4) gives 001F. `digits` may be 16 at most, since the
    // 17th byte ends the string.
    CRawLine& Hex(unsigned long long value, int digits)
    {
        char digitsText[17] = {};
        for (int i = digits - 1; i >= 0; --i) {
            digitsText[i] = "0123456789ABCDEF"[value & 0xF];
            value >>= 4;
        }
        return Text(digitsText);
    }
    CRawLine& Decimal(long long value)
    {
        char text[24] = {};
        int at = sizeof(text) - 1;
        const bool negative = value < 0;
        // Negated as unsigned, so that the lowest long long does not overflow. For -42 the loop
        // puts '2' at index 22 and '4' at 21, the sign goes to 20, and index 23 stays the
        // terminator.
        unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                                : static_cast<unsigned long long>(value);
        do {
            text[--at] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude && at > 1);
        if (negative) text[--at] = '-';
        return Text(text + at);
    }
    void WriteTo(int fd)
    {
        Text("\r\n");
        const char* data = m_szText;
        size_t size = m_nLength;
        while (size > 0) {
            const ssize_t written = write(fd, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) break;
            data += written;
            size -= static_cast<size_t>(written);
        }
        m_nLength = 0;
    }

private:
    char m_szText[512];
    size_t m_nLength = 0;
};

// /proc/self/maps, each line with CR LF.
void CopyMemoryMap(int fd)
{
    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    CRawLine line;
    char buffer[1024];
    for (;;) {
        const ssize_t got = read(maps, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        char piece[2] = {};
        for (ssize_t i = 0; i < got; ++i) {
            // A line of the map may span two reads; `line` keeps its first part until the newline
            // comes.
            if (buffer[i] == '\n') {
                line.WriteTo(fd);
                continue;
            }
            piece[0] = buffer[i];
            line.Text(piece);
        }
    }
    close(maps);
}

} // namespace

void WriteRawCrashState(int fd, const SCrashContext& crash)
{
    CRawLine line;
    // Ends a line that the stopped writer may have left half written.
    line.WriteTo(fd);
    line.Text("The report was cut short; the state the fault left follows.").WriteTo(fd);
    line.Text("Signal: ").Hex(static_cast<unsigned>(crash.nSignal), 8).Text("  Thread: ").Decimal(crash.nTid);
    line.Text(" \"").Text(crash.szThreadName).Text("\"").WriteTo(fd);
    if (crash.szException[0]) line.Text(crash.szException).WriteTo(fd);
#if defined(__x86_64__)
    static const struct {
        const char* name;
        int index;
    } kRegisters[] = {
        {"RAX:", REG_RAX}, {"RBX:", REG_RBX}, {"RCX:", REG_RCX}, {"RDX:", REG_RDX}, {"RSI:", REG_RSI},
        {"RDI:", REG_RDI}, {"RBP:", REG_RBP}, {"RSP:", REG_RSP}, {"R8:", REG_R8},   {"R9:", REG_R9},
        {"R10:", REG_R10}, {"R11:", REG_R11}, {"R12:", REG_R12}, {"R13:", REG_R13}, {"R14:", REG_R14},
        {"R15:", REG_R15}, {"RIP:", REG_RIP}, {"Flags:", REG_EFL},
    };
    for (const auto& reg : kRegisters)
        line.Text(reg.name).Hex(static_cast<unsigned long long>(crash.regs.gregs[reg.index]), 16).WriteTo(fd);
#endif
    line.Text("Raw call stack:").WriteTo(fd);
    for (int i = 0; i < crash.nRawFrames; ++i)
        line.Hex(reinterpret_cast<uintptr_t>(crash.rawFrames[i]), 16).WriteTo(fd);
    line.Text("Raw module map:").WriteTo(fd);
    CopyMemoryMap(fd);
}

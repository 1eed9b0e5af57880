/*
 * Opens a tty as a raw line of eight data bits, no parity and two stop bits, and moves bytes
 * through the object's send and receive buffers. Open looks the name up in a process-wide map, so
 * MapPort must come first for a COM name; it then locks the device, sets it up and only at the end
 * marks the port open. A successful write empties the receive buffer and reads append to it, so it
 * holds what came since the last request. After Close, m_fd is -1 and reads and writes fail.
 */
#include "SerialsPolicy.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "CommWrite.h"
#include "records/LogFile.h"

namespace {

std::mutex g_portMapLock;
// Made at the first call, so it exists even when another file's static initialiser maps a port.
// Hold g_portMapLock around each use.
std::map<std::string, std::string>& PortMap()
{
    static std::map<std::string, std::string> map;
    return map;
}

std::atomic<void (*)()> g_pfnBeep{nullptr};

// termios takes speed codes, not plain rates. A rate outside the table gives false and leaves
// *speed unset.
bool BaudToSpeed(u32 baud, speed_t* speed)
{
    static const std::pair<u32, speed_t> table[] = {
        {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
        {19200, B19200}, {38400, B38400}, {57600, B57600},   {115200, B115200},
    };
    for (const auto& [value, code] : table)
        if (value == baud) {
            *speed = code;
            return true;
        }
    return false;
}

} // namespace

CSerialsPolicy::~CSerialsPolicy()
{
    CSerialsPolicy::Close();
}

int CSerialsPolicy::ComNumberOf(const std::string& portName)
{
    size_t com = portName.find("COM");
    // "COM12" gives 12 and a bare "7" gives 7; a name without COM that starts with no digit, such
    // as "/dev/ttyUSB3", gives 0.
    const char* digits = com == std::string::npos ? portName.c_str() : portName.c_str() + com + 3;
    return int(std::strtol(digits, nullptr, 10));
}

std::string CSerialsPolicy::DevicePathOf(const std::string& portName)
{
    // A full /dev/ path passes the map by; any other name that is not mapped is taken as a file in
    // /dev.
    if (portName.rfind("/dev/", 0) == 0) return portName;
    {
        std::lock_guard<std::mutex> guard(g_portMapLock);
        auto it = PortMap().find(portName);
        if (it != PortMap().end()) return it->second;
    }
    return "/dev/" + portName;
}

void CSerialsPolicy::MapPort(const std::string& portName, const std::string& devicePath)
{
    std::lock_guard<std::mutex> guard(g_portMapLock);
    PortMap()[portName] = devicePath;
}

void CSerialsPolicy::SetErrorBeep(void (*beep)())
{
    g_pfnBeep = beep;
}

void CSerialsPolicy::Beep()
{
    // Loaded once, so a handler cleared between the test and the call cannot lead to a null call.
    if (auto beep = g_pfnBeep.load()) beep();
}

void CSerialsPolicy::SetPortName(const char* portName, u32 baud)
{
    m_strPortName = portName ? portName : "";
    m_nBaud = baud;
}

bool CSerialsPolicy::Open(const char* portName, u32 baud)
{
    SetPortName(portName, baud);
    std::string path = DevicePathOf(m_strPortName);
    // O_NONBLOCK keeps the open from waiting for a carrier, O_NOCTTY keeps the line from becoming
    // the controlling terminal, and O_CLOEXEC keeps child processes from inheriting the descriptor
    // and its lock.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CSerialsPolicy::Open(), CreateFile(%s) ErrorCode=%d Error.",
                                      path.c_str(), errno);
        return false;
    }
    // No sharing: the advisory lock keeps out other instances even when
    // the process may bypass TIOCEXCL (root), TIOCEXCL keeps out the rest.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CSerialsPolicy::Open(), CreateFile(%s) ErrorCode=%d Error.",
                                      path.c_str(), errno);
        close(fd);
        return false;
    }
    // Set before the setup, which works on m_fd.
    m_fd = fd;
    if (!DoSetupCommunication()) {
        close(m_fd);
        m_fd = -1;
        return false;
    }
    m_bOpened = 1;
    CLogFile::Instance().WriteLog(LOG_HIT, "CSerialsPolicy::Open(%s) Successfully!", m_strPortName.c_str());
    return true;
}

bool CSerialsPolicy::DoSetupCommunication()
{
    termios tio;
    if (tcgetattr(m_fd, &tio) != 0) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CSerialsPolicy::DoSetupCommunication: GetCommState(%d) Error", errno);
        return false;
    }
    speed_t speed;
    if (!BaudToSpeed(m_nBaud, &speed)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CSerialsPolicy::DoSetupCommunication: SetCommState(ErrorCode = %d)  Error",
                                      EINVAL);
        return false;
    }
    // Raw mode turns off echo, line editing and newline translation, any of which would alter
    // binary frames. It leaves software flow control and stop bits to the lines below.
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | PARMRK | INPCK | ISTRIP);
    // A break on the line is ignored instead of being read as a zero byte.
    tio.c_iflag |= IGNBRK;
    tio.c_cflag &= ~(CSIZE | PARENB | CRTSCTS);
    // CLOCAL ignores the modem lines, so a cable without them works. The two stop bits make eleven
    // bits a byte, which the engine's kByteNanoseconds counts on.
    tio.c_cflag |= CS8 | CSTOPB | CLOCAL | CREAD;
    // Reads return at once with what has arrived.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0 || tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CSerialsPolicy::DoSetupCommunication: SetCommState(ErrorCode = %d)  Error",
                                      errno);
        return false;
    }
    // Drops bytes that were queued before the settings took effect.
    if (tcflush(m_fd, TCIOFLUSH) != 0) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CSerialsPolicy::DoSetupCommunication: PurgeComm  Error");
        return false;
    }
    return true;
}

bool CSerialsPolicy::Close()
{
    if (m_fd < 0) {
        m_bOpened = 0;
        return true;
    }
    // The exclusive flag belongs to the terminal, not to this descriptor:
    // clear it so the next open (ours after a requery) is not refused.
    ioctl(m_fd, TIOCNXCL);
    int result = close(m_fd);
    // Cleared even when close reports an error, so the descriptor number is not used again.
    m_fd = -1;
    m_bOpened = 0;
    return result == 0;
}

bool CSerialsPolicy::WriteDataToCom(u32 length, u8* sent)
{
    u32 written = 0;
    // The caller has already put the frame in m_SendBuf. A closed port or a length beyond the
    // buffer leaves written at 0.
    if (m_fd >= 0 && length <= kBufferSize) written = CCommWrite::WriteDataBlock(m_fd, m_SendBuf, length);
    if (written >= length && m_fd >= 0) {
        // Late bytes of an earlier reply go, so the next reply starts at the front of m_RecvBuf.
        // After a failed write the buffer and *sent stay as they were.
        m_nRecvLen = 0;
        *sent = 1;
        return true;
    }
    CLogFile::Instance().WriteLog(LOG_ERROR, "CSerialsPolicy::WriteDataToCom: SendData error(%d,%d)!", errno, int(written));
    Beep();
    return false;
}

bool CSerialsPolicy::ReadDataFromCom(i32* countdown)
{
    for (;;) {
        int queued = 0;
        if (m_fd < 0 || ioctl(m_fd, FIONREAD, &queued) != 0) {
            CLogFile::Instance().WriteLog(LOG_ERROR, "CSerialsPolicy::ReadDataFromCom: ReadFile error(%d,%d)!", errno, 0);
            return false;
        }
        // The normal way out: the queue is drained, or nothing had come, in which case the
        // countdown is untouched.
        if (queued <= 0) return true;
        u32 room = kBufferSize - m_nRecvLen;
        if (room == 0) {
            // The buffer is full of bytes nobody asked for: drop the surplus.
            u8 scratch[256];
            // Dropped bytes do not restart the countdown, so a chattering line cannot put off the
            // time-out once the buffer is full.
            if (read(m_fd, scratch, sizeof scratch) <= 0) return true;
            continue;
        }
        // With 40 bytes queued and room for 16, this round reads 16 and the next finds no room and
        // drops the other 24.
        u32 want = u32(queued) < room ? u32(queued) : room;
        ssize_t n = read(m_fd, m_RecvBuf + m_nRecvLen, want);
        // Bytes were reported as queued, so reading none is an error too.
        if (n <= 0) {
            CLogFile::Instance().WriteLog(LOG_ERROR, "CSerialsPolicy::ReadDataFromCom: ReadFile error(%d,%d)!",
                                          n < 0 ? errno : 0, queued);
            return false;
        }
        // New bytes set the countdown to kReplyPauseTicks, so the pause that ends a reply is
        // measured from the last bytes to come.
        m_nRecvLen += u32(n);
        *countdown = kReplyPauseTicks;
    }
}

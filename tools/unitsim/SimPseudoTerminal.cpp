/*
 * Opens a pseudo-terminal pair, puts the slave into raw mode and makes the master non-blocking.
 * Open either leaves both descriptors ready or closes what it had opened and returns false with a
 * message. Read and Write then work on the master alone, until Close or the destructor releases
 * both.
 */
#include "SimPseudoTerminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace unitsim {

namespace {

bool Fail(std::string* error, const char* what)
{
    // Reads errno, so it has to run before Close, whose own calls may overwrite it.
    if (error)
        *error = std::string(what) + ": " + std::strerror(errno);
    return false;
}

} // namespace

CSimPseudoTerminal::~CSimPseudoTerminal()
{
    Close();
}

bool CSimPseudoTerminal::Open(std::string* error)
{
    // Releases an earlier pair, so opening again leaks no descriptors.
    Close();
    m_nMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nMaster < 0)
        return Fail(error, "posix_openpt");
    char name[128];
    // The slave can be opened only after grantpt and unlockpt have succeeded on the master.
    if (grantpt(m_nMaster) != 0 || unlockpt(m_nMaster) != 0 || ptsname_r(m_nMaster, name, sizeof name) != 0) {
        Fail(error, "pseudo-terminal setup");
        Close();
        return false;
    }
    m_strSlavePath = name;
    m_nSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nSlave < 0) {
        Fail(error, "open slave");
        Close();
        return false;
    }
    // Raw both ways, so that 0x0A, 0x0D, 0x11, 0x13 and 0xFF pass unchanged
    // until the station sets its own modes on the slave.
    termios tio{};
    if (tcgetattr(m_nSlave, &tio) != 0) {
        Fail(error, "tcgetattr");
        Close();
        return false;
    }
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    // CLOCAL ignores modem lines, CREAD enables input and CSTOPB asks for two stop bits.
    tio.c_cflag |= CLOCAL | CREAD | CSTOPB;
    if (tcsetattr(m_nSlave, TCSANOW, &tio) != 0) {
        Fail(error, "tcsetattr");
        Close();
        return false;
    }
    // The present flags are read first so that adding O_NONBLOCK keeps the others.
    const int flags = fcntl(m_nMaster, F_GETFL);
    if (flags < 0 || fcntl(m_nMaster, F_SETFL, flags | O_NONBLOCK) != 0) {
        Fail(error, "fcntl");
        Close();
        return false;
    }
    return true;
}

void CSimPseudoTerminal::Close()
{
    if (m_nSlave >= 0)
        ::close(m_nSlave);
    if (m_nMaster >= 0)
        ::close(m_nMaster);
    // Resetting both makes a second Close harmless; otherwise it could close an unrelated file
    // that got the same number.
    m_nSlave = m_nMaster = -1;
}

ssize_t CSimPseudoTerminal::Read(std::uint8_t* buffer, std::size_t size)
{
    return ::read(m_nMaster, buffer, size);
}

ssize_t CSimPseudoTerminal::Write(const std::uint8_t* data, std::size_t size)
{
    return ::write(m_nMaster, data, size);
}

} // namespace unitsim

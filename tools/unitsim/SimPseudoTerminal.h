// A pseudo-terminal in raw mode: the simulator serves the master side, the
// station opens the slave path. The simulator keeps a slave descriptor of its
// own, so the master does not see a hang-up when the station closes and
// reopens the line.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace unitsim {

class CSimPseudoTerminal {
public:
    CSimPseudoTerminal() = default;
    ~CSimPseudoTerminal();
    CSimPseudoTerminal(const CSimPseudoTerminal&) = delete;
    CSimPseudoTerminal& operator=(const CSimPseudoTerminal&) = delete;

    bool Open(std::string* error);
    // Closes both sides: the station's reads see the hang-up.
    void Close();
    bool IsOpen() const { return m_nMaster >= 0; }
    int MasterFd() const { return m_nMaster; }
    const std::string& SlavePath() const { return m_strSlavePath; }

    // Non-blocking; -1 with errno as read(2)/write(2).
    ssize_t Read(std::uint8_t* buffer, std::size_t size);
    ssize_t Write(const std::uint8_t* data, std::size_t size);

private:
    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strSlavePath;
};

} // namespace unitsim

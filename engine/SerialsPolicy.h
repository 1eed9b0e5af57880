#pragma once
#include <string>

#include "IComm.h"
#include "records/Types.h"

// The COM transport: a serial device opened for exclusive use, raw mode
// (no echo, no CR/LF mapping, no XON/XOFF, no parity marking), the given baud
// (9600 for every line), 8 data bits, no parity, two stop bits, no flow
// control. It also holds the line's send and receive buffers, which the
// other transports share.
class CSerialsPolicy : public IComm {
public:
    static constexpr u32 kBufferSize = 512;
    // Ticks a reply may pause between two reads before it times out.
    static constexpr i32 kReplyPauseTicks = 500;

    CSerialsPolicy() = default;
    ~CSerialsPolicy() override;
    CSerialsPolicy(const CSerialsPolicy&) = delete;
    CSerialsPolicy& operator=(const CSerialsPolicy&) = delete;

    bool Open(const char* portName, u32 baud) override;
    bool Close() override;
    bool WriteDataToCom(u32 length, u8* sent) override;
    bool ReadDataFromCom(i32* countdown) override;

    const std::string& GetPortName() const { return m_strPortName; }
    // The number after the first "COM" of the port name; without "COM" the
    // whole name read as a decimal number (an FTDI location id); 0 when empty.
    int GetComNumber() const { return ComNumberOf(m_strPortName); }
    static int ComNumberOf(const std::string& portName);

    // The device behind a port name: "/dev/..." names are used as they are,
    // others (COM1) are looked up in the map the device list fills; an
    // unmapped name is tried under /dev.
    static std::string DevicePathOf(const std::string& portName);
    // Maps a port name to a device path (a pseudo-terminal of the unit
    // simulator, a /dev/ttyUSB0 ...).
    static void MapPort(const std::string& portName, const std::string& devicePath);

    // Called after a failed write instead of the system beep (the window
    // layer sets it; none by default).
    static void SetErrorBeep(void (*beep)());

    bool IsOpened() const { return m_bOpened != 0; }
    // The open descriptor, -1 when closed; the read thread polls it.
    int GetHandle() const { return m_fd; }

    u8 m_RecvBuf[kBufferSize] = {};
    u8 m_SendBuf[kBufferSize] = {};
    u32 m_nRecvLen = 0;

protected:
    void SetPortName(const char* portName, u32 baud);
    bool DoSetupCommunication();
    static void Beep();

    std::string m_strPortName;
    u32 m_nBaud = 0;
    int m_fd = -1;
    u8 m_bOpened = 0;
};

#pragma once
#include <atomic>
#include <string>

#include "OneDevice.h"
#include "UsbFtdi.h"

// An FTDI line: the adapter at a location id (the line's name in decimal),
// 9600 baud 8N1, read by polling. An adapter that stops answering is opened
// again by the read thread every second; every failed attempt counts as a
// time-out of the outstanding request, so the line's work moves on.
class CUsbDevice : public COneDevice {
public:
    // Ticks a reply may pause between two reads before it times out.
    static constexpr i32 kReplyPauseTicks = 5;

    CUsbDevice(const std::string& name, CUsbFtdi* ftdi);
    ~CUsbDevice() override;

    bool Open(const char* name, u32 baud) override;
    bool Close() override;
    bool WriteDataToCom(u32 length, u8* sent) override;
    bool ReadDataFromCom(i32* countdown) override;

    void OnThreadProc() override;
    int GetDeviceType() const override { return 2; }

    bool Connect(const char* name, u32 baud) override;
    bool Disconnect() override;

    // Opens the adapter again; true when it is open with its settings.
    bool TestUsbConnect();

    bool NeedsReconnect() const { return m_bReconnect.load(); }
    int GetReconnectFailures() const { return m_nReconnectFailures.load(); }
    // The pause after a failed reconnection (1000 ms; tools and tests
    // shorten it).
    void SetReconnectPause(int ms) { m_nReconnectPauseMs = ms; }

private:
    // Opens and configures the adapter; null on failure.
    ftdi_context* OpenAdapter(bool reconnect);

    CUsbFtdi* m_pFtdi;
    ftdi_context* m_hDevice = nullptr; // under the engine lock
    u32 m_nLocationId = 0;
    u8 m_bNothingRead = 0;
    std::atomic<bool> m_bReconnect{false};
    std::atomic<int> m_nReconnectFailures{0};
    std::atomic<int> m_nReconnectPauseMs{1000};
};

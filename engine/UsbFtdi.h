#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FtdiApi.h"
#include "records/Types.h"

// The FTDI USB adapters through libftdi1, loaded at run time: one object for
// the process, shared by every FTDI line. An adapter is named by its location
// id, made from its USB bus and port path, so it keeps its name when it is
// plugged into the same socket again. Adapters that the kernel's serial
// driver holds are left to it (they are COM lines, /dev/ttyUSB*).
class CUsbFtdi {
public:
    static constexpr const char* kLibraryName = "libftdi1.so.2";
    static constexpr u32 kMaxDevices = 512;
    static constexpr int kBaud = 9600;
    // USB time-out of one read or write transfer.
    static constexpr int kUsbTimeoutMs = 50;
    // Returned status of a call that could not be made (no library).
    static constexpr int kNoLibrary = -1000;

    CUsbFtdi() = default;
    ~CUsbFtdi();
    CUsbFtdi(const CUsbFtdi&) = delete;
    CUsbFtdi& operator=(const CUsbFtdi&) = delete;

    // Loads the library (a loaded one is freed first). When it is missing:
    // a debug-log line, the message sink is told, false.
    bool LoadLibrary(const char* name = kLibraryName);
    // Uses these entry points instead of the library (tests).
    void UseApi(const st_FtdiApi& api);
    bool IsLoaded() const { return m_bLoaded; }

    // Lists the adapters; the count (also kept for GetDeviceCount).
    u32 ListDevices();
    u32 GetDeviceCount() const;
    // The location id of a listed adapter; 0 beyond the list.
    u32 GetLocationId(u32 index) const;

    // Opens the adapter at a location id and clears its queues; the handle,
    // or null.
    ftdi_context* OpenByLocation(u32 locationId);
    bool CloseDevice(ftdi_context* handle);
    // 9600 baud, 8 data bits, one stop bit, no parity.
    bool SetLineSettings(ftdi_context* handle);
    // Reads what has arrived, at most `size` bytes, into buffer; *got the
    // count (0: nothing). False when the adapter does not answer.
    bool Read(ftdi_context* handle, u8* buffer, u32 size, u32* got);
    bool Write(ftdi_context* handle, const u8* data, u32 length);
    // The bus is enumerated afresh by every open; nothing to do.
    bool Rescan();

    // The status of the last call of any line.
    int GetLastStatus() const { return m_nLastStatus.load(); }

    // Where the missing-library message goes (text, caption); the window
    // layer shows it. None by default.
    static void SetMessageSink(std::function<void(const std::string& text, const std::string& caption)> sink);

private:
    bool Keep(int status);
    u32 LocationOf(libusb_device* dev) const;
    // The kernel's serial driver holds the adapter.
    bool KernelOwns(libusb_device* dev) const;
    void Unload();

    void* m_hModule = nullptr;
    st_FtdiApi m_Api;
    std::atomic<bool> m_bLoaded{false};
    std::atomic<int> m_nLastStatus{0};
    mutable std::mutex m_listLock;
    std::vector<u32> m_Locations;
};

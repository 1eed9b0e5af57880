#pragma once
// A tty class tree as the kernel shows it under /sys/class/tty: each entry's
// device is a link into the device tree, whose driver link names the driver.
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

class FakeTtyClass {
public:
    enum class Kind { NoDevice, Platform, Usb };

    explicit FakeTtyClass(const TempDir& dir) : m_root(dir.Path() + "/sys")
    {
        std::filesystem::create_directories(TtyClass());
    }

    std::string TtyClass() const { return m_root + "/class/tty"; }
    // Where the ports' device files would be; nothing is there, so the ports
    // do not open.
    std::string DevFolder() const { return m_root + "/dev"; }

    void Add(const std::string& name, Kind kind, const std::string& driver = "serial8250", const char* type = nullptr)
    {
        namespace fs = std::filesystem;
        const fs::path tty = fs::path(TtyClass()) / name;
        fs::create_directories(tty);
        if (type) WriteWholeFile((tty / "type").string(), std::string(type) + "\n");
        if (kind == Kind::NoDevice) return;
        const fs::path device = fs::path(m_root) / "devices" /
                                (kind == Kind::Usb ? "pci0000:00/usb1/1-1/1-1:1.0/" : "platform/serial8250/") / name;
        const fs::path driverDir = fs::path(m_root) / "drivers" / driver;
        fs::create_directories(device);
        fs::create_directories(driverDir);
        fs::create_directory_symlink(device, tty / "device");
        fs::create_directory_symlink(driverDir, device / "driver");
    }

private:
    std::string m_root;
};

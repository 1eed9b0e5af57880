#pragma once
#include <string>

// One serial port found on the system, as the device list lists it. Only the
// port name and the device path are used after the enumeration.
struct PortInfo {
    // The device the port opens (/dev/ttyS0, a pseudo-terminal, ...).
    std::string strDevicePath;
    // "COM1" ...: the name of the line, its folder and its settings key.
    std::string strPortName;
    // "ttyS0 (COM1)" or the settings entry.
    std::string strFriendlyName;
    // The port sits on USB (a USB serial adapter).
    bool bUsb = false;
    // The driver behind the port, or "settings" for a mapped port.
    std::string strDescription;
};

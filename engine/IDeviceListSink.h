#pragma once
#include <string>

// What the device list tells its owner (the main frame) about the lines. The
// calls come from a line's read thread or tick, inside that line's engine
// lock and the device-search lock: an implementation only queues the work
// for its own thread and returns, it never waits for that thread.
class IDeviceListSink {
public:
    virtual ~IDeviceListSink() = default;

    // A line's search ended: rebuild its node (kind 1 COM, 2 FTDI) from the
    // engine's units.
    virtual void UpdateTreeNode(const std::string& portName, int kind) = 0;
    // A text for the status bar.
    virtual void SetStatusText(const std::string& text) = 0;
    // A COM line found no unit and is to be closed. The line cannot stop its
    // own threads: the owner calls CDevices::StopAndDisconnect(portName)
    // later, on its own thread.
    virtual void CloseDeviceLater(const std::string& portName) = 0;
    // A requery dropped the line's units: drop their nodes. Called on the
    // thread that requeried.
    virtual void ClearDeviceNode(const std::string& portName) = 0;
};

#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OneDevice.h"
#include "QueryDevice.h"
#include "UnitCtrlFactory.h"
#include "UsbDevice.h"
#include "records/CriticalSection.h"

class IChannelRecorder;
class IDeviceListSink;

// The station's lines: one port engine per COM port and per FTDI adapter,
// opened together, requeried, stopped and closed on the operator's thread.
// Each engine's search limit is its [DEVICE] setting (read when the engine
// is made, written back when it is closed), and every unit it finds is a
// full unit control whose channels record through the given recorder.
//
// OpenAll, the requeries, StopAndDisconnect and CloseAll run on the owner's
// thread, never on a line's thread and never with an engine lock held: they
// join the lines' threads.
class CDevices : public CQueryDevice {
public:
    // Line kinds as the device tree and the callbacks give them.
    static constexpr int kKindCom = 1;
    static constexpr int kKindUsb = 2;
    static constexpr u32 kBaud = 9600;

    explicit CDevices(const Sources& sources = Sources(), IChannelRecorder* pRecorder = nullptr);
    ~CDevices() override;

    // Where the search reports go (the main frame); set before OpenAll.
    void SetSink(IDeviceListSink* pSink) { m_pSink = pSink; }
    // Set into every engine: the restore of the units a search found
    // (CUnitRecovery::RestoreUnits unless the owner sets another).
    std::function<void(CProtocolPolicy& engine, int firstUnit)> m_pfnRestoreUnits;

    // Makes, connects and searches every line. False when an FTDI engine
    // cannot be made (the adapters after it are skipped).
    bool OpenAll();
    // Searches a line again: disconnect, forget its units, connect, search.
    void RequeryCom(const std::string& portName);
    void RequeryUsb(int index);
    // Stops every channel of a COM line's units and disconnects it.
    void StopAndDisconnect(const std::string& portName);
    // Disconnects and deletes every line, writing its [DEVICE] setting.
    void CloseAll();

    COneDevice* FindComDevice(const std::string& portName) const;
    CUsbDevice* FindUsbDevice(const std::string& name) const;
    COneDevice* GetComDevice(int index) const;
    CUsbDevice* GetUsbDevice(int index) const;
    int GetComDeviceCount() const { return int(m_ComDevices.size()); }
    int GetUsbDeviceCount() const { return int(m_UsbDevices.size()); }

    // Serialises the search reports of all lines (they share one tree and
    // one status bar). Taken inside a line's engine lock.
    HALVIK::CCriticalSection& GetDeviceSearchLock() { return m_DeviceSearchLock; }

    // The units-found callbacks of COM and FTDI engines.
    void OnComUnitsFound(const std::string& portName, int unitCount);
    void OnUsbUnitsFound(const std::string& portName, int unitCount);

    // Status texts of a finished search.
    static std::string UnitsFoundText(const std::string& portName, int unitCount);

private:
    void OnUnitsFound(const std::string& portName, int unitCount, int kind);
    // The settings and hooks every engine gets.
    void PrepareEngine(CProtocolPolicy& engine);
    void Requery(COneDevice& engine);

    IDeviceListSink* m_pSink = nullptr;
    CUnitCtrlFactory m_UnitFactory;
    std::vector<std::unique_ptr<COneDevice>> m_ComDevices;
    std::vector<std::unique_ptr<CUsbDevice>> m_UsbDevices;
    HALVIK::CCriticalSection m_DeviceSearchLock;
};

#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "AuxModuleApi.h"

class CZorAppModule;

// The optional auxiliary module: an extra measurement channel that belongs
// to one tester unit. Loaded at start-up from the application folder (its
// absence is not an error), its serial settings kept in [AUX] of the
// settings file, handed to the module when the grid's auxiliary command
// runs. Without the module nothing of it shows.
class CAuxMgr {
public:
    // Settings go through `settings` (the station's _Module).
    explicit CAuxMgr(CZorAppModule& settings);
    ~CAuxMgr();
    CAuxMgr(const CAuxMgr&) = delete;
    CAuxMgr& operator=(const CAuxMgr&) = delete;

    // Loads "AuxDll.so" from `folder` and its module information, then the
    // settings. A missing module, export or table leaves it unloaded.
    bool LoadAuxDll(const std::string& folder);
    // Releases the module (at shutdown).
    void Unload();
    bool IsLoaded() const { return m_bLoaded; }

    // [AUX] COM, BAUDRATE, LINK_UNIT.
    void LoadSettings();
    void SaveSettings();

    const std::string& Port() const { return m_szPort; }
    int BaudRate() const { return m_nBaudRate; }
    int LinkUnit() const { return m_nLinkUnit; }
    int Channel() const { return m_nChannel; }
    // The port keeps at most 49 characters, as the settings hold it.
    void SetPort(const std::string& port);
    void SetBaudRate(int baudRate) { m_nBaudRate = baudRate; }
    void SetLinkUnit(int linkUnit) { m_nLinkUnit = linkUnit; }

    // The grid's auxiliary command on channel `channelIndex` (0-7) of the
    // unit at `unitAddress`: only for the linked unit, while loaded; sets the
    // channel and hands the module the settings, the view's native window
    // and the run call (entries 9, 6, 7). False when nothing was called.
    bool AssignChannel(int unitAddress, int channelIndex, uintptr_t window);

    // The record entry 9 gets for the current settings.
    st_AuxParam MakeParam() const;

private:
    AuxFunction Entry(int index) const;

    CZorAppModule& m_settings;
    bool m_bLoaded = false;
    void* m_hAuxDll = nullptr;
    std::unique_ptr<st_AuxModuleInfo> m_pModuleInfo;
    std::string m_szPort = "COM1";
    int m_nBaudRate = 115200;
    int m_nLinkUnit = 1;
    int m_nChannel = 0;
};

// The station's auxiliary module, over _Module's settings.
CAuxMgr& TheAuxMgr();

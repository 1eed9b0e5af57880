#pragma once
#include <string>
#include <utility>
#include <vector>

#include "FtdiApi.h"
#include "PortInfo.h"
#include "UsbFtdi.h"
#include "records/Types.h"

// The serial lines of the station, listed once when the object is made: the
// COM ports and the FTDI adapters' location ids.
//
// COM ports come from two places. The [PORTS] section of the settings file
// names devices as COM ports (COM5=/dev/pts/3); then every port of
// /sys/class/tty that has a driver gets a number from its kernel name:
// ttyS<n> is COM<n+1>, ttyUSB<n> COM<n+33>, ttyACM<n> COM<n+65> (n below 32).
// The numbers name the lines' folders and files, so they never depend on the
// order in which the ports are found. A number or device taken by the
// settings is not given again; other kernel names need a settings entry.
class CQueryDevice {
public:
    // Where the ports are looked for; tests point these at trees of their own.
    struct Sources {
        std::string strTtyClass = "/sys/class/tty";
        std::string strDevFolder = "/dev";
        // The FTDI library; empty: no FTDI lines.
        std::string strFtdiLibrary = CUsbFtdi::kLibraryName;
        // Entry points to use instead of the library (tests); not owned.
        const st_FtdiApi* pFtdiApi = nullptr;
    };
    static constexpr int kMaxComNumber = 255;

    CQueryDevice() : CQueryDevice(Sources()) {}
    explicit CQueryDevice(const Sources& sources);
    virtual ~CQueryDevice();
    CQueryDevice(const CQueryDevice&) = delete;
    CQueryDevice& operator=(const CQueryDevice&) = delete;

    int GetComCount() const { return int(m_ComNames.size()); }
    bool HasCom() const { return !m_ComNames.empty(); }
    // Empty when out of range.
    std::string GetComName(int index) const;
    int GetUsbCount() const { return int(m_UsbLocations.size()); }
    bool HasUsb() const { return !m_UsbLocations.empty(); }
    // The location id in decimal; empty when out of range.
    std::string GetUsbName(int index) const;
    const std::vector<PortInfo>& GetComPorts() const { return m_ComPorts; }

    // The COM ports of the settings map and of the kernel's tty class, in
    // rising COM number.
    static std::vector<PortInfo> EnumComPorts(const std::string& ttyClass, const std::string& devFolder,
                                              const std::vector<std::pair<std::string, std::string>>& portMap);
    // "COM7" for a settings key "COM7", "com7" or "COM07" naming 1 to 255;
    // empty for anything else.
    static std::string ComPortName(const std::string& key);
    // The COM number of a kernel tty name (ttyS0 -> 1); 0 when it has none.
    static int ComNumberOfDevice(const std::string& ttyName);

protected:
    std::vector<PortInfo> m_ComPorts;
    std::vector<std::string> m_ComNames;
    std::vector<u32> m_UsbLocations;
    CUsbFtdi m_UsbFtdi;
};

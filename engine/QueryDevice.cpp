/*
 * Lists the station's serial ports and FTDI location ids in the constructor; the getters only read
 * that list. EnumComPorts goes through the settings map first and the kernel's tty class second,
 * with one set of used numbers and one of used devices between them, so a settings entry wins over
 * a kernel port. The constructor then hands each COM port to CSerialsPolicy::MapPort, which lets a
 * later Open by COM name reach the device path. A tty class that cannot be read is logged and
 * leaves the settings' ports standing.
 */
#include "QueryDevice.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "SerialsPolicy.h"
#include "records/LogFile.h"
#include "records/ZorAppModule.h"

namespace fs = std::filesystem;

namespace {

// Kernel tty names that get a COM number of their own, and where each
// family's numbers begin; every family has room for 32 ports.
struct st_TtyFamily {
    const char* prefix;
    int firstCom;
};
// The ranges follow on without overlap: 1 to 32, 33 to 64 and 65 to 96. Changing a firstCom or the
// family size renames ports, and with them the lines' folders and files.
constexpr st_TtyFamily kTtyFamilies[] = {{"ttyS", 1}, {"ttyUSB", 33}, {"ttyACM", 65}};
constexpr int kFamilySize = 32;

// The decimal number that makes up all of `text`, or -1.
int WholeNumber(const std::string& text)
{
    // At most four digits keep the value at 9999 or below, so the int cannot overflow. Leading
    // zeros pass ("07" gives 7); a sign or a blank does not.
    if (text.empty() || text.size() > 4) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string ComName(int number)
{
    return "COM" + std::to_string(number);
}

// The device a path leads to, so that one device under two names is found
// once; the path itself when it does not exist.
std::string SameDeviceKey(const std::string& path)
{
    std::error_code error;
    // Links are resolved as far as the path exists, so a link to /dev/ttyUSB0 and /dev/ttyUSB0
    // itself give the same key. The error_code form keeps a bad path from throwing.
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

std::string FirstLineOf(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// A port of the tty class that has hardware behind it: a driver, and for
// the serial core's ports a UART type other than 0 (the 8250 driver lists
// ports that do not exist with type 0).
bool HasHardware(const fs::path& entry)
{
    std::error_code error;
    if (!fs::exists(entry / "device" / "driver", error)) return false;
    // A port without a type file is judged by its driver alone.
    if (!fs::exists(entry / "type", error)) return true;
    return FirstLineOf(entry / "type") != "0";
}

} // namespace

CQueryDevice::CQueryDevice(const Sources& sources)
{
    m_ComPorts = EnumComPorts(sources.strTtyClass, sources.strDevFolder, _Module.GetPortMap());
    for (const PortInfo& port : m_ComPorts) {
        // The map is shared by the whole process, so the names stay usable after this object is
        // gone.
        CSerialsPolicy::MapPort(port.strPortName, port.strDevicePath);
        m_ComNames.push_back(port.strPortName);
        CLogFile::Instance().WriteLog(LOG_HIT, "CQueryDevice::CQueryDevice %s", port.strFriendlyName.c_str());
    }

    bool ftdi = false;
    // Given entry points go before the library. With neither, or when the library does not load,
    // the list of location ids stays empty and the COM ports are not affected.
    if (sources.pFtdiApi) {
        m_UsbFtdi.UseApi(*sources.pFtdiApi);
        ftdi = true;
    } else if (!sources.strFtdiLibrary.empty()) {
        ftdi = m_UsbFtdi.LoadLibrary(sources.strFtdiLibrary.c_str());
    }
    if (ftdi) {
        const u32 count = m_UsbFtdi.ListDevices();
        for (u32 i = 0; i < count; ++i) m_UsbLocations.push_back(m_UsbFtdi.GetLocationId(i));
    }
}

CQueryDevice::~CQueryDevice()
{
    m_ComNames.clear();
    m_UsbLocations.clear();
}

std::string CQueryDevice::GetComName(int index) const
{
    return index >= 0 && index < GetComCount() ? m_ComNames[size_t(index)] : std::string();
}

std::string CQueryDevice::GetUsbName(int index) const
{
    return index >= 0 && index < GetUsbCount() ? std::to_string(m_UsbLocations[size_t(index)]) : std::string();
}

std::string CQueryDevice::ComPortName(const std::string& key)
{
    if (key.size() < 4) return {};
    // The cast is needed because toupper is undefined for a negative char, which a byte above 127
    // can be.
    for (size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(key[i])) != "COM"[i]) return {};
    const int number = WholeNumber(key.substr(3));
    // The name is built anew from the number, so "com07" and "COM7" become one name. The -1 of a
    // malformed number fails the same range check as 0 and 256.
    return number >= 1 && number <= kMaxComNumber ? ComName(number) : std::string();
}

int CQueryDevice::ComNumberOfDevice(const std::string& ttyName)
{
    for (const st_TtyFamily& family : kTtyFamilies) {
        const std::string prefix = family.prefix;
        if (ttyName.compare(0, prefix.size(), prefix) != 0) continue;
        // The rest of the name must be all digits: ttyUSB3 gives 33 + 3 = 36, while ttySAC0
        // matches "ttyS" but leaves "AC0" and gets no number. An index of 32 or more would run
        // into the next family and is refused.
        const int index = WholeNumber(ttyName.substr(prefix.size()));
        if (index >= 0 && index < kFamilySize) return family.firstCom + index;
    }
    return 0;
}

std::vector<PortInfo> CQueryDevice::EnumComPorts(const std::string& ttyClass, const std::string& devFolder,
                                                 const std::vector<std::pair<std::string, std::string>>& portMap)
{
    CLogFile& log = CLogFile::Instance();
    std::vector<std::pair<int, PortInfo>> found;
    std::set<int> numbers;
    std::set<std::string> devices;

    for (const auto& [key, value] : portMap) {
        const std::string name = ComPortName(key);
        const size_t first = value.find_first_not_of(" \t");
        // Only blanks at the ends are cut; blanks inside the path stay.
        const std::string path = first == std::string::npos ? std::string()
                                                            : value.substr(first, value.find_last_not_of(" \t") - first + 1);
        if (name.empty() || path.empty() || path.front() != '/') {
            log.WriteLog(LOG_WARN, "CQueryDevice::EnumComPorts [PORTS] %s=%s skipped (COM1 to COM255 and an absolute path)",
                         key.c_str(), path.c_str());
            continue;
        }
        const int number = CSerialsPolicy::ComNumberOf(name);
        // The number is tried first, and a taken one ends the test before the device is recorded.
        // With COM5=/dev/ttyS0 and then COM5=/dev/ttyS1, the second entry is skipped and ttyS1 can
        // still be listed by the kernel pass.
        if (!numbers.insert(number).second || !devices.insert(SameDeviceKey(path)).second) {
            log.WriteLog(LOG_WARN, "CQueryDevice::EnumComPorts [PORTS] %s=%s skipped (number or device taken)",
                         key.c_str(), path.c_str());
            continue;
        }
        PortInfo port;
        port.strDevicePath = path;
        port.strPortName = name;
        port.strFriendlyName = path + " (" + name + ")";
        port.strDescription = "settings";
        found.emplace_back(number, std::move(port));
    }

    std::error_code error;
    fs::directory_iterator it(ttyClass, error);
    if (error)
        log.WriteLog(LOG_WARN, "CQueryDevice::EnumComPorts %s: %s", ttyClass.c_str(), error.message().c_str());
    // An error while stepping ends the loop and keeps the ports found so far.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string ttyName = it->path().filename().string();
        if (!HasHardware(it->path())) continue;
        const int number = ComNumberOfDevice(ttyName);
        const std::string path = devFolder + "/" + ttyName;
        if (number == 0) {
            log.WriteLog(LOG_WARN, "CQueryDevice::EnumComPorts %s has no COM number; name it in [PORTS]", path.c_str());
            continue;
        }
        if (devices.count(SameDeviceKey(path))) continue; // named in the settings
        // The device is free here but its number went to another one: COM1=/dev/ttyUSB0 leaves
        // ttyS0 without a place. It is left out, not renumbered, since a number must keep its
        // meaning.
        if (!numbers.insert(number).second) {
            log.WriteLog(LOG_WARN, "CQueryDevice::EnumComPorts %s skipped: %s is named in [PORTS]", path.c_str(),
                         ComName(number).c_str());
            continue;
        }
        std::error_code linkError;
        const std::string device = fs::canonical(it->path() / "device", linkError).string();
        PortInfo port;
        port.strDevicePath = path;
        port.strPortName = ComName(number);
        port.strFriendlyName = ttyName + " (" + port.strPortName + ")";
        // Judged before linkError is used again for the driver below. The resolved sysfs path of a
        // USB adapter runs through a "/usb" folder; a link that cannot be resolved counts as not
        // USB.
        port.bUsb = !linkError && device.find("/usb") != std::string::npos;
        port.strDescription = fs::canonical(it->path() / "device" / "driver", linkError).filename().string();
        found.emplace_back(number, std::move(port));
    }

    // Folder order is unspecified, so the list is sorted. The numbers are unique, so comparing
    // them alone settles the order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PortInfo> ports;
    for (auto& entry : found) ports.push_back(std::move(entry.second));
    return ports;
}

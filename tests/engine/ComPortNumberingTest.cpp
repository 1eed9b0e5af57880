// The COM numbers of the serial ports: from the settings map first, then
// from the kernel's tty names, the same on every start.
#include <gtest/gtest.h>

#include <ostream>

#include "FakeTtyClass.h"
#include "engine/QueryDevice.h"
#include "tests/support/TempDir.h"

namespace {

using PortMap = std::vector<std::pair<std::string, std::string>>;

// What a test expects of one listed port.
struct ListedPort {
    std::string name;
    std::string device; // below the fake /dev when relative
    bool usb = false;
    std::string description;
    bool operator==(const ListedPort&) const = default;
};

void PrintTo(const ListedPort& p, std::ostream* out)
{
    *out << "{" << p.name << " " << p.device << (p.usb ? " usb " : " ") << p.description << "}";
}

using Kind = FakeTtyClass::Kind;

// The ports the tree and the map give; devices below the fake /dev relative.
std::vector<ListedPort> List(const FakeTtyClass& tree, const PortMap& map = {})
{
    const std::string dev = tree.DevFolder() + "/";
    std::vector<ListedPort> listed;
    for (const PortInfo& p : CQueryDevice::EnumComPorts(tree.TtyClass(), tree.DevFolder(), map)) {
        std::string device = p.strDevicePath;
        if (device.rfind(dev, 0) == 0) device.erase(0, dev.size());
        listed.push_back({p.strPortName, device, p.bUsb, p.strDescription});
    }
    return listed;
}

TEST(ComPortNumberingTest, SettingsKeysThatNameAComPort)
{
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "COM1"},   {"com7", "COM7"},   {"COM07", "COM7"}, {"COM255", "COM255"}, {"COM0", ""},
        {"COM256", ""},     {"COM", ""},        {"COMx", ""},      {"COM 5", ""},        {"PORT7", ""},
        {"COM5a", ""},      {"COM99999", ""},   {"", ""},
    };
    for (const auto& [key, name] : cases) EXPECT_EQ(CQueryDevice::ComPortName(key), name) << key;
}

TEST(ComPortNumberingTest, KernelNamesGiveFixedNumbers)
{
    const std::pair<const char*, int> cases[] = {
        {"ttyS0", 1},    {"ttyS3", 4},    {"ttyS31", 32},  {"ttyS32", 0},   {"ttyUSB0", 33}, {"ttyUSB31", 64},
        {"ttyACM0", 65}, {"ttyACM2", 67}, {"ttyACM31", 96}, {"ttyAMA0", 0}, {"tty1", 0},     {"ttyS", 0},
        {"ttyUSBx", 0},  {"ttyS-1", 0},   {"console", 0},
    };
    for (const auto& [tty, number] : cases) EXPECT_EQ(CQueryDevice::ComNumberOfDevice(tty), number) << tty;
}

TEST(ComPortNumberingTest, PortsWithHardwareAreListedInComOrder)
{
    TempDir dir;
    FakeTtyClass tree(dir);
    tree.Add("ttyUSB0", Kind::Usb, "ftdi_sio");
    tree.Add("ttyS3", Kind::Platform);
    tree.Add("ttyS1", Kind::Platform, "serial8250", "0"); // no UART behind it
    tree.Add("ttyS0", Kind::Platform, "serial8250", "4");
    tree.Add("ttyACM2", Kind::Usb, "cdc_acm");
    tree.Add("tty0", Kind::NoDevice);
    tree.Add("ttyAMA0", Kind::Platform, "uart-pl011"); // no number of its own
    tree.Add("ttyS32", Kind::Platform);
    EXPECT_EQ(List(tree), (std::vector<ListedPort>{{"COM1", "ttyS0", false, "serial8250"},
                                                    {"COM4", "ttyS3", false, "serial8250"},
                                                    {"COM33", "ttyUSB0", true, "ftdi_sio"},
                                                    {"COM67", "ttyACM2", true, "cdc_acm"}}));
}

TEST(ComPortNumberingTest, SettingsMapComesFirstAndTakesNumbersAndDevices)
{
    TempDir dir;
    FakeTtyClass tree(dir);
    tree.Add("ttyS0", Kind::Platform);
    tree.Add("ttyS1", Kind::Platform);
    tree.Add("ttyUSB0", Kind::Usb, "ftdi_sio");
    const PortMap map = {
        {"COM1", "/dev/pts/4"},                      // the number of ttyS0: ttyS0 is left out
        {"COM40", tree.DevFolder() + "/ttyUSB0"},   // ttyUSB0 under the operator's number only
        {"com5", " /dev/pts/9 "},                    // blanks around the path
        {"COM05", "/dev/pts/10"},                    // COM5 again
        {"COM8", "/dev/pts/4"},                      // the device of COM1 again
        {"COM0", "/dev/pts/11"},
        {"COM256", "/dev/pts/12"},
        {"PORT7", "/dev/pts/13"},
        {"COM9", "pts/14"},                          // not an absolute path
        {"COM10", ""},
        {"COM2", tree.DevFolder() + "/../dev/ttyS1"}, // ttyS1 by another spelling
    };
    EXPECT_EQ(List(tree, map), (std::vector<ListedPort>{{"COM1", "/dev/pts/4", false, "settings"},
                                                       {"COM2", "../dev/ttyS1", false, "settings"},
                                                       {"COM5", "/dev/pts/9", false, "settings"},
                                                       {"COM40", "ttyUSB0", false, "settings"}}));
}

TEST(ComPortNumberingTest, NumbersDoNotDependOnWhatElseIsFound)
{
    TempDir first;
    FakeTtyClass before(first);
    before.Add("ttyS0", Kind::Platform);
    before.Add("ttyUSB1", Kind::Usb, "ftdi_sio");
    const PortMap map = {{"COM61", "/dev/pts/2"}};

    // The next start: more ports, found in another order.
    TempDir second;
    FakeTtyClass after(second);
    after.Add("ttyUSB2", Kind::Usb, "ftdi_sio");
    after.Add("ttyUSB1", Kind::Usb, "ftdi_sio");
    after.Add("ttyS4", Kind::Platform);
    after.Add("ttyS0", Kind::Platform);
    after.Add("ttyACM0", Kind::Usb, "cdc_acm");

    std::vector<ListedPort> kept;
    for (const ListedPort& port : List(after, map))
        if (port.device != "ttyUSB2" && port.device != "ttyS4" && port.device != "ttyACM0") kept.push_back(port);
    EXPECT_EQ(kept, List(before, map));
    EXPECT_EQ(List(after, map).size(), 6u);
}

TEST(ComPortNumberingTest, MissingTtyClassListsOnlyTheSettings)
{
    EXPECT_EQ(CQueryDevice::EnumComPorts("/nonexistent/class/tty", "/dev", {{"COM3", "/dev/pts/1"}}).size(), 1u);
}

} // namespace

// The device list: the lines named in the settings and found in the kernel's
// tty class, their search over pseudo-terminals of the unit simulator, the
// search reports, the close of a line without units by its owner, requery,
// the [DEVICE] search limits, and the FTDI adapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "FakeTtyClass.h"
#include "MappedLinesFolder.h"
#include "engine/Devices.h"
#include "engine/IDeviceListSink.h"
#include "engine/UnitCtrl.h"
#include "records/AppPaths.h"
#include "records/EventCode.h"
#include "records/EventLog.h"
#include "records/LogFile.h"
#include "records/ProfileFile.h"
#include "records/ResString.h"
#include "records/UnitStatusFile.h"
#include "records/ZorAppModule.h"
#include "tests/support/ScopedNotices.h"
#include "tests/support/TempDir.h"
#include "tools/unitsim/UnitSimulator.h"

namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

Texts Sorted(Texts texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The owner of the device list as a test driver: it records the reports and
// carries out the closes the lines hand to it, on the test's thread.
class COwnerSink : public IDeviceListSink {
public:
    void UpdateTreeNode(const std::string& portName, int kind) override
    {
        Add(m_Tree, portName + ":" + std::to_string(kind));
    }
    void SetStatusText(const std::string& text) override { Add(m_Status, text); }
    void CloseDeviceLater(const std::string& portName) override
    {
        Add(m_CloseRequests, portName);
        std::lock_guard<std::mutex> guard(m_lock);
        m_PendingCloses.push_back(portName);
    }
    void ClearDeviceNode(const std::string& portName) override { Add(m_Cleared, portName); }

    // Waits until `count` status texts have come.
    bool WaitForStatus(size_t count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, 30s, [&] { return m_Status.size() >= count; });
    }
    // The owner's turn: the closes handed over so far.
    void CloseHandedOverLines(CDevices& devices)
    {
        std::deque<std::string> pending;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            pending.swap(m_PendingCloses);
        }
        for (const std::string& port : pending) devices.StopAndDisconnect(port);
    }

    Texts Tree() const { return Copy(m_Tree); }
    Texts Status() const { return Copy(m_Status); }
    Texts CloseRequests() const { return Copy(m_CloseRequests); }
    Texts Cleared() const { return Copy(m_Cleared); }

private:
    void Add(Texts& texts, const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        texts.push_back(text);
        m_changed.notify_all();
    }
    Texts Copy(const Texts& texts) const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return texts;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    Texts m_Tree, m_Status, m_CloseRequests, m_Cleared;
    std::deque<std::string> m_PendingCloses;
};

class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override { m_sources = UseMappedLinesFolder(m_dir); }
    void TearDown() override
    {
        m_devices.reset();
        CLogFile::Instance().Init("");
    }

    void StartSimulator(unitsim::CUnitSimulator& sim)
    {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
    }

    // The device list over the given settings file, reporting to m_sink.
    CDevices& MakeDevices(const std::string& settings)
    {
        WriteWholeFile(m_dir / "ZorControl.ini", settings);
        m_devices = std::make_unique<CDevices>(m_sources);
        m_devices->SetSink(&m_sink);
        return *m_devices;
    }

    // The lines that have their folder tree.
    Texts LinesWithFolders() const
    {
        Texts lines;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path())) {
            const std::string name = entry.path().filename().string();
            if (name[0] == '_' && std::filesystem::is_directory(entry.path() / "sys/bak") &&
                std::filesystem::is_directory(entry.path() / "data"))
                lines.push_back(name.substr(1));
        }
        return Sorted(lines);
    }

    // The addresses of a line's units, as the user interface walks them.
    static std::vector<int> Addresses(COneDevice& line)
    {
        HALVIK::CLockGuard guard(line.m_UnitListLock);
        std::vector<int> addresses;
        for (int i = 0; i < line.GetUnitCount(); ++i) addresses.push_back(line.GetUnit(i)->GetAddress());
        return addresses;
    }

    // The addresses the line's search probed.
    static std::vector<int> Probes(const unitsim::CUnitSimulator& sim)
    {
        std::vector<int> addresses;
        for (const auto& frame : sim.ReceivedFrames())
            if (frame.command == unitsim::kCmdQuery) addresses.push_back(frame.address);
        return addresses;
    }

    // The same once the simulator has read `count` probes: its thread reads
    // the line some time after the write, on a loaded machine even after the
    // last probe's time-out.
    static std::vector<int> ProbesRead(const unitsim::CUnitSimulator& sim, size_t count)
    {
        sim.WaitUntil([&] { return Probes(sim).size() >= count; }, 10s);
        return Probes(sim);
    }

    static std::vector<int> Range(int first, int last)
    {
        std::vector<int> values;
        for (int v = first; v <= last; ++v) values.push_back(v);
        return values;
    }

    TempDir m_dir;
    CQueryDevice::Sources m_sources;
    COwnerSink m_sink;
    std::mutex m_restoreLock;
    Texts m_Restored;
    std::unique_ptr<CDevices> m_devices;
};

TEST_F(DeviceListTest, TwoMappedLinesAreSearchedAndTheLineWithoutUnitsIsClosedByItsOwner)
{
    unitsim::CUnitSimulator units, empty;
    units.AddUnit(unitsim::SUnitConfig::ForFirmware(0, 0x66));
    units.AddUnit(unitsim::SUnitConfig::ForFirmware(3, 0x68));
    units.AddUnit(unitsim::SUnitConfig::ForFirmware(7, 4097));
    StartSimulator(units);
    empty.SetFrameObserver([](const unitsim::SReceivedFrame& f) { if (f.address == 8) std::this_thread::sleep_for(1500ms); });
    StartSimulator(empty);
    CDevices& devices = MakeDevices("[PORTS]\nCOM61=" + units.SlavePath() + "\nCOM62=" + empty.SlavePath() +
                                    "\n[DEVICE]\nCOM61=8\nCOM62=8\n");
    ASSERT_EQ(devices.GetComCount(), 2);
    EXPECT_EQ(devices.GetComName(0), "COM61");
    EXPECT_EQ(devices.GetComName(1), "COM62");
    EXPECT_EQ(CSerialsPolicy::DevicePathOf("COM62"), empty.SlavePath());
    EXPECT_FALSE(devices.HasUsb());

    devices.m_pfnRestoreUnits = [this](CProtocolPolicy& engine, int /*firstUnit*/) {
        std::lock_guard<std::mutex> guard(m_restoreLock);
        m_Restored.push_back(engine.GetPortName());
    };
    ASSERT_TRUE(devices.OpenAll());
    EXPECT_EQ(LinesWithFolders(), (Texts{"COM61", "COM62"}));
    ASSERT_TRUE(m_sink.WaitForStatus(2));
    EXPECT_EQ(Sorted(m_sink.Status()), (Texts{"COM61联接有3个测试仪单元!", "COM62没有搜索到测试仪单元!"}));
    EXPECT_EQ(Sorted(m_sink.Tree()), (Texts{"COM61:1", "COM62:1"}));
    EXPECT_EQ(m_sink.CloseRequests(), Texts{"COM62"});
    {
        // The restore follows the report within the search's last step.
        HALVIK::CLockGuard engineGuard(devices.FindComDevice("COM61")->GetEngineLock());
        std::lock_guard<std::mutex> guard(m_restoreLock);
        EXPECT_EQ(m_Restored, Texts{"COM61"}); // only a line with units restores them
    }

    COneDevice* found = devices.FindComDevice("COM61");
    COneDevice* none = devices.FindComDevice("COM62");
    ASSERT_TRUE(found && none);
    EXPECT_TRUE(none->IsConnected()); // until its owner closes it
    m_sink.CloseHandedOverLines(devices);
    EXPECT_FALSE(none->IsConnected());
    EXPECT_FALSE(none->IsTimerRunning());
    EXPECT_FALSE(none->IsMonitorRunning());
    EXPECT_TRUE(found->IsConnected());
    // The simulator reads the frame after the search on its own thread: wait for it to arrive.
    EXPECT_TRUE(empty.WaitUntil([&] { return empty.ReceivedFrames().back().command != unitsim::kCmdQuery; }, 10s));
    const auto lastFrame = empty.ReceivedFrames().back();
    EXPECT_EQ(lastFrame.address, unitsim::kBroadcastAddress);
    EXPECT_EQ(lastFrame.command, unitsim::kCmdStopAll);

    // Every address up to the limit is probed once, and no further.
    EXPECT_EQ(ProbesRead(units, 9), Range(0, 8));
    EXPECT_EQ(ProbesRead(empty, 9), Range(0, 8));
    EXPECT_EQ(Addresses(*found), (std::vector<int>{0, 3, 7}));
    {
        HALVIK::CLockGuard guard(found->GetEngineLock());
        auto* first = dynamic_cast<CUnitCtrl*>(found->GetUnit(0));
        auto* last = dynamic_cast<CUnitCtrl*>(found->GetUnit(2));
        ASSERT_TRUE(first && last && dynamic_cast<CUnitCtrl*>(found->GetUnit(1)));
        EXPECT_EQ(first->FirmwareVersion(), 0x66u);
        EXPECT_EQ(last->FirmwareVersion(), 4097u);
        EXPECT_EQ(first->GetUnitPath(), m_dir / "_COM61");
    }

    // A unit switched on later is found by a requery of the closed line; the
    // operator lowered its limit first.
    empty.AddUnit(unitsim::SUnitConfig::ForFirmware(2, 0x66));
    none->m_nMaxAddress = 2;
    std::filesystem::remove_all(m_dir / "_COM62"); // a requery makes no folders
    devices.RequeryCom("COM62");
    ASSERT_TRUE(m_sink.WaitForStatus(3));
    EXPECT_EQ(m_sink.Status().back(), "COM62联接有1个测试仪单元!");
    EXPECT_EQ(m_sink.Cleared(), Texts{}); // it was not connected: nothing to clear
    EXPECT_TRUE(none->IsConnected());
    EXPECT_EQ(Addresses(*none), std::vector<int>{2});

    // A requery of a working line starts it afresh once its detail versions
    // are in.
    ASSERT_TRUE(units.WaitUntil(
        [&] {
            HALVIK::CLockGuard guard(found->GetEngineLock());
            return units.CommandCount(7, unitsim::kCmdDetailVersion) == 1 && !found->m_bWaitReply;
        },
        20s));
    units.ClearRecords();
    devices.RequeryCom("COM61");
    EXPECT_EQ(m_sink.Cleared(), Texts{"COM61"});
    ASSERT_TRUE(m_sink.WaitForStatus(4));
    EXPECT_EQ(m_sink.Status().back(), "COM61联接有3个测试仪单元!");
    EXPECT_EQ(Addresses(*found), (std::vector<int>{0, 3, 7}));
    EXPECT_EQ(ProbesRead(units, 9), Range(0, 8));
    EXPECT_EQ(m_sink.CloseRequests(), Texts{"COM62"});
    EXPECT_EQ(LinesWithFolders(), Texts{"COM61"});

    devices.CloseAll();
    EXPECT_EQ(devices.GetComDeviceCount(), 0);
    EXPECT_EQ(_Module.GetDeviceMaxCount("COM61"), 8);
    EXPECT_EQ(_Module.GetDeviceMaxCount("COM62"), 2);
}

TEST_F(DeviceListTest, SearchStopsAtTheLinesLimit)
{
    unitsim::CUnitSimulator sim;
    sim.AddUnit(unitsim::SUnitConfig::ForFirmware(1, 0x66));
    sim.AddUnit(unitsim::SUnitConfig::ForFirmware(3, 0x66));
    // The simulator's thread is held after unit 1's probe, as a loaded
    // machine may hold it: the search's last probe reaches it after that
    // probe's time-out, when the search may have ended.
    sim.SetFrameObserver([](const unitsim::SReceivedFrame& f) {
        if (f.address == 1) std::this_thread::sleep_for(700ms);
    });
    StartSimulator(sim);
    CDevices& devices = MakeDevices("[DEVICE]\nCOM63=2\n[PORTS]\nCOM63=" + sim.SlavePath() + "\n");
    ASSERT_TRUE(devices.OpenAll());
    ASSERT_TRUE(m_sink.WaitForStatus(1));
    EXPECT_EQ(m_sink.Status(), Texts{"COM63联接有1个测试仪单元!"});
    EXPECT_EQ(ProbesRead(sim, 3), Range(0, 2));
    EXPECT_EQ(Addresses(*devices.GetComDevice(0)), std::vector<int>{1});
    EXPECT_EQ(m_sink.CloseRequests(), Texts{});
}

// What the line's files hold for a unit whose channel 0 ran a test when the
// station went down (or had finished it).
void WriteRunningTest(const std::string& lineFolder, u8 address, bool finished = false)
{
    AppPaths::MakeFolders(lineFolder + "/sys/name");
    AppPaths::MakeFolders(lineFolder + "/sys/status");
    CUnitFile names;
    names.SetUnitPath(lineFolder);
    names.SetUnitAddress(address);
    ASSERT_TRUE(names.MakeDataFileName(0));
    ASSERT_TRUE(names.SaveUnitDataFileName());
    st_ChlStatus records[CUnitStatusFile::kRecords];
    for (u32 k = 0; k < CUnitStatusFile::kRecords; ++k) {
        records[k].nUnit = address;
        records[k].nChl = k;
    }
    records[0].bRunning = 1;
    records[0].bFinished = finished ? 1 : 0;
    CUnitStatusFile status;
    ASSERT_TRUE(status.Save(address, lineFolder, "/sys/", records, CUnitStatusFile::kRecords));
}

TEST_F(DeviceListTest, ARunningUnitWhoseQueryReplyIsLostIsAskedAgainUntilItAnswers)
{
    CEventLog::Instance().LoadMessageTable();
    ScopedAlerts alerts;
    ScopedEvents events;
    // COM63: an idle unit and a running one whose replies to the search and
    // its first pass are lost; COM64: only a running unit, whose reply is
    // garbled. Unit 2 of COM63, switched off,
    // had finished its test: it is not waited for.
    unitsim::CUnitSimulator both, alone;
    both.AddUnit(unitsim::SUnitConfig::ForFirmware(0, 0x66));
    both.AddUnit(unitsim::SUnitConfig::ForFirmware(3, 0x66));
    alone.AddUnit(unitsim::SUnitConfig::ForFirmware(3, 0x66));
    unitsim::SFault lost(unitsim::EFaultKind::DropReply);
    lost.address = 3;
    lost.command = unitsim::kCmdQuery;
    lost.count = 2;
    both.InjectFault(lost);
    unitsim::SFault garbled(unitsim::EFaultKind::CorruptCheck);
    garbled.address = 3;
    garbled.command = unitsim::kCmdQuery;
    alone.InjectFault(garbled);
    StartSimulator(both);
    StartSimulator(alone);
    WriteRunningTest(m_dir / "_COM63", 3);
    WriteRunningTest(m_dir / "_COM64", 3);
    WriteRunningTest(m_dir / "_COM63", 2, true);
    CDevices& devices = MakeDevices("[PORTS]\nCOM63=" + both.SlavePath() + "\nCOM64=" + alone.SlavePath() +
                                    "\n[DEVICE]\nCOM63=4\nCOM64=4\n");
    devices.m_pfnRestoreUnits = [this](CProtocolPolicy& engine, int firstUnit) {
        std::lock_guard<std::mutex> guard(m_restoreLock);
        m_Restored.push_back(engine.GetPortName() + " from " + std::to_string(firstUnit));
    };
    ASSERT_TRUE(devices.OpenAll());
    ASSERT_TRUE(m_sink.WaitForStatus(2));
    EXPECT_EQ(Sorted(m_sink.Status()), (Texts{"COM63联接有1个测试仪单元!", "COM64没有搜索到测试仪单元!"}));
    // The operator learns which unit does not answer.
    const Texts silent{"COM63 第004单元 串口通道出错，确认连接或测试仪是否关闭",
                       "COM64 第004单元 串口通道出错，确认连接或测试仪是否关闭"};
    EXPECT_EQ(Sorted(alerts.Texts()), silent);
    EXPECT_EQ(Sorted(events.TextsOf(evCommError)), silent);

    // The next search passes find them; a line waiting for its unit stays open.
    ASSERT_TRUE(m_sink.WaitForStatus(4));
    EXPECT_EQ(Sorted(m_sink.Status()), Sorted({"COM63联接有1个测试仪单元!", "COM63联接有2个测试仪单元!",
                                               "COM64没有搜索到测试仪单元!", "COM64联接有1个测试仪单元!"}));
    EXPECT_EQ(m_sink.CloseRequests(), Texts{});
    EXPECT_EQ(Addresses(*devices.FindComDevice("COM63")), (std::vector<int>{0, 3}));
    EXPECT_EQ(Addresses(*devices.FindComDevice("COM64")), (std::vector<int>{3}));
    // A late unit is restored just after its line reports it.
    auto restored = [this] {
        std::lock_guard<std::mutex> guard(m_restoreLock);
        return Sorted(m_Restored);
    };
    for (auto until = std::chrono::steady_clock::now() + 10s;
         restored().size() < 3 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(restored(), (Texts{"COM63 from 0", "COM63 from 1", "COM64 from 0"}));
    // Found, it is asked no more; the others were asked once.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Probes(both), (std::vector<int>{0, 1, 2, 3, 4, 3, 3}));
    EXPECT_EQ(Probes(alone), (std::vector<int>{0, 1, 2, 3, 4, 3}));
    EXPECT_EQ(alerts.Texts().size(), 2u);
}

TEST_F(DeviceListTest, PortsThatDoNotOpenGetEnginesLimitsAndFolders)
{
    struct Row {
        const char* port;
        const char* setting; // null: no key
        int limit;
    };
    const Row rows[] = {
        {"COM11", nullptr, 20}, {"COM12", "", 20}, {"COM13", "35", 35},
        {"COM14", "7x", 7},     {"COM15", "-3", 0}, {"COM16", "300", 253}, // 0xFE would reach every unit
    };
    std::string settings = "[PORTS]\n";
    for (const Row& row : rows) settings += std::string(row.port) + "=" + (m_dir / "absent") + row.port + "\n";
    settings += "[DEVICE]\n";
    for (const Row& row : rows)
        if (row.setting) settings += std::string(row.port) + "=" + row.setting + "\n";
    CDevices& devices = MakeDevices(settings);
    ASSERT_TRUE(devices.OpenAll());

    ASSERT_EQ(devices.GetComDeviceCount(), int(std::size(rows)));
    Texts ports;
    for (const Row& row : rows) {
        COneDevice* line = devices.FindComDevice(row.port);
        ASSERT_TRUE(line) << row.port;
        EXPECT_FALSE(line->IsConnected()) << row.port;
        EXPECT_EQ(line->m_nMaxAddress.load(), row.limit) << row.port;
        ports.push_back(row.port);
    }
    EXPECT_EQ(LinesWithFolders(), ports);

    // A requery of a line that never connected only tries to connect.
    devices.RequeryCom("COM11");
    EXPECT_FALSE(devices.FindComDevice("COM11")->IsConnected());
    EXPECT_EQ(m_sink.Cleared(), Texts{});
    devices.RequeryCom("COM99"); // not a line
    devices.StopAndDisconnect("COM12");
    EXPECT_EQ(m_sink.Status(), Texts{}); // no search got anywhere

    // Every line writes its limit back, also one never changed.
    devices.CloseAll();
    CProfileFile file(m_dir / "ZorControl.ini");
    for (const Row& row : rows) EXPECT_EQ(file.GetString("DEVICE", row.port, "", 10), std::to_string(row.limit));
}

// An FTDI bus with one adapter at location 1234 (bus 4, ports 13 and 2)
// that cannot be opened.
struct FakeAdapterBus {
    static inline int dummy = 0;
    static ftdi_context* New() { return reinterpret_cast<ftdi_context*>(&dummy); }
    static void Free(ftdi_context*) {}
    static int FindAll(ftdi_context*, st_FtdiDeviceList** list, int, int)
    {
        *list = new st_FtdiDeviceList{nullptr, reinterpret_cast<libusb_device*>(&dummy)};
        return 1;
    }
    static void ListFree(st_FtdiDeviceList** list)
    {
        delete *list;
        *list = nullptr;
    }
    static int OpenDev(ftdi_context*, libusb_device*) { return -3; }
    static u8 Bus(libusb_device*) { return 4; }
    static int Ports(libusb_device*, u8* ports, int)
    {
        ports[0] = 13;
        ports[1] = 2;
        return 2;
    }
    static int UsbOpen(libusb_device*, libusb_device_handle**) { return -1; }

    static st_FtdiApi Api()
    {
        st_FtdiApi api;
        api.ftdi_new = New;
        api.ftdi_free = Free;
        api.ftdi_usb_find_all = FindAll;
        api.ftdi_list_free = ListFree;
        api.ftdi_usb_open_dev = OpenDev;
        api.libusb_get_bus_number = Bus;
        api.libusb_get_port_numbers = Ports;
        api.libusb_open = UsbOpen;
        return api;
    }
};

TEST_F(DeviceListTest, KernelPortsAndAnFtdiAdapterThatDoesNotOpen)
{
    FakeTtyClass tree(m_dir);
    tree.Add("ttyS1", FakeTtyClass::Kind::Platform);
    tree.Add("ttyS0", FakeTtyClass::Kind::Platform);
    m_sources.strTtyClass = tree.TtyClass();
    m_sources.strDevFolder = tree.DevFolder();
    const st_FtdiApi api = FakeAdapterBus::Api();
    m_sources.pFtdiApi = &api;
    CDevices& devices = MakeDevices("[DEVICE]\n1234=5\n");

    EXPECT_EQ(devices.GetComName(0), "COM1");
    EXPECT_EQ(devices.GetComName(1), "COM2");
    EXPECT_EQ(devices.GetComName(2), "");
    EXPECT_EQ(CSerialsPolicy::DevicePathOf("COM2"), tree.DevFolder() + "/ttyS1");
    ASSERT_EQ(devices.GetUsbCount(), 1);
    EXPECT_EQ(devices.GetUsbName(0), "1234");
    EXPECT_EQ(devices.GetUsbName(1), "");

    ASSERT_TRUE(devices.OpenAll());
    ASSERT_EQ(devices.GetUsbDeviceCount(), 1);
    CUsbDevice* adapter = devices.GetUsbDevice(0);
    EXPECT_EQ(devices.FindUsbDevice("1234"), adapter);
    EXPECT_EQ(devices.GetUsbDevice(1), nullptr);
    EXPECT_EQ(devices.FindComDevice("1234"), nullptr);
    EXPECT_EQ(adapter->GetDeviceType(), 2);
    EXPECT_FALSE(adapter->IsConnected());
    EXPECT_EQ(adapter->m_nMaxAddress.load(), 5);
    // An adapter that did not open gets neither folders nor a search.
    EXPECT_EQ(LinesWithFolders(), (Texts{"COM1", "COM2"}));
    devices.RequeryUsb(0);
    devices.RequeryUsb(7);
    EXPECT_FALSE(adapter->IsConnected());

    devices.CloseAll();
    EXPECT_EQ(devices.GetUsbDeviceCount(), 0);
    EXPECT_EQ(_Module.GetDeviceMaxCount("1234"), 5);
    EXPECT_EQ(_Module.GetDeviceMaxCount("COM2"), 20);
}

TEST(DeviceListTextTest, StatusTextsOfASearch)
{
    struct Row {
        const char* translation141; // null: the built-in table
        int count;
        const char* text;
    };
    const Row rows[] = {
        {nullptr, 3, "COM7联接有3个测试仪单元!"},
        {nullptr, 0, "COM7没有搜索到测试仪单元!"},
        {"%s: %d units", 2, "COM7: 2 units"},
        {"%s: %s units", 2, "COM7联接有2个测试仪单元!"}, // would read a missing text
        {"%d units on %s", 2, "COM7联接有2个测试仪单元!"},
        {"%s: 100%% %d", 1, "COM7: 100% 1"},
    };
    for (const Row& row : rows) {
        if (row.translation141) {
            const std::string text = row.translation141;
            SetResStringSource([text](u32 id) -> std::optional<std::string> {
                if (id == 141) return text;
                return LoadBuiltinString(id);
            });
        }
        EXPECT_EQ(CDevices::UnitsFoundText("COM7", row.count), row.text) << (row.translation141 ? row.translation141 : "");
        SetResStringSource(nullptr);
    }
}

} // namespace

// The FTDI transport against a fake of the libftdi1 (and libusb) calls:
// location ids, line settings, reads and writes, a lost adapter and its
// reconnection by the read thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include "LineTestSupport.h"
#include "engine/UsbDevice.h"
#include "engine/UsbFtdi.h"
#include "records/AppPaths.h"
#include "records/LogFile.h"
#include "tests/support/TempDir.h"

using namespace linetest;

namespace {

using namespace std::chrono_literals;

// The adapters on the fake bus and what the calls did to them.
struct FakeBus {
    // The address of an entry doubles as its libusb_device pointer and, in FakeUsbOpen, as its
    // device handle, so the fakes can cast either one back to the entry.
    struct Adapter {
        u8 bus;
        std::vector<u8> ports;
        bool kernelOwned = false;
        bool present = true;
    };
    // What a ftdi_context pointer really points at here. The adapter is null until FakeOpenDev
    // binds one and again after FakeClose.
    struct Context {
        Adapter* adapter = nullptr;
    };

    // Guards the state below, because the line's read thread calls the fakes while the test plugs,
    // unplugs and feeds bytes.
    std::mutex lock;
    // Filled once in SetUp and not resized afterwards: contexts and device lists keep pointers to
    // the elements, which a reallocation would leave dangling.
    std::vector<Adapter> adapters;
    std::deque<u8> incoming;
    Bytes written;
    // The -1 values cannot come from a correct line setting, so an expected 0 for stop bits or
    // parity proves that FakeLine was called.
    int baud = 0, bits = -1, stopBits = -1, parity = -1;
    int contexts = 0;
    // Successful opens only; an attempt on an absent adapter returns before the count.
    int opens = 0;
    bool purgeFails = false;

    // Takes no lock itself: the caller must already hold it, and the mutex is not recursive.
    bool Present(Context* c) { return c->adapter && c->adapter->present; }
};

// The function table carries no user pointer, so the fakes reach the current test's bus through
// this global. It is valid only between SetUp and the end of TearDown.
FakeBus* g_bus = nullptr;

FakeBus::Context* Ctx(ftdi_context* c)
{
    return reinterpret_cast<FakeBus::Context*>(c);
}
FakeBus::Adapter* Dev(libusb_device* d)
{
    return reinterpret_cast<FakeBus::Adapter*>(d);
}

ftdi_context* FakeNew()
{
    std::lock_guard<std::mutex> g(g_bus->lock);
    ++g_bus->contexts;
    return reinterpret_cast<ftdi_context*>(new FakeBus::Context);
}
void FakeFree(ftdi_context* c)
{
    std::lock_guard<std::mutex> g(g_bus->lock);
    --g_bus->contexts;
    delete Ctx(c);
}
// Appends through a pointer to the last link, which keeps the bus order and needs no special case
// for the first node. Kernel-owned adapters are listed too: SetUp's bus yields three nodes, and
// leaving one out is up to CUsbFtdi. With no adapter present, the caller's list pointer stays
// unwritten and the result is 0.
int FakeFindAll(ftdi_context*, st_FtdiDeviceList** list, int, int)
{
    std::lock_guard<std::mutex> g(g_bus->lock);
    int count = 0;
    st_FtdiDeviceList** tail = list;
    for (auto& a : g_bus->adapters) {
        if (!a.present) continue;
        *tail = new st_FtdiDeviceList{nullptr, reinterpret_cast<libusb_device*>(&a)};
        tail = &(*tail)->next;
        ++count;
    }
    return count;
}
void FakeListFree(st_FtdiDeviceList** list)
{
    while (*list) {
        // The link has to be read before its node is deleted. The loop ends with the caller's
        // pointer null.
        st_FtdiDeviceList* next = (*list)->next;
        delete *list;
        *list = next;
    }
}
int FakeOpenDev(ftdi_context* c, libusb_device* d)
{
    std::lock_guard<std::mutex> g(g_bus->lock);
    if (!Dev(d)->present) return -3;
    Ctx(c)->adapter = Dev(d);
    ++g_bus->opens;
    return 0;
}
// Unbinds the adapter but keeps the context, which only FakeFree deletes.
int FakeClose(ftdi_context* c)
{
    std::lock_guard<std::mutex> g(g_bus->lock);
    Ctx(c)->adapter = nullptr;
    return 0;
}
int FakePurge(ftdi_context*)
{
    std::lock_guard<std::mutex> g(g_bus->lock);
    return g_bus->purgeFails ? -1 : 0;
}
int FakeBaud(ftdi_context*, int baud)
{
    std::lock_guard<std::mutex> g(g_bus->lock);
    g_bus->baud = baud;
    return 0;
}
int FakeLine(ftdi_context*, int bits, int stopBits, int parity)
{
    std::lock_guard<std::mutex> g(g_bus->lock);
    g_bus->bits = bits;
    g_bus->stopBits = stopBits;
    g_bus->parity = parity;
    return 0;
}
int FakeLatency(ftdi_context*, unsigned char)
{
    return 0;
}
// Hands out at most `size` bytes and leaves the rest queued: with six waiting and a size of four,
// it returns 4, then 2, then 0. Zero means nothing has arrived; only an unbound or absent adapter
// gives a negative result.
int FakeRead(ftdi_context* c, unsigned char* buffer, int size)
{
    std::lock_guard<std::mutex> g(g_bus->lock);
    if (!g_bus->Present(Ctx(c))) return -4; // the USB transfer fails
    int n = 0;
    while (n < size && !g_bus->incoming.empty()) {
        buffer[n++] = g_bus->incoming.front();
        g_bus->incoming.pop_front();
    }
    return n;
}
// All or nothing: a present adapter takes the whole buffer, so partial writes do not occur in
// these tests.
int FakeWrite(ftdi_context* c, const unsigned char* data, int size)
{
    std::lock_guard<std::mutex> g(g_bus->lock);
    if (!g_bus->Present(Ctx(c))) return -4;
    g_bus->written.insert(g_bus->written.end(), data, data + size);
    return size;
}
u8 FakeBusNumber(libusb_device* d)
{
    return Dev(d)->bus;
}
// Ports beyond `length` are dropped silently, and the result counts only those copied.
int FakePortNumbers(libusb_device* d, u8* ports, int length)
{
    int n = 0;
    for (u8 p : Dev(d)->ports)
        if (n < length) ports[n++] = p;
    return n;
}
int FakeUsbOpen(libusb_device* d, libusb_device_handle** h)
{
    *h = reinterpret_cast<libusb_device_handle*>(d);
    return 0;
}
// The handle is the adapter entry itself, so there is nothing to release.
void FakeUsbClose(libusb_device_handle*) {}
int FakeKernelActive(libusb_device_handle* h, int)
{
    return reinterpret_cast<FakeBus::Adapter*>(h)->kernelOwned ? 1 : 0;
}

class FtdiTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_bus = &m_bus;
        // Bus number and port path make up the location id, one hex digit each: bus 1 port 2 is
        // 0x12, bus 1 ports 1 and 3 are 0x113, and bus 2 port 4 is 0x24. The last one is held by
        // the kernel.
        m_bus.adapters = {{1, {2}}, {1, {1, 3}}, {2, {4}, true}};
        st_FtdiApi api;
        api.ftdi_new = FakeNew;
        api.ftdi_free = FakeFree;
        api.ftdi_usb_find_all = FakeFindAll;
        api.ftdi_list_free = FakeListFree;
        api.ftdi_usb_open_dev = FakeOpenDev;
        api.ftdi_usb_close = FakeClose;
        api.ftdi_usb_purge_buffers = FakePurge;
        api.ftdi_set_baudrate = FakeBaud;
        api.ftdi_set_line_property = FakeLine;
        api.ftdi_set_latency_timer = FakeLatency;
        api.ftdi_read_data = FakeRead;
        api.ftdi_write_data = FakeWrite;
        api.libusb_get_bus_number = FakeBusNumber;
        api.libusb_get_port_numbers = FakePortNumbers;
        api.libusb_open = FakeUsbOpen;
        api.libusb_close = FakeUsbClose;
        api.libusb_kernel_driver_active = FakeKernelActive;
        m_ftdi.UseApi(api);
        AppPaths::SetAppFolder(m_dir.Path());
        CLogFile::CreateLogDir(m_dir / "Log");
        CLogFile::Instance().Init(m_dir / "Log/RQ_VOK_");
    }
    void TearDown() override
    {
        // The line goes first: its contexts are freed through the fakes, which still need g_bus,
        // and only then can the count below be checked.
        m_line.reset();
        EXPECT_EQ(m_bus.contexts, 0); // every context freed
        CLogFile::Instance().Init("");
        g_bus = nullptr;
    }

    // Only the first adapter, location 0x12, is affected. Its entry stays in the vector and just
    // the flag flips, so a context bound to it keeps a valid pointer.
    void Unplug(bool unplugged)
    {
        std::lock_guard<std::mutex> g(m_bus.lock);
        m_bus.adapters[0].present = !unplugged;
    }
    void Incoming(const Bytes& bytes)
    {
        std::lock_guard<std::mutex> g(m_bus.lock);
        m_bus.incoming.insert(m_bus.incoming.end(), bytes.begin(), bytes.end());
    }
    // Polls every 5 ms for up to 4000 rounds, so it gives up after no less than 20 seconds.
    bool WaitFor(const std::function<bool()>& done)
    {
        for (int i = 0; i < 4000; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::string Log() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }

    TempDir m_dir;
    FakeBus m_bus;
    CUsbFtdi m_ftdi;
    // Declared after m_ftdi, to which it holds a pointer, so it is also destroyed before it.
    std::unique_ptr<CUsbDevice> m_line;
};

TEST_F(FtdiTransportTest, AdaptersAreListedByLocationAndTheKernelsAreLeftAlone)
{
    ASSERT_EQ(m_ftdi.ListDevices(), 2u);
    EXPECT_EQ(m_ftdi.GetLocationId(0), 0x12u);
    EXPECT_EQ(m_ftdi.GetLocationId(1), 0x113u);
    // Two adapters are listed, so index 2 is past the end and gives 0.
    EXPECT_EQ(m_ftdi.GetLocationId(2), 0u);
    EXPECT_EQ(m_ftdi.OpenByLocation(0x24), nullptr); // held by the kernel's serial driver
}

TEST_F(FtdiTransportTest, OpenSetsTheLineTo9600Baud8N1WhateverTheBaudAsked)
{
    // The port name is the location id in decimal: "18" is 0x12, the first adapter.
    m_line = std::make_unique<CUsbDevice>("18", &m_ftdi);
    ASSERT_TRUE(m_line->Open("18", 19200));
    EXPECT_EQ(m_bus.baud, 9600);
    EXPECT_EQ(m_bus.bits, 8);
    EXPECT_EQ(m_bus.stopBits, 0);
    EXPECT_EQ(m_bus.parity, 0);
    EXPECT_EQ(m_line->GetDeviceType(), 2);
    EXPECT_TRUE(m_line->Close());

    CUsbDevice absent("99", &m_ftdi);
    EXPECT_FALSE(absent.Open("99", 9600));
    // The adapter is present this time, so the failed purge alone makes the open fail.
    m_bus.purgeFails = true;
    EXPECT_FALSE(m_line->Open("18", 9600));
    EXPECT_NE(Log().find("CUsbDevice::Open: Open USB(99) Error!"), std::string::npos);
}

TEST_F(FtdiTransportTest, ReadsAppendWhatArrivedAndWritesSendTheFrame)
{
    m_line = std::make_unique<CUsbDevice>("18", &m_ftdi);
    ASSERT_TRUE(m_line->Open("18", 9600));
    const Bytes query = {0xFF, 0x05, 0x01, 0x00, 0x04, 0x5A};
    std::copy(query.begin(), query.end(), m_line->m_SendBuf);
    u8 sent = 0;
    ASSERT_TRUE(m_line->WriteDataToCom(6, &sent));
    // A flag that a request is outstanding, not a byte count: six bytes went out and it is 1.
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(m_bus.written, query);

    // An arbitrary start value, which shows that an empty read succeeds without touching the
    // countdown.
    i32 countdown = 77;
    EXPECT_TRUE(m_line->ReadDataFromCom(&countdown));
    EXPECT_EQ(countdown, 77); // nothing arrived
    // Line feed, carriage return and, further down, XON and XOFF are bytes a serial line might
    // translate or swallow; they must arrive unchanged.
    Incoming({0xFF, 0x05, 0x0A, 0x0D});
    EXPECT_TRUE(m_line->ReadDataFromCom(&countdown));
    Incoming({0x11, 0x13});
    EXPECT_TRUE(m_line->ReadDataFromCom(&countdown));
    // Arriving bytes restart the countdown, and the second read appends after the first: 4 + 2
    // gives the six bytes compared next.
    EXPECT_EQ(countdown, CUsbDevice::kReplyPauseTicks);
    EXPECT_EQ(Bytes(m_line->m_RecvBuf, m_line->m_RecvBuf + m_line->m_nRecvLen),
              (Bytes{0xFF, 0x05, 0x0A, 0x0D, 0x11, 0x13}));
    EXPECT_FALSE(m_line->NeedsReconnect());
}

TEST_F(FtdiTransportTest, LostAdapterFailsQueueAndWriteFlagsReconnectionAndReopens)
{
    m_line = std::make_unique<CUsbDevice>("18", &m_ftdi);
    ASSERT_TRUE(m_line->Open("18", 9600));
    Unplug(true);
    i32 countdown = 0;
    EXPECT_FALSE(m_line->ReadDataFromCom(&countdown));
    EXPECT_TRUE(m_line->NeedsReconnect());
    // A failed write still leaves the request outstanding: it times out.
    m_line->m_nRecvLen = 3;
    u8 sent = 0;
    EXPECT_FALSE(m_line->WriteDataToCom(6, &sent));
    EXPECT_EQ(sent, 1);
    // Even a failed write drops the earlier reply, taking the length from 3 to 0.
    EXPECT_EQ(m_line->m_nRecvLen, 0u);

    EXPECT_FALSE(m_line->TestUsbConnect());
    Unplug(false);
    EXPECT_TRUE(m_line->TestUsbConnect());
    EXPECT_TRUE(m_line->IsOpened());
    EXPECT_TRUE(m_line->WriteDataToCom(6, &sent));
    // The first Open and the successful reconnection. The context's old binding would work again
    // once the adapter is back, so this count is what proves a real reopening.
    EXPECT_EQ(m_bus.opens, 2);
}

TEST_F(FtdiTransportTest, ReadThreadReconnectsAndCountsEachFailedAttemptAsTimeOut)
{
    m_line = std::make_unique<CUsbDevice>("18", &m_ftdi);
    m_line->SetReconnectPause(1);
    // Starts at -1 because 0 units is a valid result, and is atomic because the callback may run
    // on another thread than the test's.
    std::atomic<int> found{-1};
    m_line->m_pfnUnitsFound = [&found](const std::string&, int count) { found = count; };
    // Addresses 0 to 4 are searched, which is where the five failed attempts awaited below come
    // from.
    m_line->m_nMaxAddress = 4;
    ASSERT_TRUE(m_line->Open("18", 9600));
    m_line->StartQuery();
    Unplug(true);
    // Only the read thread runs: the failed reconnections alone move the
    // search through its five addresses.
    ASSERT_TRUE(m_line->StartMonitor());
    ASSERT_TRUE(WaitFor([&] { return found >= 0; }));
    EXPECT_EQ(found, 0);
    EXPECT_TRUE(WaitFor([&] { return m_line->GetReconnectFailures() >= 5; }));
    Unplug(false);
    ASSERT_TRUE(WaitFor([&] { return !m_line->NeedsReconnect(); }));
    EXPECT_TRUE(m_line->StopMonitor());
    const std::string log = Log();
    EXPECT_NE(log.find("LEVEL=ERROR] CUsbDevice::OnThreadProc():  ReConnect USB 18 (count:1) Fail!"), std::string::npos);
    // The first failure is logged and the second is not, which keeps a long outage from filling
    // the log.
    EXPECT_EQ(log.find("(count:2) Fail!"), std::string::npos); // then only every 1000th
    EXPECT_NE(log.find("CUsbDevice::OnThreadProc():  ReConnect USB 18 Success!"), std::string::npos);
}

TEST_F(FtdiTransportTest, ConnectedLineAnswersThroughTheReadThreadAndDisconnects)
{
    m_line = std::make_unique<CUsbDevice>("18", &m_ftdi);
    // Only address 0 is searched, so a single reply completes the search.
    m_line->m_nMaxAddress = 0;
    std::atomic<int> found{-1};
    m_line->m_pfnUnitsFound = [&found](const std::string&, int count) { found = count; };
    ASSERT_TRUE(m_line->Connect("18", 9600));
    m_line->StartQuery();
    Incoming(QueryReply15(0, 0x66));
    ASSERT_TRUE(WaitFor([&] { return found >= 0; }));
    EXPECT_EQ(found, 1);
    // Disconnect returns false here although the port ends up closed; the outcome shows in
    // IsOpened and the log.
    EXPECT_FALSE(m_line->Disconnect());
    EXPECT_FALSE(m_line->IsOpened());
    EXPECT_NE(Log().find("CUsbDevice::Disconnect: Init!"), std::string::npos);
}

TEST(FtdiLibraryTest, MissingLibraryGivesNoFtdiLinesAndTellsTheOperatorOnce)
{
    std::vector<std::string> told;
    CUsbFtdi::SetMessageSink([&told](const std::string& text, const std::string& caption) {
        told.push_back(caption + ":" + text);
    });
    CUsbFtdi ftdi;
    EXPECT_FALSE(ftdi.LoadLibrary("libftdi1-none.so.2"));
    // The sink is shared by the whole class and refers to the local vector, so it must be removed
    // before that vector goes out of scope.
    CUsbFtdi::SetMessageSink(nullptr);
    EXPECT_EQ(told, (std::vector<std::string>{"Error:没发现libftdi1-none.so.2!"}));
    EXPECT_EQ(ftdi.ListDevices(), 0u);
    // With no library loaded there are no functions to call: connecting, writing and reading must
    // each fail with a plain false.
    CUsbDevice line("18", &ftdi);
    EXPECT_FALSE(line.Connect("18", 9600));
    u8 sent = 0;
    EXPECT_FALSE(line.WriteDataToCom(6, &sent));
    i32 countdown = 0;
    EXPECT_FALSE(line.ReadDataFromCom(&countdown));
}

} // namespace

namespace {

TEST(FtdiLibraryTest, InstalledLibraryListsAdaptersWithoutFailing)
{
    CUsbFtdi ftdi;
    // Runs against the real library and whatever adapters the machine has, so only relations that
    // hold for any count are checked.
    if (!ftdi.LoadLibrary()) GTEST_SKIP() << "libftdi1 is not installed";
    const u32 count = ftdi.ListDevices();
    EXPECT_EQ(ftdi.GetDeviceCount(), count);
    // The index one past the last adapter gives 0, also when the count itself is 0.
    EXPECT_EQ(ftdi.GetLocationId(count), 0u);
}

} // namespace

// The COM transport and the line's threads over real pseudo-terminals: the
// bytes, the port settings, exclusive use, the search and the detail
// versions against the unit simulator, a hang-up, and Disconnect.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "LineTestSupport.h"
#include "engine/OneDevice.h"
#include "records/AppPaths.h"
#include "records/LogFile.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tools/unitsim/UnitSimulator.h"

using namespace linetest;

namespace {

using namespace std::chrono_literals;

// A bare pseudo-terminal: the test holds the master, the transport opens
// the slave.
class CBarePty {
public:
    CBarePty()
    {
        // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        // The slave can be opened once it is granted and unlocked. If any step fails, m_slave
        // stays empty, which a test can assert on before it opens the port.
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0) m_slave = ptsname(m_master);
        // The master side passes bytes as they are.
        termios tio;
        if (m_master >= 0 && tcgetattr(m_master, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_master, TCSANOW, &tio);
        }
    }
    // Closing the master hangs up the slave. The tests declare the pty before the transports, so
    // these are destroyed first.
    ~CBarePty()
    {
        if (m_master >= 0) close(m_master);
    }
    int Master() const { return m_master; }
    const std::string& SlavePath() const { return m_slave; }

    // Polls up to 200 times with 5 ms pauses, about a second in all. The master must be
    // non-blocking, or a read with nothing to fetch would hang here. A timeout returns what has
    // come so far, and a last read may bring more than `count`, so callers compare the whole
    // result.
    Bytes ReadMaster(size_t count)
    {
        Bytes got;
        for (int i = 0; i < 200 && got.size() < count; ++i) {
            u8 buffer[64];
            ssize_t n = read(m_master, buffer, sizeof buffer);
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
            else
                std::this_thread::sleep_for(5ms);
        }
        return got;
    }

private:
    int m_master = -1;
    std::string m_slave;
};

const Bytes kTroubleBytes = {0x0A, 0x0D, 0x11, 0x13, 0xFF, 0x00, 0x7F, 0x03, 0x1A, 0x5A};

TEST(SerialTransportTest, RawBytesPassBothWaysUnchanged)
{
    CBarePty pty;
    ASSERT_FALSE(pty.SlavePath().empty());
    CSerialsPolicy port;
    ASSERT_TRUE(port.Open(pty.SlavePath().c_str(), 9600));
    // Lets ReadMaster give up after its tries instead of blocking when bytes are missing.
    fcntl(pty.Master(), F_SETFL, O_NONBLOCK);

    // WriteDataToCom takes a length and no data: the bytes to send must already be in the
    // transport's own buffer.
    std::copy(kTroubleBytes.begin(), kTroubleBytes.end(), port.m_SendBuf);
    u8 sent = 0;
    ASSERT_TRUE(port.WriteDataToCom(u32(kTroubleBytes.size()), &sent));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(pty.ReadMaster(kTroubleBytes.size()), kTroubleBytes);

    ASSERT_EQ(write(pty.Master(), kTroubleBytes.data(), kTroubleBytes.size()), ssize_t(kTroubleBytes.size()));
    // Starts at 0, so the value checked at the end must have been set by ReadDataFromCom.
    i32 countdown = 0;
    // The bytes may arrive in several pieces, which add up in m_RecvBuf. The loop therefore runs
    // until all ten are there, or for 200 rounds of 2 ms.
    for (int i = 0; i < 200 && port.m_nRecvLen < kTroubleBytes.size(); ++i) {
        ASSERT_TRUE(port.ReadDataFromCom(&countdown));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(Bytes(port.m_RecvBuf, port.m_RecvBuf + port.m_nRecvLen), kTroubleBytes);
    EXPECT_EQ(countdown, CSerialsPolicy::kReplyPauseTicks);
}

TEST(SerialTransportTest, PortIsSetTo9600Baud8N2RawWithoutFlowControl)
{
    CBarePty pty;
    CSerialsPolicy port;
    ASSERT_TRUE(port.Open(pty.SlavePath().c_str(), 9600));
    termios tio;
    // Read back from the open port itself, so the checks see the settings in force and not the
    // ones asked for.
    ASSERT_EQ(tcgetattr(port.GetHandle(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), speed_t(B9600));
    EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
    // CSIZE masks a field of several bits, so its value is compared with CS8 and not tested as a
    // flag.
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_TRUE(tio.c_cflag & CSTOPB);
    EXPECT_FALSE(tio.c_cflag & PARENB);
    EXPECT_FALSE(tio.c_cflag & CRTSCTS);
    EXPECT_TRUE(tio.c_cflag & CREAD);
    EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | IXANY));
    EXPECT_FALSE(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | PARMRK));
    EXPECT_FALSE(tio.c_oflag & OPOST);
    EXPECT_FALSE(tio.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
}

TEST(SerialTransportTest, SecondOpenOfAnOpenPortFails)
{
    CBarePty pty;
    CSerialsPolicy first;
    ASSERT_TRUE(first.Open(pty.SlavePath().c_str(), 9600));
    int exclusive = 0;
    ASSERT_EQ(ioctl(first.GetHandle(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    // The same object is used again after its failed open, which shows that a refused open leaves
    // it fit for a later one.
    CSerialsPolicy second;
    EXPECT_FALSE(second.Open(pty.SlavePath().c_str(), 9600));
    EXPECT_FALSE(second.IsOpened());
    // Once closed, the port can be opened again (a requery).
    EXPECT_TRUE(first.Close());
    EXPECT_TRUE(second.Open(pty.SlavePath().c_str(), 9600));
}

TEST(SerialTransportTest, WriteOnAClosedPortFailsAndLeavesTheBufferAlone)
{
    CSerialsPolicy port;
    // A marker value: a failing write must not reset the received length.
    port.m_nRecvLen = 7;
    u8 sent = 0;
    EXPECT_FALSE(port.WriteDataToCom(6, &sent));
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(port.m_nRecvLen, 7u);
}

TEST(SerialTransportTest, ComNumberOfPortNames)
{
    EXPECT_EQ(CSerialsPolicy::ComNumberOf("COM12"), 12);
    EXPECT_EQ(CSerialsPolicy::ComNumberOf("7"), 7);
    EXPECT_EQ(CSerialsPolicy::ComNumberOf("ttyS"), 0);
    EXPECT_EQ(CSerialsPolicy::ComNumberOf(""), 0);
}

// A COM line whose reads are counted, on the unit simulator.
class CCountingLine : public COneDevice {
public:
    using COneDevice::COneDevice;
    // The line's threads call this class's ReadDataFromCom, which touches m_nReads. They have to
    // end here, while this part of the object still exists; the base destructor would be too late.
    ~CCountingLine() override { Disconnect(); }
    bool ReadDataFromCom(i32* countdown) override
    {
        ++m_nReads;
        return COneDevice::ReadDataFromCom(countdown);
    }
    std::atomic<int> m_nReads{0};
};

// Counts the engine's ticks through its unit.
class CTickCountingUnit : public CFoundUnit {
public:
    using CFoundUnit::CFoundUnit;
    // Counts in place of the base class's tick work, which is not called.
    void OnTick(bool) override { ++m_nTicks; }
    std::atomic<int> m_nTicks{0};
};

// The line owns the units made here. m_pLast is a plain pointer to the newest one, usable while
// the line keeps that unit; it is atomic because the test polls it while the line's threads run.
class CTickCountingFactory : public ILineUnitFactory {
public:
    std::unique_ptr<ILineUnit> CreateUnit(int line, const st_UnitQueryInfo& info, const std::string&,
                                          const u64*) override
    {
        auto unit = std::make_unique<CTickCountingUnit>(line, info);
        m_pLast = unit.get();
        return unit;
    }
    std::atomic<CTickCountingUnit*> m_pLast{nullptr};
};

class SerialLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppPaths::SetAppFolder(m_dir.Path());
        CLogFile::CreateLogDir(m_dir / "Log");
        CLogFile::Instance().Init(m_dir / "Log/RQ_VOK_");
        CFoundUnit::ResetDetailCallCounter();
    }
    void TearDown() override
    {
        // The line goes first, so that its threads have ended before the simulator stops and
        // before m_nFound, which its callback writes, is destroyed.
        m_line.reset();
        m_sim.Stop();
        CLogFile::Instance().Init("");
    }

    // The simulator has to run before its slave path can be mapped to COM5, and the mapping must
    // exist before Connect. The address limit, factory and callback are set before the search that
    // uses them. `maxAddress` is included: 3 probes addresses 0 to 3.
    void StartLine(int maxAddress)
    {
        std::string error;
        ASSERT_TRUE(m_sim.Start(&error)) << error;
        CSerialsPolicy::MapPort("COM5", m_sim.SlavePath());
        m_line = std::make_unique<CCountingLine>("COM5");
        m_line->m_nMaxAddress = maxAddress;
        m_line->SetUnitFactory(&m_factory);
        m_line->m_pfnUnitsFound = [this](const std::string&, int count) { m_nFound = count; };
        ASSERT_TRUE(m_line->Connect("COM5", 9600));
        m_line->StartQuery();
    }

    bool WaitFor(const std::function<bool()>& done)
    {
        return m_sim.WaitUntil(done, 20s);
    }

    std::string Log() { return ReadWholeFile(CLogFile::Instance().CurrentFileName()); }

    TempDir m_dir;
    unitsim::CUnitSimulator m_sim;
    CTickCountingFactory m_factory;
    std::unique_ptr<CCountingLine> m_line;
    // -1 until the search reports its end; 0 is a real result, an empty line.
    std::atomic<int> m_nFound{-1};
};

TEST_F(SerialLineTest, EmptyLineSearchProbesEachAddressOnceInOrder)
{
    StartLine(3);
    ASSERT_TRUE(WaitFor([this] { return m_nFound >= 0; }));
    EXPECT_EQ(m_nFound, 0);
    const auto frames = m_sim.ReceivedFrames();
    ASSERT_EQ(frames.size(), 4u);
    for (size_t a = 0; a < frames.size(); ++a) {
        EXPECT_EQ(frames[a].address, a);
        EXPECT_EQ(frames[a].command, 0x00);
        EXPECT_TRUE(frames[a].wellFormed);
    }
    // No stray or malformed bytes. The probes' pace is counted in ticks by
    // PortEngineTest: over a pseudo-terminal the simulator sees a frame only
    // when the kernel passes it on, and nothing here bounds that delay.
    EXPECT_EQ(m_sim.ViolationReport(), "");
}

TEST_F(SerialLineTest, FoundUnitsAreAskedForTheirDetailVersionsByFirmware)
{
    m_sim.AddUnit(unitsim::SUnitConfig::ForFirmware(0, 0x66));
    m_sim.AddUnit(unitsim::SUnitConfig::ForFirmware(1, 0x68));
    m_sim.AddUnit(unitsim::SUnitConfig::ForFirmware(2, 4097));
    StartLine(2);
    ASSERT_TRUE(WaitFor([this] { return m_sim.CommandCount(2, 0x2F) == 1; }));
    // The simulator counts the command before the line has handled the reply, so the test also
    // waits until no reply is outstanding. The flag is read under the engine lock because the
    // line's threads change it.
    ASSERT_TRUE(WaitFor([this] {
        HALVIK::CLockGuard guard(m_line->GetEngineLock());
        return !m_line->m_bWaitReply;
    }));
    EXPECT_EQ(m_nFound, 3);
    EXPECT_EQ(m_sim.CommandCount(0, 0x2F), 0u);
    EXPECT_EQ(m_sim.CommandCount(1, 0x2F), 1u);
    // Held to the end of the test, so the units cannot change while they are examined.
    HALVIK::CLockGuard guard(m_line->GetEngineLock());
    auto* unit1 = dynamic_cast<CFoundUnit*>(m_line->GetUnit(1));
    auto* unit2 = dynamic_cast<CFoundUnit*>(m_line->GetUnit(2));
    ASSERT_TRUE(unit1 && unit2);
    EXPECT_FALSE(unit1->IsDetailPending());
    EXPECT_FALSE(unit2->IsDetailPending());
    EXPECT_FALSE(unit1->GetDetailVersionText().empty());
    EXPECT_EQ(m_sim.ViolationReport(), "");
}

TEST_F(SerialLineTest, HangUpEndsTheReadThreadWithItsLogLine)
{
    StartLine(0);
    // A first frame shows that the line is working before the terminal is hung up.
    ASSERT_TRUE(WaitFor([this] { return m_sim.ReceivedFrames().size() >= 1; }));
    m_sim.HangUp();
    ASSERT_TRUE(WaitFor([this] { return m_line->HasMonitorExited(); }));
    EXPECT_NE(Log().find("LEVEL=ERROR] CProtocolPolicy::OnThreadProc: ERROR_INVALID_HANDLE Exit Thread!"),
              std::string::npos);
    // The read thread's end does not disconnect the line; that still takes a call to Disconnect,
    // whose false means the line is no longer connected.
    EXPECT_TRUE(m_line->IsConnected());
    EXPECT_FALSE(m_line->Disconnect());
}

TEST_F(SerialLineTest, AfterDisconnectNoTickAndNoReadHappen)
{
    m_sim.AddUnit(unitsim::SUnitConfig::ForFirmware(0, 0x66));
    StartLine(0);
    // m_pLast is null until the search has found the unit. More than 20 ticks show that the timer
    // was running, so the standstill checked below means something.
    ASSERT_TRUE(WaitFor([this] { return m_factory.m_pLast.load() && m_factory.m_pLast.load()->m_nTicks > 20; }));
    EXPECT_FALSE(m_line->Disconnect());
    EXPECT_FALSE(m_line->IsConnected());
    EXPECT_FALSE(m_line->IsTimerRunning());
    EXPECT_FALSE(m_line->IsMonitorRunning());
    // Taken after Disconnect has returned: a thread still alive would move one of these counts
    // during the 50 ms pause. The unit is read here too, so it has to outlive the disconnect.
    const int ticks = m_factory.m_pLast.load()->m_nTicks;
    const int reads = m_line->m_nReads;
    const size_t frames = m_sim.ReceivedFrames().size();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_factory.m_pLast.load()->m_nTicks, ticks);
    EXPECT_EQ(m_line->m_nReads, reads);
    EXPECT_EQ(m_sim.ReceivedFrames().size(), frames);
    EXPECT_NE(Log().find("CProtocolPolicy::OnThreadProc: Exit Thread!"), std::string::npos);
    // The port is free again for the next connect.
    EXPECT_TRUE(m_line->Connect("COM5", 9600));
}

TEST(LineThreadsTest, DisconnectFromTheLinesOwnTickIsRefusedAndLaterDisconnectStopsAll)
{
    // The search's end goes into the event log of the application folder.
    TempDir dir;
    ScopedAppFolder app(dir.Path());
    CFakeLine line;
    line.m_nMaxAddress = 0;
    std::atomic<int> refused{-1};
    // Runs on the line's own tick. `refused` goes from -1 to 1 when Disconnect reports the line
    // still connected, or to 0 when it does not.
    line.m_pfnUnitsFound = [&line, &refused](const std::string&, int) { refused = line.Disconnect() ? 1 : 0; };
    ASSERT_TRUE(line.Connect("COM3", 9600));
    line.StartQuery();
    for (int i = 0; i < 4000 && refused < 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(refused, 1); // still connected: joining its own thread would hang
    EXPECT_TRUE(line.IsTimerRunning());
    // From the test's thread the same call can join the line's threads. It also ends them before
    // `refused`, declared after the line and so destroyed first, goes out of scope.
    EXPECT_FALSE(line.Disconnect());
    EXPECT_FALSE(line.IsTimerRunning());
}

TEST(ReadThreadTest, StopMonitorWithoutThreadReturnsFalse)
{
    CFakeLine line;
    // With no thread to stop, the call must return at once and not wait for one.
    EXPECT_FALSE(line.StopMonitor());
}

} // namespace

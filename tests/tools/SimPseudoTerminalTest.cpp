// The simulator over a real pseudo-terminal, as the station's COM transport
// meets it.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "tools/unitsim/SimWireFormat.h"
#include "tools/unitsim/UnitSimulator.h"

using namespace unitsim;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Upper bound for the serving thread to react; never reached when all is well.
constexpr auto kPatience = 5s;

// Runs the simulator and holds the station's end of its line open as fd; the tests add their own
// units.
class SimPty : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(sim.Start(&error)) << error;
        // Without O_NOCTTY the terminal could become the test's controlling one; with O_NONBLOCK a
        // read does not stall, so Read can keep its own time limit.
        fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        // TearDown runs after a failed SetUp too, when fd may still be -1.
        if (fd >= 0)
            ::close(fd);
        sim.Stop();
    }
    void Write(const Bytes& b) const
    {
        // A fatal assertion needs a void function and leaves only this one: the test itself goes
        // on after a short write.
        ASSERT_EQ(::write(fd, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    // Reads until count bytes came or the patience ran out.
    Bytes Read(std::size_t count) const
    {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (got.size() < count && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            // Short waits let the loop look at the deadline again. On a timeout the caller gets
            // fewer bytes than it asked for; a read may also bring more.
            if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
                continue;
            std::uint8_t buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    CUnitSimulator sim;
    int fd = -1;
};

// One station frame after another that got no reply, the simulator's thread
// held meanwhile as a loaded machine holds it (in its frame observer, after
// it answered a query): what is written then is seen late.
struct SLateCase {
    const char* name;
    std::chrono::milliseconds held; // the thread held after the station wrote the unanswered query
    std::chrono::milliseconds next; // the next query, after the unanswered one was written
    bool early;
};

void PrintTo(const SLateCase& c, std::ostream* out) { *out << c.name; }

class SimPtySeenLate : public SimPty, public testing::WithParamInterface<SLateCase> {
protected:
    void SetUp() override
    {
        // Installed before the simulator starts, so that the first frame already passes through
        // it.
        sim.SetFrameObserver([this](const SReceivedFrame& frame) {
            std::unique_lock<std::mutex> lock(m_HoldLock);
            // Only a frame for address 0 stops the thread; those for 1 and 2 pass even while the
            // hold is on.
            m_Held.wait(lock, [&] { return !m_bHold || frame.address != 0; });
        });
        SimPty::SetUp();
    }
    void TearDown() override
    {
        // A failed assertion may have left the hold on. The thread must be let out of the observer
        // before Stop, as it waits on members that are destroyed before sim.
        Hold(false);
        SimPty::TearDown();
    }
    void Hold(bool hold)
    {
        {
            std::lock_guard<std::mutex> lock(m_HoldLock);
            m_bHold = hold;
        }
        m_Held.notify_all();
    }

private:
    std::mutex m_HoldLock;
    std::condition_variable m_Held;
    bool m_bHold = false;
};

} // namespace

TEST_P(SimPtySeenLate, ATimeOutIsReckonedFromWhatTheSimulatorKnowsForSure)
{
    const SLateCase& c = GetParam();
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    Hold(true);
    Write(CSimWireFormat::Request(0, kCmdQuery)); // answered at once, then the thread is held
    ASSERT_EQ(Read(15).size(), 15u);
    const auto written = std::chrono::steady_clock::now();
    Write(CSimWireFormat::Request(1, kCmdQuery)); // nobody answers: 60 ticks
    std::this_thread::sleep_for(c.held);
    Hold(false);
    // A moment already past returns at once: held 100 ms with next 0 ms, the third query goes out
    // about 100 ms after the second and is still expected to be too early, while one 320 ms after
    // is on time.
    std::this_thread::sleep_until(written + c.next);
    Write(CSimWireFormat::Request(2, kCmdQuery));
    ASSERT_TRUE(sim.WaitForFrames(3, kPatience));
    std::vector<EViolationKind> kinds;
    for (const SViolation& v : sim.Violations())
        kinds.push_back(v.kind);
    // The whole list is compared, so a further violation of another kind fails the case too.
    EXPECT_EQ(kinds, c.early ? std::vector<EViolationKind>{EViolationKind::TooEarly} : std::vector<EViolationKind>{})
        << sim.ViolationReport();
}

INSTANTIATE_TEST_SUITE_P(Cases, SimPtySeenLate,
                         testing::Values(SLateCase{"SeenLateTheNextOnTime", 150ms, 320ms, false},
                                         SLateCase{"TheNextRightAfter", 0ms, 0ms, true},
                                         SLateCase{"BothSeenLateTheNextRightAfter", 100ms, 0ms, true}),
                         [](const testing::TestParamInfo<SLateCase>& info) { return info.param.name; });

TEST_F(SimPty, ControlAndFlowBytesPassUnchangedBothWays)
{
    SUnitConfig unit = SUnitConfig::ForFirmware(0x13, 0x68);
    sim.AddUnit(unit);
    // 0x0A, 0x0D and 0x11 in the request; 0xFF as a code byte.
    const Bytes command = CSimWireFormat::Request(0x13, kCmdCCCharge, {0x08, 0x0A, 0x0D});
    const Bytes resistance = CSimWireFormat::Request(0x13, kCmdCRDischarge, {0x01, 0xFF, 0xFF});
    Write(command);
    EXPECT_EQ(Read(6), CSimWireFormat::Acknowledgement(0x13, kCmdCCCharge));
    Write(resistance);
    EXPECT_EQ(Read(6), CSimWireFormat::Acknowledgement(0x13, kCmdCRDischarge));
    ASSERT_TRUE(sim.WaitForFrames(2, kPatience));
    EXPECT_EQ(sim.ReceivedFrames()[0].bytes, command);
    EXPECT_EQ(sim.ReceivedFrames()[1].bytes, resistance);
    // The first data byte selects channels by bit: 0x08 is bit 3. The code follows low byte first,
    // so 0x0A, 0x0D is 0x0D0A.
    EXPECT_EQ(sim.ChannelState(0x13, 3).code1, 0x0D0A);
    EXPECT_EQ(sim.ChannelState(0x13, 0).code1, 0xFFFF);

    sim.SetScript(0x13, 3, {SScriptSample{0x0A0D, 0x1311, static_cast<std::int16_t>(0xFF13)}});
    Write(CSimWireFormat::Request(0x13, kCmdSample, {0}));
    const Bytes sample = Read(54);
    ASSERT_EQ(sample.size(), 54u);
    // A channel takes 6 bytes after the first 4 of the reply, so channel 3 begins at 4 + 3 * 6 =
    // 22. Its three values come low byte first: 0x0A0D as 0D 0A, 0x1311 as 11 13, 0xFF13 as 13 FF.
    EXPECT_EQ(Bytes(sample.begin() + 4 + 18, sample.begin() + 4 + 24), (Bytes{0x0D, 0x0A, 0x11, 0x13, 0x13, 0xFF}));
    EXPECT_TRUE(sim.Violations().empty()) << sim.ViolationReport();
}

TEST_F(SimPty, StationMayCloseAndReopenTheLine)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    ::close(fd);
    // Kept in fd, so that TearDown closes the new descriptor and not the old one again.
    fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    Write(CSimWireFormat::Request(0, kCmdQuery));
    EXPECT_EQ(Read(15).size(), 15u);
    EXPECT_TRUE(sim.Running());
}

TEST_F(SimPty, HangUpIsSeenByTheStation)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    sim.HangUp();
    EXPECT_FALSE(sim.Running());
    pollfd p{fd, POLLIN, 0};
    // poll reports POLLHUP without being asked for it in events.
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    std::uint8_t b;
    const ssize_t n = ::read(fd, &b, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO));
}

TEST_F(SimPty, HangUpFaultFiresOnTheMatchingRequest)
{
    sim.AddUnit(SUnitConfig::ForFirmware(0, 0x68));
    SFault hang(EFaultKind::HangUp);
    // Limits the fault to sample requests: the query sent first must still get its 15 bytes.
    hang.command = kCmdSample;
    sim.InjectFault(hang);
    Write(CSimWireFormat::Request(0, kCmdQuery));
    EXPECT_EQ(Read(15).size(), 15u);
    Write(CSimWireFormat::Request(0, kCmdSample, {0}));
    // The simulator takes the request on its own thread, so its state is awaited rather than read
    // at once.
    EXPECT_TRUE(sim.WaitUntil([&] { return !sim.Running(); }, kPatience));
    EXPECT_TRUE(sim.HungUp());
}

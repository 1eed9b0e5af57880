/*
 * Checks that searching a line again is held off while someone walks its unit list, and works once
 * the walk has ended. A pseudo-terminal stands in for the serial line, and a sink counts status
 * texts and notes cleared tree nodes, which lets the test wait for a search to finish. The one
 * unit is put into the list by hand, since nothing answers on the line.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/Devices.h"
#include "engine/FoundUnit.h"
#include "engine/IDeviceListSink.h"
#include "engine/UnitListWalk.h"
#include "records/AppPaths.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

class CStatusSink : public IDeviceListSink {
public:
    void UpdateTreeNode(const std::string&, int) override {}
    void SetStatusText(const std::string&) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_nStatus;
        m_changed.notify_all();
    }
    void CloseDeviceLater(const std::string&) override {}
    void ClearDeviceNode(const std::string& portName) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        cleared.push_back(portName);
    }
    // The count is the total since the sink was made, not the number of new texts, so a status
    // that came before the call also satisfies it. Gives false after 30 seconds.
    bool WaitForStatus(int count)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, 30s, [&] { return m_nStatus >= count; });
    }
    std::vector<std::string> Cleared()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return cleared;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_nStatus = 0;
    std::vector<std::string> cleared;
};

// A line on a pseudo-terminal that no unit answers, searched up to address 0.
class RequeryDuringWalkTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_nMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_nMaster, 0);
        // The slave side can't be opened until it has been granted and unlocked.
        ASSERT_EQ(::grantpt(m_nMaster), 0);
        ASSERT_EQ(::unlockpt(m_nMaster), 0);
        AppPaths::SetAppFolder(m_dir.Path());
        WriteWholeFile(m_dir / "ZorControl.ini",
                       std::string("[PORTS]\nCOM64=") + ::ptsname(m_nMaster) + "\n[DEVICE]\nCOM64=0\n");
        // An empty folder in place of the system's tty class keeps the machine's own ports out of
        // the search.
        std::filesystem::create_directories(m_dir / "no-tty");
        CQueryDevice::Sources sources;
        sources.strTtyClass = m_dir / "no-tty";
        sources.strFtdiLibrary.clear();
        m_devices = std::make_unique<CDevices>(sources);
        m_devices->SetSink(&m_sink);
    }
    void TearDown() override
    {
        // The devices go first, while the terminal they have open and the sink they report to
        // still exist. After a failed SetUp this still runs, with no devices and perhaps no
        // descriptor.
        m_devices.reset();
        if (m_nMaster >= 0) ::close(m_nMaster);
        AppPaths::SetAppFolder(m_saved);
    }

    TempDir m_dir;
    std::string m_saved = AppPaths::AppFolder();
    int m_nMaster = -1;
    CStatusSink m_sink;
    std::unique_ptr<CDevices> m_devices;
};

TEST_F(RequeryDuringWalkTest, LineIsLeftAsItIsWhileAWalkHoldsItsUnits)
{
    ASSERT_TRUE(m_devices->OpenAll());
    ASSERT_TRUE(m_sink.WaitForStatus(1)); // the search found nothing
    COneDevice* line = m_devices->FindComDevice("COM64");
    ASSERT_TRUE(line && line->IsConnected());
    {
        // The engine lock is taken before the list lock, and both are released at the end of this
        // block, before the walk begins.
        HALVIK::CLockGuard engine(line->GetEngineLock());
        HALVIK::CLockGuard units(line->m_UnitListLock);
        st_UnitQueryInfo info;
        info.byLayout = 15;
        info.byVersion = 104;
        line->m_Units.push_back(std::make_unique<CFoundUnit>(64, info));
    }

    {
        CUnitListWalk walk(*line);
        // With the walk open this must change nothing: the line stays connected, keeps its unit
        // and its tree node isn't cleared.
        m_devices->RequeryCom("COM64");
        EXPECT_TRUE(line->IsConnected());
        EXPECT_EQ(line->GetUnitCount(), 1);
        EXPECT_TRUE(m_sink.Cleared().empty());
    }

    m_devices->RequeryCom("COM64");
    EXPECT_EQ(m_sink.Cleared(), std::vector<std::string>{"COM64"});
    // Waiting for the second status ensures the new search has reported before the units are
    // counted; the unit added by hand is gone by then.
    EXPECT_TRUE(m_sink.WaitForStatus(2)); // searched afresh
    EXPECT_EQ(line->GetUnitCount(), 0);
}

} // namespace

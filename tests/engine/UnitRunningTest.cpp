// Whether a line's files say that a unit runs a test, which makes a restart
// wait for a unit that does not answer its first query: a channel whose start
// was asked for but not yet acknowledged counts, since the unit may already
// run the start's first step.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/UnitRecovery.h"
#include "records/AppPaths.h"
#include "records/ChlStatus.h"
#include "records/UnitFile.h"
#include "records/UnitStatusFile.h"
#include "tests/support/TempDir.h"

namespace {

constexpr u8 kAddress = 2;
constexpr int kChl = 5;

struct SRunningCase {
    const char* name;
    u8 startRequest;
    u8 running;
    // Left by the channel's earlier test: a start does not clear it.
    u8 finished;
    u8 userStop;
    bool expected;
};

TEST(UnitRunningTest, AChannelRunningOrWithAStartNotYetAcknowledgedMakesItsUnitRunning)
{
    const SRunningCase cases[] = {
        {"running", 1, 1, 0, 0, true},
        {"start asked for, not yet acknowledged", 1, 0, 1, 0, true},
        {"finished", 0, 0, 1, 0, false},
        {"stopped by the operator", 0, 0, 0, 1, false},
        {"running, stopped by the operator", 0, 1, 0, 1, false},
    };
    for (const SRunningCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string line = dir / "_COM4";
        for (const char* sub : {"data", "sys/name", "sys/status"}) std::filesystem::create_directories(line + "/" + sub);
        CUnitFile names;
        names.SetUnitPath(line);
        names.SetUnitAddress(kAddress);
        ASSERT_TRUE(names.MakeDataFileName(kChl));
        ASSERT_TRUE(names.SaveUnitDataFileName());
        st_ChlStatus records[CUnitStatusFile::kRecords];
        for (int k = 0; k < CUnitStatusFile::kRecords; ++k) {
            records[k].nUnit = kAddress;
            records[k].nChl = u32(k);
        }
        records[kChl].bStartRequest = c.startRequest;
        records[kChl].bRunning = c.running;
        records[kChl].bFinished = c.finished;
        records[kChl].bUserStop = c.userStop;
        CUnitStatusFile status;
        ASSERT_TRUE(status.Save(kAddress, line, "/sys/", records, CUnitStatusFile::kRecords));
        EXPECT_EQ(c.expected, CUnitRecovery::IsUnitRunning(line, kAddress));
    }
}

} // namespace

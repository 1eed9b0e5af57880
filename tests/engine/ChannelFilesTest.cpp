// The disk-full bookkeeping of the channels' files: the operator is told once
// for the whole station while any channel loses records, and again once every
// channel has written (or closed its files) and space runs out anew.
#include <gtest/gtest.h>

#include "engine/ChannelFiles.h"

namespace {

TEST(ChannelFilesTest, TheStationIsToldOnceWhileAnyChannelLosesRecords)
{
    CChannelFiles a, b;
    bool first = false;
    EXPECT_TRUE(a.EnterDiskFull(&first));
    EXPECT_TRUE(first);
    EXPECT_FALSE(a.EnterDiskFull(&first)); // the same channel again: nothing new
    EXPECT_FALSE(first);
    EXPECT_TRUE(b.EnterDiskFull(&first)); // its own event line, no second alert
    EXPECT_FALSE(first);

    a.LeaveDiskFull();
    EXPECT_TRUE(a.EnterDiskFull(&first)); // b still loses records
    EXPECT_FALSE(first);
    a.LeaveDiskFull();
    b.CloseAll(); // a new test or a restart of b
    EXPECT_TRUE(b.EnterDiskFull(&first));
    EXPECT_TRUE(first);
    {
        CChannelFiles gone;
        EXPECT_TRUE(gone.EnterDiskFull(&first));
        EXPECT_FALSE(first);
    }
    b.LeaveDiskFull();
    EXPECT_TRUE(a.EnterDiskFull(&first)); // a channel that went away counts no more
    EXPECT_TRUE(first);
    a.LeaveDiskFull();
}

} // namespace

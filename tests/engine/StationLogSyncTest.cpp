// While a station is open, the debug log's timed sync to disk is its status
// writer's, so that a line's read step or tick that logs never waits for the
// disk; before and after, the logging thread syncs as it did.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "MappedLinesFolder.h"
#include "engine/Station.h"
#include "records/LogFile.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtcTime.h"

using namespace std::chrono;

TEST(StationLogSyncTest, AnOpenStationTakesTheDebugLogsTimedSyncOffTheLoggingThread)
{
    TempDir dir;
    CManualClock clock{UtcTime(2026, 3, 5, 10, 0, 0)};
    ScopedClock useClock{clock};
    const CQueryDevice::Sources sources = UseMappedLinesFolder(dir);
    AppPaths::SetStateFolder(dir / "state");
    CLogFile& log = CLogFile::Instance();
    // Each line a second after the last: its sync is due.
    auto timedLine = [&](const char* text) {
        clock.Advance(seconds(1));
        log.WriteLog(LOG_HIT, "%s", text);
    };

    timedLine("before the station");
    const u64 before = log.SyncCount();
    auto station = std::make_unique<CStation>(sources);
    ASSERT_TRUE(station->Open());
    timedLine("line of an open station");
    timedLine("another");
    EXPECT_EQ(before, log.SyncCount()) << "the logging thread synced the log itself";
    log.WriteLog(LOG_ERROR, "an error line");
    EXPECT_EQ(before + 1, log.SyncCount()) << "an error line is synced by its thread";
    station->WaitForStatusSaves();

    station.reset();
    timedLine("after the station");
    EXPECT_EQ(before + 2, log.SyncCount());
    const std::string text = ReadWholeFile(log.CurrentFileName());
    for (const char* line : {"line of an open station", "another", "after the station"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    log.Init("");
}

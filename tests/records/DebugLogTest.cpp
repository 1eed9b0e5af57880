/*
 * Drives the process-wide debug log with a clock set by hand and compares the resulting files,
 * mostly byte for byte. Lines go in through CLogFile::Instance() and come back by date through the
 * fixture. The clock starts one second before midnight, so advancing it by a second both makes a
 * timed sync due and moves on to the next day's file. What reaches the disk cannot be seen in the
 * file text, so the sync tests compare SyncCount() before and after.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <thread>

#include "records/Clock.h"
#include "records/LogFile.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtcTime.h"

using namespace std::chrono;

namespace {

class DebugLog : public testing::Test {
protected:
    std::string LogOf(const char* date) { return debugLog.Text(date); }

    // The order matters: members are built from top to bottom and destroyed in reverse, so the log
    // goes before the clock and the folder it was set up with.
    TempDir dir;
    CManualClock clock{UtcTime(2026, 12, 17, 23, 59, 59)};
    ScopedClock useClock{clock};
    ScopedDebugLog debugLog{dir.Path()};
};

} // namespace

TEST_F(DebugLog, LinesCarryTimeAndLevelAndTheDayChangesFileAtMidnight)
{
    auto& log = CLogFile::Instance();
    log.WriteLog(LOG_ERROR, "CChannel::Start UnitID=%d,ChlID=%d WriteStepFile Error!", 1, 2);
    // A level without a name is still logged, marked UNKNOW.
    log.WriteLog(7, "odd level");
    clock.Advance(seconds(1));
    // The message keeps its own line break and the log adds another, which leaves an empty line in
    // the file.
    log.WriteLog(LOG_HIT, "ends in a line break\r\n");

    EXPECT_EQ(LogOf("20261217"),
              "[2026-12-17 23:59:59 LEVEL=ERROR] CChannel::Start UnitID=1,ChlID=2 WriteStepFile Error!\r\n"
              "[2026-12-17 23:59:59 LEVEL=UNKNOW] odd level\r\n");
    EXPECT_EQ(LogOf("20261218"), "[2026-12-18 00:00:00 LEVEL=HIT] ends in a line break\r\n\r\n");
}

TEST_F(DebugLog, AnEarlierFileOfTheDayIsAppendedToAndClosingStopsTheDay)
{
    WriteWholeFile(dir / "Log/RQ_VOK_20261217.log", "earlier\r\n");
    CLogFile::Instance().Close();
    CLogFile::Instance().Init("");
    // Init takes the path up to the date; the log appends the day and ".log", which leads to the
    // file written above.
    CLogFile::Instance().Init(dir / "Log/RQ_VOK_");
    CLogFile::Instance().WriteLog(LOG_WARN, "w");
    CLogFile::Instance().Close();
    // After Close the line is dropped; it does not open the file again.
    CLogFile::Instance().WriteLog(LOG_WARN, "after close");
    EXPECT_EQ(LogOf("20261217"), "earlier\r\n[2026-12-17 23:59:59 LEVEL=WARN] w\r\n");
}

TEST_F(DebugLog, AnotherProcessWritingTheSameFileKeepsItsLines)
{
    CLogFile::Instance().WriteLog(LOG_HIT, "first");
    // A tool on the same application folder appends a line of its own.
    const std::string path = dir / "Log/RQ_VOK_20261217.log";
    const int other = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(other, 0);
    const std::string line = "tool line\r\n";
    ASSERT_EQ(::write(other, line.data(), line.size()), ssize_t(line.size()));
    ::close(other);
    // The log must write at the current end of the file. At an offset remembered from its own
    // first line it would overwrite the tool's line.
    CLogFile::Instance().WriteLog(LOG_HIT, "second");
    EXPECT_EQ(LogOf("20261217"), "[2026-12-17 23:59:59 LEVEL=HIT] first\r\n"
                                 "tool line\r\n"
                                 "[2026-12-17 23:59:59 LEVEL=HIT] second\r\n");
}

TEST_F(DebugLog, ALongMessageIsCutToTheLimitNotDropped)
{
    const std::string longText = "测" + std::string(5000, 'x');
    CLogFile::Instance().WriteLog(LOG_HIGH, "%s", longText.c_str());
    const std::string text = LogOf("20261217");
    const std::string header = "[2026-12-17 23:59:59 LEVEL=HIGH] ";
    // The limit counts the bytes of the message alone: 3 + 5000 are cut to kMaxMessage, and the
    // header and the two bytes of line break come on top.
    ASSERT_EQ(text.size(), header.size() + CLogFile::kMaxMessage + 2);
    EXPECT_EQ(text.substr(header.size(), 3), "测");
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(DebugLog, ConcurrentWritersNeverMixLines)
{
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) CLogFile::Instance().WriteLog(LOG_HIT, "writer %d line %d", t, i);
        });
    for (auto& w : writers) w.join();
    const std::string text = LogOf("20261217");
    size_t lines = 0;
    // Walks the file from break to break. Text after the last break fails the ASSERT, and 4
    // writers of 200 lines must give 800.
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(at, end - at);
        // rfind from position 0 can match only at the start, so this tests the prefix.
        EXPECT_EQ(line.rfind("[2026-12-17 23:59:59 LEVEL=HIT] writer ", 0), 0u) << line;
        ++lines;
        at = end + 2;
    }
    EXPECT_EQ(lines, 800u);
}

TEST_F(DebugLog, LinesAreSyncedToDiskAtAnErrorOrOnceASecond)
{
    auto& log = CLogFile::Instance();
    log.WriteLog(LOG_HIT, "first");
    // The first line may cause a sync itself, so the test counts from here on.
    const u64 first = log.SyncCount();
    for (int i = 0; i < 50; ++i) log.WriteLog(LOG_HIT, "line %d", i);
    EXPECT_EQ(first, log.SyncCount()) << "lines within a second share one sync";
    log.WriteLog(LOG_ERROR, "an error");
    EXPECT_EQ(first + 1, log.SyncCount());
    clock.Advance(seconds(1));
    log.WriteLog(LOG_WARN, "a second later");
    // The error line synced within the same second, and this one because a second has passed.
    // Changing to the next day's file adds no further sync to the count.
    EXPECT_EQ(first + 2, log.SyncCount());
    // Every line is in the file all the same.
    EXPECT_NE(LogOf("20261218").find("LEVEL=WARN] a second later\r\n"), std::string::npos);
    EXPECT_NE(LogOf("20261217").find("LEVEL=HIT] line 49\r\n"), std::string::npos);
}

TEST_F(DebugLog, WithASyncRequestTheTimedSyncIsAskedOfItAndAnErrorLineIsStillSyncedByItsThread)
{
    auto& log = CLogFile::Instance();
    std::vector<std::string> asked;
    // Just the addresses of these two serve as identities; their equal values play no part.
    const int owner = 0;
    const int other = 0;
    log.SetSyncRequest(&owner, [&asked](const std::string& folder) { asked.push_back(folder); });
    // Takes the request away when the test ends. It is declared after `asked`, so it runs while
    // the vector the callback refers to still exists.
    struct SEnd {
        const int* owner;
        ~SEnd() { CLogFile::Instance().SetSyncRequest(owner, nullptr); }
    } end{&owner};

    log.WriteLog(LOG_HIT, "first");
    // The first line may already have asked for a sync, so the record starts afresh.
    asked.clear();
    const u64 synced = log.SyncCount();
    clock.Advance(seconds(1));
    for (int i = 0; i < 20; ++i) log.WriteLog(LOG_HIT, "line %d", i);
    EXPECT_EQ(std::vector<std::string>{dir / "Log"}, asked) << "one timed sync a second, asked for the log's folder";
    EXPECT_EQ(synced, log.SyncCount()) << "the logging thread waited for the disk";

    log.WriteLog(LOG_ERROR, "an error");
    // An error does not wait for the request: the count rises at once and nothing more is asked.
    EXPECT_EQ(synced + 1, log.SyncCount());
    EXPECT_EQ(1u, asked.size());

    // Only its setter ends the request.
    log.SetSyncRequest(&other, nullptr);
    // The call with the other address changed nothing, so the next timed sync still goes to the
    // callback.
    clock.Advance(seconds(1));
    log.WriteLog(LOG_HIT, "asked again");
    EXPECT_EQ(2u, asked.size());
    log.SetSyncRequest(&owner, nullptr);
    clock.Advance(seconds(1));
    log.WriteLog(LOG_HIT, "synced here again");
    EXPECT_EQ(2u, asked.size());
    // Two above the start: the error line and this timed sync, which the logging thread does
    // itself now that the request is gone.
    EXPECT_EQ(synced + 2, log.SyncCount());
    EXPECT_NE(LogOf("20261218").find("LEVEL=HIT] synced here again\r\n"), std::string::npos);
}

// The names of the copies and workbooks of a channel's data file.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/BackupNames.h"
#include "records/Clock.h"
#include "records/StepRecords.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

// The own-name cases reuse the stem 20240305_100000_01_1 of this path and change only the folder
// and, for workbooks, the extension.
constexpr const char* kData = "/station/_COM3/data/20240305_100000_01_1.vqa";

// The same block serves as the backup settings and, in the cases with a test, as the test's start
// record, which supplies the batch number.
st_Start Settings(const char* folder, u8 defaultName, const char* name, const char* batch)
{
    st_Start s;
    s.SetBakDir(folder);
    s.bBakDefaultName = defaultName;
    s.SetBakFileName(name);
    s.SetBatchNo(batch);
    return s;
}

// With defaultName set, the data file's own name is used and name and batch have no effect.
// Otherwise the parts are joined as name, batch, two-digit unit and channel: cellA, B7, 1, 1 gives
// cellA_B7_01_1. An empty batch becomes 0000, and an empty folder gives an empty path.
TEST(BackupNamesTest, CopyTargets)
{
    const struct {
        const char* what;
        const char* folder;
        u8 defaultName;
        const char* name;
        const char* batch;
        bool withTest; // the channel holds a test (with the batch number)
        const char* timed;
        const char* onDemand;
        const char* workbook;
    } cases[] = {
        {"own name", "/mnt/bak", 1, "", "", true, "/mnt/bak/20240305_100000_01_1.vqa",
         "/mnt/bak/20240305_100000_01_1.vqa", "/mnt/bak/20240305_100000_01_1.xlsx"},
        {"folder with its separator", "/mnt/bak/", 1, "", "B7", true, "/mnt/bak/20240305_100000_01_1.vqa",
         "/mnt/bak/20240305_100000_01_1.vqa", "/mnt/bak/20240305_100000_01_1.xlsx"},
        {"custom name without batch", "/mnt/bak", 0, "cellA", "", true, "/mnt/bak/cellA_0000_01_1.vqa",
         "/mnt/bak/cellA_0000_01_1.vqa", "/mnt/bak/cellA_0000_01_1.xlsx"},
        {"custom name with batch", "/mnt/bak/", 0, "cellA", "B7", true, "/mnt/bak/cellA_B7_01_1.vqa",
         "/mnt/bak/cellA_B7_01_1.vqa", "/mnt/bak/cellA_B7_01_1.xlsx"},
        {"custom name of a channel without test", "/mnt/bak", 0, "cellA", "B7", false, "",
         "/mnt/bak/cellA_01_1.vqa", "/mnt/bak/cellA_0000_01_1.xlsx"},
        {"names holding a separator stay in the folder", "/mnt/bak", 0, "../x/cellA", "B/7", true,
         "/mnt/bak/.._x_cellA_B_7_01_1.vqa", "/mnt/bak/.._x_cellA_B_7_01_1.vqa",
         "/mnt/bak/.._x_cellA_B_7_01_1.xlsx"},
        {"no folder", "", 1, "", "", true, "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const st_Start settings = Settings(c.folder, c.defaultName, c.name, c.batch);
        // A null test is a channel without one. Its settings still hold B7, yet the copy on demand
        // leaves the batch part out and the workbook writes 0000, so both take the batch from the
        // test and not from the settings.
        const st_Start* test = c.withTest ? &settings : nullptr;
        // TargetPath receives no test, only settings, so the row without a test has no timed name
        // to compare.
        if (c.withTest) {
            EXPECT_EQ(c.timed, CBackupNames::TargetPath(settings, kData, 1, 1));
        }
        EXPECT_EQ(c.onDemand, CBackupNames::OnDemandPath(c.folder, c.defaultName, c.name, test, kData, 1, 1));
        EXPECT_EQ(c.workbook, CBackupNames::WorkbookPath(settings, test, kData, 1, 1));
    }
    // Unit address 11, channel index 7.
    EXPECT_EQ("/b/c_B7_12_8.vqa", CBackupNames::TargetPath(Settings("/b", 0, "c", "B7"), kData, 12, 8));
}

// A station started from another working folder puts its copies and
// workbooks where the same settings put them before.
TEST(BackupNamesTest, RelativeFoldersLieUnderTheApplicationFolder)
{
    // Declared first so that it outlives cwd: the process has to leave this folder before it is
    // removed.
    TempDir elsewhere;
    ScopedAppFolder app("/opt/zor");
    ScopedWorkingFolder cwd(elsewhere.Path());
    const struct {
        const char* folder;
        // The application folder is put in front as plain text, so "./bak/" keeps its "./", while
        // an absolute folder stays as it is.
        const char* expected; // the folder the files go into
    } cases[] = {{"bak", "/opt/zor/bak/"}, {"./bak/", "/opt/zor/./bak/"}, {"a/b", "/opt/zor/a/b/"},
                 {"/mnt/bak", "/mnt/bak/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const st_Start settings = Settings(c.folder, 1, "", "B7");
        const std::string folder = c.expected;
        EXPECT_EQ(folder + "20240305_100000_01_1.vqa", CBackupNames::TargetPath(settings, kData, 1, 1));
        // Asking for the default name makes the empty custom name and the batch B7 irrelevant;
        // only the folder differs between the cases.
        EXPECT_EQ(folder + "20240305_100000_01_1.vqa",
                  CBackupNames::OnDemandPath(c.folder, true, "", &settings, kData, 1, 1));
        EXPECT_EQ(folder + "20240305_100000_01_1.xlsx", CBackupNames::WorkbookPath(settings, &settings, kData, 1, 1));
    }
}

// The stamp goes in front of the last dot that follows the last slash, or at the end if there is
// none: cell.A_B7_01_1.xlsx keeps its first dot and gets the stamp before .xlsx.
TEST(BackupNamesTest, TimeStampedNamesCarryTheLocalTime)
{
    // This is 10:00:05 UTC on 5 March 2024, so the expected _20240305_100005 holds where local
    // time equals UTC.
    CManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(1709632805))};
    ScopedClock scoped(clock);
    const struct {
        const char* path;
        const char* stamped;
    } cases[] = {
        {"/mnt/bak/x.vqa", "/mnt/bak/x_20240305_100005.vqa"},
        {"/mnt/bak/cellA_B7_01_1.vqa", "/mnt/bak/cellA_B7_01_1_20240305_100005.vqa"},
        // a workbook keeps its own extension
        {"/mnt/books/20240305_100000_01_1.xlsx", "/mnt/books/20240305_100000_01_1_20240305_100005.xlsx"},
        {"/mnt/books/cell.A_B7_01_1.xlsx", "/mnt/books/cell.A_B7_01_1_20240305_100005.xlsx"},
        // a dot of the folder is no extension
        {"/mnt/b.k/x", "/mnt/b.k/x_20240305_100005"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.stamped, CBackupNames::TimeStamped(c.path)) << c.path;
}

} // namespace

// The database manager: shared files, rows built from the channel's values,
// the statements of a step and a test, failures logged once.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "records/ADBMgr.h"
#include "records/Clock.h"
#include "records/GbkText.h"
#include "records/OperatorAlert.h"
#include "records/ResString.h"
#include "tests/support/DbQuery.h"
#include "tests/support/ScopedTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr i64 kT0 = 1709632800; // 2024-03-05 10:00:00 UTC

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The operator's alerts, as texts.
struct CAlertTexts : IAlertSink {
    CAlertTexts() { COperatorAlert::Instance().SetSink(this); }
    ~CAlertTexts() override { COperatorAlert::Instance().SetSink(nullptr); }
    void ShowAlert(const std::string& text, const std::string&) override
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.push_back(text);
    }
    std::mutex lock;
    std::vector<std::string> texts;
};

class ADBMgrTest : public testing::Test {
protected:
    void TearDown() override
    {
        while (db.IsOpen(wpath)) db.CloseDB(wpath);
    }

    st_VqaData Record(u8 kind, u32 index, i32 voltage, i32 current) const
    {
        st_VqaData r{};
        r.byKind = kind;
        r.nRecordIndex = index;
        r.nCycle = 2;
        r.byStep = 3;
        r.byStepType = 1;
        r.nStepTime = 60;
        r.nVoltage = voltage;
        r.nCurrent = current;
        r.nCapacity = 3600 * 100 * 5; // 5 mAh at M = 100
        r.nEnergy = 3600 * 100 * 7;
        r.nTime = kT0;
        r.nCrc = 0xCAFEBABE;
        return r;
    }

    TempDir dir;
    CManualClock clock{std::chrono::system_clock::time_point(std::chrono::seconds(kT0))};
    ScopedClock scopedClock{clock};
    ScopedDebugLog debugLog{dir.Path()};
    CADBMgr& db = CADBMgr::Instance();
    std::string path = dir / "test.vqb";
    std::wstring wpath = Wide(path);
};

} // namespace

TEST_F(ADBMgrTest, TwoTestsShareOneFileAndTheLastUserClosesIt)
{
    ASSERT_TRUE(db.OpenDB(wpath));
    ASSERT_TRUE(db.OpenDB(wpath));
    ASSERT_TRUE(db.InsertIndexData(wpath, "3_1_1", 3, 1, 1, "", "", kT0));
    EXPECT_TRUE(FileExists(path + "-wal"));
    ASSERT_TRUE(db.CloseDB(wpath));
    EXPECT_TRUE(db.IsOpen(wpath));
    const st_VqaData r = Record(0, 1, 37012, 25000);
    EXPECT_TRUE(db.InsertRecToDataTable(wpath, "3_1_1", 1, 1, &r, 0, 10, 100));
    ASSERT_TRUE(db.CloseDB(wpath));
    EXPECT_FALSE(db.IsOpen(wpath));
    // Closed: every row is in the file itself, ready to be copied.
    EXPECT_FALSE(FileExists(path + "-wal"));
    EXPECT_TRUE(db.CloseDB(wpath));
    EXPECT_FALSE(db.CloseDB(L""));
    EXPECT_FALSE(db.OpenDB(L""));
    EXPECT_EQ("1", DbValue(path, "select count(*) from \"3_1_1\""));
}

TEST_F(ADBMgrTest, OperationsOnAFileNotOpenDoNothing)
{
    const st_VqaData r = Record(0, 1, 37012, 25000);
    EXPECT_FALSE(db.InsertRecToDataTable(wpath, "3_1_1", 1, 1, &r, 0, 10, 100));
    EXPECT_FALSE(db.InsertIndexData(wpath, "3_1_1", 3, 1, 1, "", "", kT0));
    EXPECT_FALSE(db.CreateRecToStaticTable(wpath, 3, 1, 1, 0, 1, 1, 1, 1, 0, 0));
    EXPECT_FALSE(db.UpdateStaticEnd(wpath, 3, 1, 1, 1, 0, 0, 0, 0));
    EXPECT_FALSE(db.UpdateIndexEndTime(wpath, 3, 1, 1));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(std::string::npos, debugLog.Text("20240305").find("CADBMgr"));
}

TEST_F(ADBMgrTest, DataRowsHoldTheRecordInMilliVoltsMilliAmpsAndMilliAmpHours)
{
    ASSERT_TRUE(db.OpenDB(wpath));
    ASSERT_TRUE(db.InsertIndexData(wpath, "3_1_1", 3, 1, 1, "", "", kT0));
    st_VqaData data = Record(0, 4, 37012, 25000);
    std::memcpy(data.reserved, "\x10\x00\x00\x00\x64\x00\x00\x00", 8); // 16 and 100
    st_VqaData log = Record(0xFF, 5, 37012, 25000);
    log.nStepTime = 8;
    ASSERT_TRUE(db.InsertRecToDataTable(wpath, "3_1_1", 1, 1, &data, 3661, 10, 100));
    ASSERT_TRUE(db.InsertRecToDataTable(wpath, "3_1_1", 1, 1, &log, 3662, 10, 100));
    const DbRows rows = DbQuery(path, "select F_Kind, F_Index, F_StepType, F_StepNo, F_CycleNo, "
                                      "round(F_Voltage, 3), F_Current, F_Value1, F_Value2, F_Capacity, F_Energy, "
                                      "F_StepTime, F_TestTime, F_AbsTime, F_Crc from \"3_1_1\" order by F_ID");
    const DbRows expected = {
        {"0", "4", "1", "3", "2", "3701.2", "250.0", "16.0", "10.0", "5.0", "7.0", "60", "3661", "1709632800",
         "3405691582"},
        {"255", "5", "1", "3", "2", "3701.2", "250.0", "0.0", "0.0", "5.0", "7.0", "8", "3662", "1709632800",
         "3405691582"},
    };
    EXPECT_EQ(expected, rows);
}

TEST_F(ADBMgrTest, IndexRowCarriesTheTestAndTwoUnknownTexts)
{
    ASSERT_TRUE(db.OpenDB(wpath));
    ASSERT_TRUE(db.InsertIndexData(wpath, "3_2_4", 3, 2, 4, GbkText::Utf8ToGbk("批号7"), "充电.job", kT0));
    const DbRows rows =
        DbQuery(path, "select F_DevName, F_UnitName, F_ChannelNo, F_BatchNo, F_JobFile, F_StartDateTime, "
                      "F_Param1, F_Text1, F_Text2, F_EndDateTime from HV_IndexFile");
    const DbRows expected = {
        {"3", "2", "4", "批号7", "充电.job", "2024-03-05 10:00:00", "0", "unknown", "unknown", "NULL"}};
    EXPECT_EQ(expected, rows);
    // The data table is there before the first record.
    EXPECT_EQ("0", DbValue(path, "select count(*) from \"3_2_4\""));
}

TEST_F(ADBMgrTest, StepStatementsFillTheStepRowOfTheNewestTest)
{
    ASSERT_TRUE(db.OpenDB(wpath));
    // Two tests of the same channel in one file, each with its step 1.
    for (int test = 0; test < 2; ++test) {
        ASSERT_TRUE(db.InsertIndexData(wpath, "3_1_1", 3, 1, 1, "", "", kT0));
        ASSERT_TRUE(db.CreateRecToStaticTable(wpath, 3, 1, 1, 0, 1, 1, 1, 1, 3501.5f, 500.0f));
    }
    clock.Advance(std::chrono::seconds(3600));
    ASSERT_TRUE(db.UpdateStaticCap36(wpath, 3, 1, 1, 1, 1200, 166.5));
    ASSERT_TRUE(db.UpdateStaticCap34(wpath, 3, 1, 1, 1, 600, 83.25));
    ASSERT_TRUE(db.UpdateStaticEnd(wpath, 3, 1, 1, 1, 4200.0f, 25.5f, 3600, 480.125));
    ASSERT_TRUE(db.UpdateIndexEndTime(wpath, 3, 1, 1));
    const DbRows steps = DbQuery(path, "select F_CycleNo, F_StepNo, F_StepType, F_StartVolt, F_StartCurr, F_EndVolt, "
                                       "F_EndCurr, F_Cap, F_Time, F_Cap36, F_Time36, F_Cap34, F_Time34, F_StepCount, "
                                       "F_ATime from HV_StaticFile order by F_ID");
    const DbRows expected = {
        {"1", "1", "1", "3501.5", "500.0", "0.0", "0.0", "0.0", "0", "0.0", "0", "0.0", "0", "1", "NULL"},
        {"1", "1", "1", "3501.5", "500.0", "4200.0", "25.5", "480.125", "3600", "166.5", "1200", "83.25", "600", "1",
         "2024-03-05 11:00:00"},
    };
    EXPECT_EQ(expected, steps);
    const DbRows ends = DbQuery(path, "select F_EndDateTime from HV_IndexFile order by F_ID");
    EXPECT_EQ((DbRows{{"NULL"}, {"2024-03-05 11:00:00"}}), ends);
}

TEST_F(ADBMgrTest, FailedInsertsReturnFalseAndAreLoggedOncePerFile)
{
    ASSERT_TRUE(db.OpenDB(wpath));
    const st_VqaData r = Record(0, 1, 37012, 25000);
    // No data table of that name was prepared, and another program removed
    // the statistics table.
    ASSERT_EQ("", DbValue(path, "drop table HV_StaticFile"));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(db.InsertRecToDataTable(wpath, "9_9_9", 1, 1, &r, 0, 10, 100));
        EXPECT_FALSE(db.CreateRecToStaticTable(wpath, 3, 1, 1, 0, 1, 1, 1, 1, 0, 0));
    }
    const std::string log = debugLog.Text("20240305");
    EXPECT_EQ(1u, Count(log, "CADBMgr::InsertRecToDataTable Error !")) << log;
    EXPECT_EQ(1u, Count(log, "Error !")) << log;
}

TEST_F(ADBMgrTest, RefusedFileIsLoggedShownToTheOperatorAndLeftAsItIs)
{
    CAlertTexts alerts;
    const std::string notes = "no database at all" + std::string(3000, '.');
    WriteWholeFile(path, notes);
    EXPECT_FALSE(db.OpenDB(wpath));
    EXPECT_FALSE(db.IsOpen(wpath));
    EXPECT_EQ(notes, ReadWholeFile(path));
    EXPECT_EQ(1u, Count(debugLog.Text("20240305"), "CADBMgr::OpenDB"));
    ASSERT_EQ(1u, alerts.texts.size());
    EXPECT_NE(std::string::npos, alerts.texts[0].find(path));
}

TEST_F(ADBMgrTest, OwnFileWithANeverEndingTriggerIsRefusedBeforeAnythingIsWritten)
{
    ASSERT_TRUE(db.OpenDB(wpath));
    ASSERT_TRUE(db.InsertIndexData(wpath, "3_1_1", 3, 1, 1, "B7", "", kT0));
    db.CloseDB(wpath);
    ASSERT_EQ("", DbValue(path, kNeverEndingTrigger));
    const std::string before = ReadWholeFile(path);
    CAlertTexts alerts;
    EXPECT_FALSE(db.OpenDB(wpath));
    EXPECT_FALSE(db.InsertIndexData(wpath, "3_1_1", 3, 1, 1, "B8", "", kT0));
    EXPECT_FALSE(db.IsOpen(wpath));
    EXPECT_EQ(before, ReadWholeFile(path));
    EXPECT_FALSE(FileExists(path + "-wal"));
    EXPECT_NE(std::string::npos, debugLog.Text("20240305").find("trigger forever")) << debugLog.Text("20240305");
    ASSERT_EQ(1u, alerts.texts.size());
    EXPECT_NE(std::string::npos, alerts.texts[0].find(path));
}

// A thread holding one file (a slow statement, a transaction) holds up no
// other file's inserts.
TEST_F(ADBMgrTest, OneFileInUseBlocksNoOtherFilesInserts)
{
    const std::string other = dir / "other.vqb";
    const std::wstring wother = Wide(other);
    ASSERT_TRUE(db.OpenDB(wpath));
    ASSERT_TRUE(db.OpenDB(wother));
    ASSERT_TRUE(db.InsertIndexData(wother, "3_1_2", 3, 1, 2, "", "", kT0));
    std::promise<void> held;
    std::promise<void> done;
    std::thread holder([&] {
        const CADBMgr::CTransaction transaction = db.Begin(wpath);
        held.set_value();
        done.get_future().wait();
    });
    held.get_future().wait();
    const st_VqaData r = Record(0, 1, 37012, 25000);
    auto insert = std::async(std::launch::async,
                             [&] { return db.InsertRecToDataTable(wother, "3_1_2", 1, 2, &r, 0, 10, 100); });
    const bool finished = insert.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    done.set_value();
    holder.join();
    ASSERT_TRUE(finished) << "the other file's insert waited for the first file";
    EXPECT_TRUE(insert.get());
    EXPECT_EQ("1", DbValue(other, "select count(*) from \"3_1_2\""));
    db.CloseDB(wother);
}

TEST_F(ADBMgrTest, RowsAfterTheDataFilesLastRecordAreDropped)
{
    ASSERT_TRUE(db.OpenDB(wpath));
    ASSERT_TRUE(db.InsertIndexData(wpath, "3_1_1", 3, 1, 1, "", "", kT0));
    st_VqaData records[4];
    for (u32 i = 0; i < 4; ++i) {
        records[i] = Record(0, i + 1, 37000, 100);
        records[i].nCrc = 1000 + i;
        ASSERT_TRUE(db.InsertRecToDataTable(wpath, "3_1_1", 1, 1, &records[i], 0, 10, 100));
    }
    // The file's last record is the third: the fourth row goes.
    EXPECT_EQ(1, db.DropRowsAfter(wpath, "3_1_1", &records[2]));
    EXPECT_EQ(0, db.DropRowsAfter(wpath, "3_1_1", &records[2]));
    EXPECT_EQ("3", DbValue(path, "select count(*) from \"3_1_1\""));
    // A record the table never got drops nothing.
    st_VqaData unknown = Record(0, 9, 1, 1);
    EXPECT_EQ(0, db.DropRowsAfter(wpath, "3_1_1", &unknown));
    EXPECT_EQ("3", DbValue(path, "select count(*) from \"3_1_1\""));
}

// Two lines resuming their tests into one new file at the same moment: the
// second opening waits for the first and shares its connection, so neither
// is refused.
TEST_F(ADBMgrTest, TwoThreadsOpeningOneNewFileAtOnceBothHaveItAndShareOneConnection)
{
    constexpr int kRounds = 300;
    int refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string file = dir / ("new" + std::to_string(round) + ".vqb");
        const std::wstring wfile = Wide(file);
        std::barrier both(2);
        auto open = [&] {
            both.arrive_and_wait();
            return db.OpenDB(wfile);
        };
        auto other = std::async(std::launch::async, open);
        const bool mine = open();
        const bool theirs = other.get();
        refused += !mine + !theirs;
        if (!mine || !theirs) {
            while (db.IsOpen(wfile)) db.CloseDB(wfile);
            continue;
        }
        // One connection with two users: the first close leaves it open.
        ASSERT_TRUE(db.CloseDB(wfile));
        EXPECT_TRUE(db.IsOpen(wfile));
        ASSERT_TRUE(db.CloseDB(wfile));
        EXPECT_FALSE(db.IsOpen(wfile));
    }
    EXPECT_EQ(0, refused) << "of " << 2 * kRounds << " openings";
}

// Another program holds the file as it is opened, longer than a statement
// waits for a busy file: the opening waits for it and goes on, and other
// files open meanwhile.
TEST_F(ADBMgrTest, AFileBusyAtItsOpeningIsWaitedForAndHoldsUpNoOtherFile)
{
    CDbBusyHolder holder(path);
    ASSERT_TRUE(holder.Held());
    auto opening = std::async(std::launch::async, [&] { return db.OpenDB(wpath); });
    const std::wstring other = Wide(dir / "other.vqb");
    EXPECT_TRUE(db.OpenDB(other));
    EXPECT_EQ(std::future_status::timeout, opening.wait_for(0s)) << "the busy file was not waited for";
    std::this_thread::sleep_for(500ms);
    holder.Release();
    EXPECT_TRUE(opening.get());
    EXPECT_TRUE(db.IsOpen(wpath));
    EXPECT_TRUE(db.InsertIndexData(wpath, "3_1_1", 3, 1, 1, "", "", kT0));
    db.CloseDB(other);
}

// A file another program keeps busy past an opening's time is refused like
// any file that cannot be opened, and left as it is.
TEST_F(ADBMgrTest, AFileBusyPastTheOpeningsTimeIsRefusedAndLeftAsItIs)
{
    ASSERT_EQ("", DbValue(path, "create table notes (line TEXT)"));
    const std::string before = ReadWholeFile(path);
    CDbBusyHolder holder(path);
    ASSERT_TRUE(holder.Held());
    CAlertTexts alerts;
    EXPECT_FALSE(db.OpenDB(wpath));
    holder.Release();
    EXPECT_FALSE(db.IsOpen(wpath));
    EXPECT_EQ(before, ReadWholeFile(path));
    // Told as busy, not as a file of another kind.
    const std::string log = debugLog.Text("20240305");
    EXPECT_NE(std::string::npos, log.find("CADBMgr::OpenDB " + path + " Error: busy in another program")) << log;
    EXPECT_EQ(std::string::npos, log.find("not a database")) << log;
    ASSERT_EQ(1u, alerts.texts.size());
    EXPECT_EQ(FormatResString(630, {path}), alerts.texts[0]);
}

namespace {

// The rows of the index and statistics tables and of channel 1's data table,
// "index|statistics|data".
std::string RowCounts(const std::string& path)
{
    return DbValue(path, "select (select count(*) from HV_IndexFile) || '|' || (select count(*) from HV_StaticFile) "
                         "|| '|' || (select count(*) from \"3_1_1\")");
}

} // namespace

// A test's index row goes in with its start record's row, a step's
// statistics row with the step's first record's row. When the file refuses
// either (a unique index another program added), or another program holds
// the file as they begin, neither is in the file, even once it is free
// again; the next transaction of the file goes in whole.
TEST_F(ADBMgrTest, RowsOfATransactionGoInTogetherOrNotAtAll)
{
    enum class EPair { Start, Step };
    const struct {
        const char* name;
        EPair pair;
        // What another program did to the file after its first test.
        const char* change;
        // Another program holds the file as the transaction begins.
        bool busy;
    } cases[] = {
        {"the index row refused", EPair::Start,
         "create unique index one on HV_IndexFile (F_DevName, F_UnitName, F_ChannelNo)", false},
        {"the start record's row refused", EPair::Start, "create unique index one on \"3_1_1\" (F_Kind, F_Index)",
         false},
        {"the statistics row refused", EPair::Step,
         "create unique index one on HV_StaticFile (F_DevName, F_UnitName, F_ChannelNo, F_StepCount)", false},
        {"the file busy as the transaction begins", EPair::Start, nullptr, true},
    };
    st_VqaData start = Record(0xFF, 1, 37000, 0);
    start.nStepTime = 8;
    const st_VqaData first = Record(0, 1, 37000, 100);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir / ("pair" + std::to_string(++n) + ".vqb");
        const std::wstring wfile = Wide(file);
        // The file's first test of channel 1, then the other program's change.
        ASSERT_TRUE(db.OpenDB(wfile));
        ASSERT_TRUE(db.InsertIndexData(wfile, "3_1_1", 3, 1, 1, "", "", kT0));
        ASSERT_TRUE(db.InsertRecToDataTable(wfile, "3_1_1", 1, 1, &start, 0, 10, 100));
        ASSERT_TRUE(db.InsertRecToDataTable(wfile, "3_1_1", 1, 1, &first, 0, 10, 100));
        ASSERT_TRUE(db.CreateRecToStaticTable(wfile, 3, 1, 1, 0, 1, 1, 1, 1, 3700, 100));
        db.CloseDB(wfile);
        if (c.change) {
            ASSERT_EQ("", DbValue(file, c.change));
        }
        ASSERT_TRUE(db.OpenDB(wfile));
        const std::string before = RowCounts(file);
        ASSERT_EQ("1|1|2", before);

        CDbBusyHolder holder(file);
        if (!c.busy) holder.Release();
        CADBMgr::CTransaction transaction = db.Begin(wfile);
        holder.Release();
        bool went[2];
        if (c.pair == EPair::Start) {
            went[0] = db.InsertIndexData(wfile, "3_1_1", 3, 1, 1, "", "", kT0);
            went[1] = db.InsertRecToDataTable(wfile, "3_1_1", 1, 1, &start, 0, 10, 100);
        } else {
            went[0] = db.InsertRecToDataTable(wfile, "3_1_1", 1, 1, &first, 0, 10, 100);
            went[1] = db.CreateRecToStaticTable(wfile, 3, 1, 1, 0, 1, 1, 1, 1, 3700, 100);
        }
        EXPECT_FALSE(went[0] && went[1]);
        EXPECT_FALSE(transaction.Commit());
        EXPECT_EQ(before, RowCounts(file));

        CADBMgr::CTransaction next = db.Begin(wfile);
        EXPECT_TRUE(db.InsertIndexData(wfile, "3_1_2", 3, 1, 2, "", "", kT0));
        EXPECT_TRUE(db.InsertRecToDataTable(wfile, "3_1_2", 1, 2, &start, 0, 10, 100));
        EXPECT_TRUE(next.Commit());
        EXPECT_EQ("2", DbValue(file, "select count(*) from HV_IndexFile"));
        EXPECT_EQ("1", DbValue(file, "select count(*) from \"3_1_2\""));
        db.CloseDB(wfile);
    }
}

// Another program's unique index refuses rows: the operator learns of it
// once for the file in the run, in the window's language, and once more in
// each start of channels that meets it.
TEST_F(ADBMgrTest, ARefusedRowIsToldOncePerFileInTheOperatorsLanguage)
{
    const std::string other = dir / "other.vqb";
    const st_VqaData r = Record(0, 1, 37012, 25000);
    for (const std::string& file : {path, other}) {
        ASSERT_TRUE(db.OpenDB(Wide(file)));
        ASSERT_TRUE(db.InsertIndexData(Wide(file), "3_1_1", 3, 1, 1, "", "", kT0));
        ASSERT_TRUE(db.InsertRecToDataTable(Wide(file), "3_1_1", 1, 1, &r, 0, 10, 100));
        ASSERT_EQ("", DbValue(file, "create unique index one on \"3_1_1\" (F_Index)"));
    }
    CAlertTexts alerts;
    const auto refuse = [&](const std::string& file, int times) {
        for (int i = 0; i < times; ++i) EXPECT_FALSE(db.InsertRecToDataTable(Wide(file), "3_1_1", 1, 1, &r, 0, 10, 100));
    };
    // The table's text up to its first value, the file and the reason.
    const auto told = [&](size_t i, const std::string& file, const std::string& table) {
        ASSERT_LT(i, alerts.texts.size());
        const std::string& text = alerts.texts[i];
        EXPECT_EQ(0u, text.find(table.substr(0, table.find("%s")))) << text;
        EXPECT_NE(std::string::npos, text.find(file)) << text;
        EXPECT_NE(std::string::npos, text.find("UNIQUE constraint failed")) << text;
    };
    const std::string chinese = LoadBuiltinString(631);
    const auto english = ParseStringTable(ReadWholeFile(ZOR_RESOURCES_DIR "/strings-en.tsv"));
    ASSERT_TRUE(english.count(631));
    refuse(path, 5);
    ASSERT_EQ(1u, alerts.texts.size());
    told(0, path, chinese);
    refuse(other, 2);
    ASSERT_EQ(2u, alerts.texts.size());
    told(1, other, chinese);

    SetResStringSource([&](u32 id) -> std::optional<std::string> {
        const auto found = english.find(id);
        return found == english.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    {
        const CADBMgr::CStartRound start;
        refuse(path, 3);
    }
    SetResStringSource(nullptr);
    ASSERT_EQ(3u, alerts.texts.size());
    told(2, path, english.at(631));
    refuse(path, 1);
    refuse(other, 1);
    EXPECT_EQ(3u, alerts.texts.size());
    db.CloseDB(Wide(other));
}

// A start of many channels into a file another program holds: the first
// opening waits for it and tells the operator, the start's later openings
// are refused at once; the next start tries the file again.
TEST_F(ADBMgrTest, AStartOfChannelsWaitsForABusyFileOnce)
{
    CAlertTexts alerts;
    CDbBusyHolder holder(path);
    ASSERT_TRUE(holder.Held());
    {
        const CADBMgr::CStartRound start;
        for (int channel = 0; channel < 4; ++channel) EXPECT_FALSE(db.OpenDB(wpath));
    }
    const std::string log = debugLog.Text("20240305");
    EXPECT_EQ(1u, Count(log, "CADBMgr::OpenDB " + path + " Error")) << log;
    EXPECT_EQ(3u, Count(log, "not waited for again")) << log;
    ASSERT_EQ(1u, alerts.texts.size());
    EXPECT_EQ(FormatResString(630, {path}), alerts.texts[0]);
    holder.Release();
    const CADBMgr::CStartRound next;
    EXPECT_TRUE(db.OpenDB(wpath));
}

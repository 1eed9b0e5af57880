// The database library over SQLite: tables and columns of a database file,
// refusal of files it must not write, quoted names, the checkpoint thread.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <cstring>
#include <iterator>

#include "records/rqdb/RqDb.h"
#include "records/rqdb/SqliteDbConn.h"
#include "tests/support/DbQuery.h"
#include "tests/support/SignalStackProbe.h"
#include "tests/support/TempDir.h"

namespace {

// A connection released at the end of the scope.
struct Conn {
    Conn() { EXPECT_EQ(0, RQDB_Init(kRqDbVersion, &p)); }
    ~Conn()
    {
        if (p) p->Release();
    }
    IDbConn* operator->() const { return p; }
    IDbConn* p = nullptr;
};

std::string Columns(const std::string& path, const std::string& table)
{
    std::string text;
    for (const auto& row : DbQuery(path, "select name || ' ' || type from pragma_table_info('" + table + "')"))
        text += row[0] + ",";
    return text;
}

// The column list of a table the station makes, as its own statement
// writes it.
std::string StationColumns(const char* const* columns)
{
    std::string text = "F_ID INTEGER PRIMARY KEY";
    for (size_t i = 0; columns[i]; ++i) text += std::string(", ") + columns[i];
    return text;
}

// The station's own file, with one test of channel 3_1_1 in it: its index
// row and one record.
void MakeStationFile(const std::string& path)
{
    Conn conn;
    ASSERT_TRUE(conn->Open(path.c_str(), 0, -1)) << conn->LastError();
    ASSERT_TRUE(conn->PrepareTable("3_1_1"));
    st_DbIndexRow row{};
    ASSERT_TRUE(conn->InsertIndexRow("HV_IndexFile", &row));
    st_DbDataRow record{};
    ASSERT_TRUE(conn->InsertDataRow("3_1_1", &record));
}

// Runs every statement of `script` on one connection, as another program
// would; "" or the error.
std::string RunScript(const std::string& path, const std::string& script)
{
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = "cannot open";
    } else {
        char* message = nullptr;
        if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
            error = message ? message : "failed";
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return error;
}

// What another program may write into the schema directly: the row of
// `name` says it is of `type`. SQLite reads the object from its CREATE
// text, whatever the case of the type.
std::string SpellType(const std::string& name, const std::string& type)
{
    return "pragma writable_schema = on; update sqlite_master set type = '" + type + "' where name = '" + name +
           "'; pragma writable_schema = off";
}

// Another program's trigger that empties a channel's data table whenever
// the station adds a test.
constexpr const char* kWipeTrigger = "create trigger wipe after insert on HV_IndexFile begin delete from \"3_1_1\"; end";

// One call of replace() over a megabyte that runs for seconds: the progress
// handler cannot cut it.
constexpr const char* kSlowCall =
    "length(replace(substr(hex(zeroblob(500000)), 1, 1000000), hex(zeroblob(250000)) || '1', ''))";

} // namespace

TEST(DatabaseLibraryTest, InitTakesOnlyItsVersionText)
{
    IDbConn* conn = reinterpret_cast<IDbConn*>(1);
    EXPECT_NE(0, RQDB_Init("RQDB_VER_2.0", &conn));
    EXPECT_EQ(nullptr, conn);
    ASSERT_EQ(0, RQDB_Init("RQDB_VER_1.0", &conn));
    ASSERT_NE(nullptr, conn);
    EXPECT_EQ(2u, conn->AddRef());
    EXPECT_EQ(1u, conn->Release());
    EXPECT_EQ(0u, conn->Release());
    RQDB_Exit();
}

TEST(DatabaseLibraryTest, TheCheckpointThreadHasItsAlternateSignalStack)
{
    TempDir dir;
    const std::string path = dir / "t.vqb";
    const size_t threadsBefore = std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                               std::filesystem::directory_iterator());
    Conn conn;
    ASSERT_TRUE(conn->Open(path.c_str(), 0, -1)) << conn->LastError();
    // The connection's own thread runs beside this one.
    EXPECT_GT(size_t(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                   std::filesystem::directory_iterator())),
              threadsBefore);
    EXPECT_EQ(ThreadsWithoutSignalStack(), std::vector<pid_t>{});
}

TEST(DatabaseLibraryTest, NewFileGetsTheIndexStatisticsAndDataTables)
{
    TempDir dir;
    const std::string path = dir / "t.vqb";
    {
        Conn conn;
        ASSERT_TRUE(conn->Open(path.c_str(), 0, -1)) << conn->LastError();
        ASSERT_TRUE(conn->PrepareTable("3_1_2"));
        // A second prepare finds the table as it made it.
        ASSERT_TRUE(conn->PrepareTable("3_1_2"));
    }
    EXPECT_EQ("wal", DbValue(path, "pragma journal_mode"));
    EXPECT_EQ("F_ID INTEGER,F_DevName INTEGER,F_UnitName INTEGER,F_ChannelNo INTEGER,F_BatchNo TEXT,F_JobFile TEXT,"
              "F_StartDateTime TEXT,F_Param1 INTEGER,F_Param2 INTEGER,F_Param3 INTEGER,F_Text1 TEXT,F_Text2 TEXT,"
              "F_EndDateTime TEXT,",
              Columns(path, "HV_IndexFile"));
    EXPECT_EQ("F_ID INTEGER,F_DevName INTEGER,F_UnitName INTEGER,F_ChannelNo INTEGER,F_Spare INTEGER,"
              "F_CycleNo INTEGER,F_StepNo INTEGER,F_StepType INTEGER,F_StartVolt REAL,F_EndVolt REAL,"
              "F_StartCurr REAL,F_EndCurr REAL,F_Cap REAL,F_Time INTEGER,F_Cap36 REAL,F_Time36 INTEGER,"
              "F_Cap34 REAL,F_Time34 INTEGER,F_Spare1 INTEGER,F_Spare2 INTEGER,F_Spare3 INTEGER,"
              "F_StepCount INTEGER,F_ATime TEXT,",
              Columns(path, "HV_StaticFile"));
    EXPECT_EQ("F_ID INTEGER,F_Kind INTEGER,F_Index INTEGER,F_StepType INTEGER,F_StepNo INTEGER,F_Spare INTEGER,"
              "F_CycleNo INTEGER,F_Current REAL,F_Voltage REAL,F_Value1 REAL,F_Value2 REAL,F_Capacity REAL,"
              "F_Energy REAL,F_StepTime INTEGER,F_TestTime INTEGER,F_AbsTime INTEGER,F_Crc INTEGER,",
              Columns(path, "3_1_2"));
}

// Files the library must never write: it refuses them and leaves every byte.
TEST(DatabaseLibraryTest, FileThatIsNoDatabaseOrHasOtherColumnsIsRefusedUntouched)
{
    TempDir dir;
    const std::string text = dir / "notes.vqb";
    WriteWholeFile(text, std::string("these are an operator's notes, not a database\n") + std::string(5000, 'x'));
    const std::string other = dir / "other.vqb";
    ASSERT_EQ("", DbValue(other, "create table HV_IndexFile (a INTEGER, b TEXT)"));
    const std::string otherBytes = ReadWholeFile(other);

    struct Case {
        std::string path;
        std::string before;
        const char* why;
    } cases[] = {{text, ReadWholeFile(text), "not a database"}, {other, otherBytes, "other columns"}};
    for (const Case& c : cases) {
        Conn conn;
        EXPECT_FALSE(conn->Open(c.path.c_str(), 0, -1)) << c.path;
        EXPECT_NE(std::string(conn->LastError()).find(c.why), std::string::npos) << conn->LastError();
        EXPECT_FALSE(conn->PrepareTable("3_1_1"));
        EXPECT_EQ(c.before, ReadWholeFile(c.path)) << c.path;
        EXPECT_FALSE(FileExists(c.path + "-wal")) << c.path;
    }
}

// A file holding anything that the station's own statements would run
// (code, constraints, computed values) is refused at the open, before
// anything is written: it could run for ever inside an insert (or for
// seconds in one function call), holding up the line that writes it.
TEST(DatabaseLibraryTest, FileHoldingAnythingThatRunsOnAWriteIsRefusedUntouched)
{
    const std::string index = StationColumns(CSqliteDbConn::kIndexColumns);
    const std::string data = StationColumns(CSqliteDbConn::kDataColumns);
    const struct {
        const char* what;
        std::vector<std::string> sql;
        const char* why;
    } cases[] = {
        {"trigger",
         {"create trigger stamp after insert on HV_IndexFile begin update HV_IndexFile set F_Text1 = 'x'; end"},
         "trigger stamp"},
        {"trigger of a data table", {"create trigger keep before delete on \"3_1_1\" begin select raise(ignore); end"},
         "trigger keep"},
        {"view", {"create view tests as select F_BatchNo from HV_IndexFile"}, "view tests"},
        {"never-ending trigger", {kNeverEndingTrigger}, "trigger forever"},
        {"CHECK constraint costing seconds an insert",
         {"drop table HV_IndexFile", "create table HV_IndexFile (" + index + ", check (" + kSlowCall + " > 0))"},
         "table HV_IndexFile holds more than the station's columns"},
        {"CHECK constraint of a column of a data table",
         {"drop table \"3_1_1\"",
          "create table \"3_1_1\" (" + data.substr(0, data.find(", F_Index")) + " check (F_Kind in (0, 255))" +
              data.substr(data.find(", F_Index")) + ")"},
         "table 3_1_1 holds more than the station's columns"},
        {"generated column", {"alter table HV_StaticFile add column F_Hex TEXT generated always as (hex(F_Cap))"},
         "table HV_StaticFile holds more than the station's columns"},
        {"expression default",
         {"drop table HV_IndexFile",
          "create table HV_IndexFile (" + index.substr(0, index.rfind(" TEXT")) +
              " TEXT DEFAULT (hex(randomblob(8))))"},
         "table HV_IndexFile holds more than the station's columns"},
        {"index of an expression", {"create index costly on \"3_1_1\" (abs(F_Voltage))"},
         "index costly of table 3_1_1"},
        {"index with a condition", {"create index some on HV_StaticFile (F_StepCount) where F_Cap > 0"},
         "index some of table HV_StaticFile"},
        {"table of the station's layout without row ids",
         {"create table \"3_1_2\" (" + data + ") without rowid"}, "table 3_1_2 holds more"},
        {"trigger whose row says Trigger", {kWipeTrigger, SpellType("wipe", "Trigger")}, "trigger wipe"},
        {"trigger whose row says TRIGGER", {kWipeTrigger, SpellType("wipe", "TRIGGER")}, "trigger wipe"},
        {"view whose row says VIEW",
         {"create view tests as select F_BatchNo from HV_IndexFile", SpellType("tests", "VIEW")}, "view tests"},
        {"index of an expression whose row says Index",
         {"create index costly on \"3_1_1\" (abs(F_Voltage))", SpellType("costly", "Index")},
         "index costly of table 3_1_1"},
        {"index table with a CHECK constraint whose row says Table",
         {"drop table HV_IndexFile", "create table HV_IndexFile (" + index + ", check (F_DevName > 0))",
          SpellType("HV_IndexFile", "Table")},
         "table HV_IndexFile holds more than the station's columns"},
        {"row of a type SQLite has none of",
         {"create table notes (F_Key TEXT unique)", SpellType("sqlite_autoindex_notes_1", "key")},
         "key sqlite_autoindex_notes_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "t.vqb";
        MakeStationFile(path);
        for (const std::string& sql : c.sql) ASSERT_EQ("", RunScript(path, sql)) << sql;
        const std::string before = ReadWholeFile(path);
        const DbRows records = DbQuery(path, "select * from \"3_1_1\"");
        Conn conn;
        EXPECT_FALSE(conn->Open(path.c_str(), 0, -1));
        EXPECT_NE(std::string(conn->LastError()).find(c.why), std::string::npos) << conn->LastError();
        st_DbIndexRow row{};
        EXPECT_FALSE(conn->InsertIndexRow("HV_IndexFile", &row));
        EXPECT_EQ(records, DbQuery(path, "select * from \"3_1_1\""));
        EXPECT_EQ(before, ReadWholeFile(path));
        EXPECT_FALSE(FileExists(path + "-wal"));
    }
}

// What the station made opens again, however many channels wrote into it,
// and so does what another program may add that runs nothing on the
// station's writes: tables of its own (its constraints apply to its own
// rows) and indexes of plain columns.
TEST(DatabaseLibraryTest, StationsOwnFileOpensAgainWithEveryChannelsTableAndHarmlessAdditions)
{
    const struct {
        const char* what;
        int channels;
        std::vector<std::string> sql;
    } cases[] = {
        {"one channel", 1, {}},
        {"the channels of a 250-unit line", 2000, {}},
        {"another program's table with a CHECK constraint",
         1,
         {"create table notes (F_Text TEXT check (length(F_Text) < 100), F_At TEXT default (datetime('now')))"}},
        {"indexes of plain columns",
         1,
         {"create index batches on HV_IndexFile (F_BatchNo)",
          "create unique index records on \"3_1_1\" (F_Index desc, F_Kind)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir / "t.vqb";
        {
            Conn conn;
            ASSERT_TRUE(conn->Open(path.c_str(), 0, -1)) << conn->LastError();
            for (int k = 0; k < c.channels; ++k) {
                const std::string table = "3_" + std::to_string(k / 8 + 1) + "_" + std::to_string(k % 8 + 1);
                ASSERT_TRUE(conn->PrepareTable(table.c_str()));
            }
        }
        for (const std::string& sql : c.sql) ASSERT_EQ("", DbValue(path, sql)) << sql;
        Conn conn;
        ASSERT_TRUE(conn->Open(path.c_str(), 0, -1)) << conn->LastError();
        EXPECT_TRUE(conn->PrepareTable("3_1_1")) << conn->LastError();
        st_DbDataRow row{};
        EXPECT_TRUE(conn->InsertDataRow("3_1_1", &row)) << conn->LastError();
    }
}

// Code another program adds while the station holds the file open, whose one
// function call would run for seconds over values it builds: the values may
// not grow that long, so the statement fails at once instead.
TEST(DatabaseLibraryTest, OneFunctionCallBuildsNoValuePastTheBound)
{
    TempDir dir;
    const std::string path = dir / "t.vqb";
    Conn conn;
    ASSERT_TRUE(conn->Open(path.c_str(), 0, -1));
    ASSERT_TRUE(conn->PrepareTable("3_1_1"));
    ASSERT_EQ("", DbValue(path, std::string("create trigger slow after insert on \"3_1_1\" begin select ") + kSlowCall +
                                    "; end"));
    st_DbDataRow row{};
    EXPECT_FALSE(conn->InsertDataRow("3_1_1", &row));
    EXPECT_NE(std::string(conn->LastError()).find("too big"), std::string::npos) << conn->LastError();
    // The station's own rows are far inside the bound.
    ASSERT_EQ("", DbValue(path, "drop trigger slow"));
    st_DbIndexRow index{};
    std::memset(index.szBatchNo, '7', sizeof(index.szBatchNo));
    std::memset(index.szJobFile, '\xB5', sizeof(index.szJobFile)); // GBK lead bytes: three UTF-8 bytes a pair
    EXPECT_TRUE(conn->InsertIndexRow("HV_IndexFile", &index)) << conn->LastError();
    EXPECT_TRUE(conn->InsertDataRow("3_1_1", &row)) << conn->LastError();
}

// Code another program adds while the station holds the file open: the
// statement that runs it is interrupted, and the file is not written again,
// so the line writing it goes on.
TEST(DatabaseLibraryTest, StatementPastItsTimeEndsAndTheFileIsWrittenNoMore)
{
    TempDir dir;
    const std::string path = dir / "t.vqb";
    Conn conn;
    ASSERT_TRUE(conn->Open(path.c_str(), 0, -1));
    ASSERT_TRUE(conn->PrepareTable("3_1_1"));
    ASSERT_EQ("", DbValue(path, kNeverEndingTrigger));
    ASSERT_TRUE(conn->ExecSql("BEGIN IMMEDIATE"));
    st_DbDataRow data{};
    ASSERT_TRUE(conn->InsertDataRow("3_1_1", &data));
    st_DbIndexRow index{};
    EXPECT_FALSE(conn->InsertIndexRow("HV_IndexFile", &index));
    EXPECT_NE(std::string(conn->LastError()).find("ran over its time"), std::string::npos) << conn->LastError();
    EXPECT_FALSE(conn->InsertDataRow("3_1_1", &data));
    EXPECT_FALSE(conn->ExecSql("delete from \"3_1_1\""));
    EXPECT_NE(std::string(conn->LastError()).find("ran over its time"), std::string::npos) << conn->LastError();
    // The interrupted transaction holds the file against no other program.
    EXPECT_EQ("", DbValue(path, "insert into \"3_1_1\" (F_Index) values (7)"));
    conn->Close();
    EXPECT_EQ("0", DbValue(path, "select count(*) from HV_IndexFile"));
    EXPECT_EQ("7", DbValue(path, "select group_concat(F_Index) from \"3_1_1\""));
}

// However the table's schema row spells its type.
TEST(DatabaseLibraryTest, DataTableOfAnotherLayoutIsRefused)
{
    for (const char* type : {"table", "Table", "TABLE"}) {
        SCOPED_TRACE(type);
        TempDir dir;
        const std::string path = dir / "t.vqb";
        ASSERT_EQ("", RunScript(path, "create table \"3_1_1\" (F_ID INTEGER PRIMARY KEY, F_Kind INTEGER); " +
                                          SpellType("3_1_1", type)));
        Conn conn;
        ASSERT_TRUE(conn->Open(path.c_str(), 0, -1));
        EXPECT_FALSE(conn->PrepareTable("3_1_1"));
        EXPECT_NE(std::string(conn->LastError()).find("other columns"), std::string::npos) << conn->LastError();
        st_DbDataRow row{};
        EXPECT_FALSE(conn->InsertDataRow("3_1_1", &row));
        EXPECT_EQ("0", DbValue(path, "select count(*) from \"3_1_1\""));
    }
}

// A table name is an identifier, never statement text.
TEST(DatabaseLibraryTest, TableNamesAreQuoted)
{
    TempDir dir;
    const std::string path = dir / "t.vqb";
    const char* name = "x\"; drop table HV_IndexFile; --";
    {
        Conn conn;
        ASSERT_TRUE(conn->Open(path.c_str(), 0, -1));
        ASSERT_TRUE(conn->PrepareTable(name));
        st_DbDataRow row{};
        row.nIndex = 7;
        ASSERT_TRUE(conn->InsertDataRow(name, &row));
    }
    EXPECT_EQ("7", DbValue(path, "select F_Index from " + DbQuoteIdentifier(name)));
    EXPECT_EQ("0", DbValue(path, "select count(*) from HV_IndexFile"));
    EXPECT_EQ("\"a\"\"b\"", DbQuoteIdentifier("a\"b"));
}

TEST(DatabaseLibraryTest, BoundValuesAreNeverStatementText)
{
    TempDir dir;
    const std::string path = dir / "t.vqb";
    Conn conn;
    ASSERT_TRUE(conn->Open(path.c_str(), 0, -1));
    st_DbIndexRow row{};
    row.nDevice = 3;
    ASSERT_TRUE(conn->InsertIndexRow("HV_IndexFile", &row));
    const st_DbValue values[] = {st_DbValue::Str("'); drop table HV_StaticFile; --"), st_DbValue::Int(3)};
    ASSERT_TRUE(conn->ExecSqlBound("update HV_IndexFile set F_EndDateTime = ? where F_DevName = ?", values, 2));
    EXPECT_EQ(1, conn->LastChanges());
    // A statement with a value short is not run.
    EXPECT_FALSE(conn->ExecSqlBound("update HV_IndexFile set F_EndDateTime = ? where F_DevName = ?", values, 1));
    EXPECT_EQ("'); drop table HV_StaticFile; --", DbValue(path, "select F_EndDateTime from HV_IndexFile"));
    EXPECT_EQ("0", DbValue(path, "select count(*) from HV_StaticFile"));
}

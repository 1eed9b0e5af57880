#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RqDb.h"

struct sqlite3;
struct sqlite3_stmt;

// The database connection over SQLite 3: WAL journal with synchronous
// NORMAL (a committed row survives a crash of the program, and a commit
// costs no flush to disk), one prepared insert per table. The journal is
// copied back into the file (a checkpoint, which flushes to disk) by a
// thread of the connection's own, never by the thread that inserts.
//
// The file is another program's to change, so nothing in it may run code or
// take unbounded time in the inserting thread. A file whose schema holds
// anything that would run inside the station's statements is refused at
// the open, untouched: triggers, views, a table of the station's layout
// that holds more than this class makes of it (a CHECK constraint, a
// default, a generated column), an index over expressions or with a
// condition on such a table. SQLite loads a schema row whatever the case of
// its type, so the check judges the type the same way, and refuses a row
// of any other type. A statement that runs past kStatementTime,
// its preparation included, is interrupted; the connection then writes
// nothing more. No value a statement builds or reads may grow past a
// bound, so that a single function call, which the time check cannot cut,
// ends soon.
class CSqliteDbConn : public IDbConn {
public:
    CSqliteDbConn() = default;
    CSqliteDbConn(const CSqliteDbConn&) = delete;
    CSqliteDbConn& operator=(const CSqliteDbConn&) = delete;

    u32 AddRef() override;
    u32 Release() override;
    int InsertDataRow(const char* table, const st_DbDataRow* row) override;
    int InsertIndexRow(const char* table, const st_DbIndexRow* row) override;
    int InsertStaticRow(const char* table, const st_DbStaticRow* row) override;
    int ExecSql(const char* sql) override;
    int ExecSqlBound(const char* sql, const st_DbValue* values, int count) override;
    int SelectValue(const char* sql, const st_DbValue* values, int count, i64* value) override;
    int PrepareTable(const char* table) override;
    int Open(const char* path, int flags, int timeout) override;
    void Close() override;
    int LastChanges() const override;
    const char* LastError() const override { return m_strError.c_str(); }
    bool LastBusy() const override { return m_bBusy; }

    // Table layouts: "name TYPE" per column, in order.
    static const char* const kIndexColumns[];
    static const char* const kStaticColumns[];
    static const char* const kDataColumns[];

    // The longest a statement may run.
    static constexpr std::chrono::milliseconds kStatementTime{2000};

private:
    ~CSqliteDbConn() override;

    // Missing; as MakeTable makes it; of other columns; of the station's
    // columns with more (constraints, defaults, generated columns).
    enum class TableState { Missing, Same, Other, More, Unreadable };
    // The table of that name (in any case) against a layout.
    TableState CheckTable(const char* table, const char* const* columns);
    // A table of the file, whose CREATE text is `sql`, against a layout.
    TableState CompareTable(const std::string& table, const std::string& sql, const char* const* columns);
    // Only the visible columns, in order, with their types and key.
    TableState CheckColumns(const std::string& table, const char* const* columns);
    // The name and columns of MakeTable's statement.
    static std::string TableText(const std::string& table, const char* const* columns);
    bool MakeTable(const char* table, const char* const* columns);
    // One object of a file's schema.
    struct SSchemaEntry {
        std::string type; // in lower case when it is one of SQLite's types
        std::string name;
        std::string table; // the table an index or trigger belongs to
        std::string sql;
    };
    // Every object of the file's schema, in the order they were made.
    bool ReadSchema(std::vector<SSchemaEntry>& schema);
    // An index of plain columns, or one that computes expressions or a
    // condition on every write of its table.
    enum class IndexKind { Plain, Computed, Unreadable };
    IndexKind CheckIndex(const std::string& index, const std::string& table);
    // Whether the file may be written; Fail or Refuse when not.
    bool CheckSchema();
    // The table's insert, prepared on first use.
    sqlite3_stmt* InsertStatement(const std::string& table, const char* const* columns);
    bool Step(sqlite3_stmt* stmt);
    // A statement without values and results.
    bool Exec(const char* sql);
    // Starts a statement's time, before its preparation.
    void Arm();
    // The progress handler: ends a statement past its time.
    static int OnProgress(void* self);
    // The busy handler of an opening: another program's lock is waited for
    // until the opening's time is up.
    static int OnBusyAtOpening(void* self, int count);
    // Open, and no statement overran its time; otherwise Fail.
    bool Usable();
    // The checkpoint thread: a connection of its own, a passive checkpoint
    // every kCheckpointPeriod until Close.
    void StartCheckpoints(const std::string& path);
    void StopCheckpoints();
    void CheckpointLoop(sqlite3* db);
    // A statement with its values; `value` (when given) gets the first
    // column of its first row.
    int Run(const char* sql, const st_DbValue* values, int count, i64* value);
    // Fails with `what` and SQLite's message; a file another program holds
    // fails as busy, whatever was being done.
    int Fail(const std::string& what);
    // Fails with `why` alone.
    int Refuse(const std::string& why);
    int Succeed();

    u32 m_nRefs = 1;
    sqlite3* m_pDb = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_bOverran = false;
    std::map<std::string, sqlite3_stmt*> m_Inserts;
    std::string m_strError;
    bool m_bBusy = false;
    std::thread m_checkpointer;
    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    bool m_bStop = false;
};

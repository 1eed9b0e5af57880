#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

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
// take unbounded time in the inserting thread: a file holding triggers or
// views is refused at the open, and a statement that runs past
// kStatementTime is interrupted; the connection then writes nothing more.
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
    int PrepareTable(const char* table) override;
    int Open(const char* path, int flags, int timeout) override;
    void Close() override;
    int LastChanges() const override;
    const char* LastError() const override { return m_strError.c_str(); }

    // Table layouts: "name TYPE" per column, in order.
    static const char* const kIndexColumns[];
    static const char* const kStaticColumns[];
    static const char* const kDataColumns[];

    // The longest a statement may run.
    static constexpr std::chrono::milliseconds kStatementTime{2000};

private:
    ~CSqliteDbConn() override;

    enum class TableState { Missing, Same, Other, Unreadable };
    TableState CheckTable(const char* table, const char* const* columns);
    bool MakeTable(const char* table, const char* const* columns);
    // The table's insert, prepared on first use.
    sqlite3_stmt* InsertStatement(const std::string& table, const char* const* columns);
    bool Step(sqlite3_stmt* stmt);
    // A statement without values and results.
    bool Exec(const char* sql);
    // The first trigger or view of the file ("trigger name"); empty when it
    // holds none.
    std::string CodeObject();
    // Starts a statement's time.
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
    int Fail(const std::string& what);
    int Succeed();

    u32 m_nRefs = 1;
    sqlite3* m_pDb = nullptr;
    std::chrono::steady_clock::time_point m_deadline;
    std::chrono::steady_clock::time_point m_openingDeadline;
    bool m_bOverran = false;
    std::map<std::string, sqlite3_stmt*> m_Inserts;
    std::string m_strError;
    std::thread m_checkpointer;
    std::mutex m_stopLock;
    std::condition_variable m_stopSignal;
    bool m_bStop = false;
};

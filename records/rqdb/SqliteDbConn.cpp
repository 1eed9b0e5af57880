#include "SqliteDbConn.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "records/GbkText.h"
#include "records/ThreadSignalStack.h"

const char* const CSqliteDbConn::kIndexColumns[] = {
    "F_DevName INTEGER", "F_UnitName INTEGER", "F_ChannelNo INTEGER", "F_BatchNo TEXT", "F_JobFile TEXT",
    "F_StartDateTime TEXT", "F_Param1 INTEGER", "F_Param2 INTEGER", "F_Param3 INTEGER", "F_Text1 TEXT",
    "F_Text2 TEXT", "F_EndDateTime TEXT", nullptr};

const char* const CSqliteDbConn::kStaticColumns[] = {
    "F_DevName INTEGER", "F_UnitName INTEGER", "F_ChannelNo INTEGER", "F_Spare INTEGER", "F_CycleNo INTEGER",
    "F_StepNo INTEGER", "F_StepType INTEGER", "F_StartVolt REAL", "F_EndVolt REAL", "F_StartCurr REAL",
    "F_EndCurr REAL", "F_Cap REAL", "F_Time INTEGER", "F_Cap36 REAL", "F_Time36 INTEGER", "F_Cap34 REAL",
    "F_Time34 INTEGER", "F_Spare1 INTEGER", "F_Spare2 INTEGER", "F_Spare3 INTEGER", "F_StepCount INTEGER",
    "F_ATime TEXT", nullptr};

const char* const CSqliteDbConn::kDataColumns[] = {
    "F_Kind INTEGER", "F_Index INTEGER", "F_StepType INTEGER", "F_StepNo INTEGER", "F_Spare INTEGER",
    "F_CycleNo INTEGER", "F_Current REAL", "F_Voltage REAL", "F_Value1 REAL", "F_Value2 REAL", "F_Capacity REAL",
    "F_Energy REAL", "F_StepTime INTEGER", "F_TestTime INTEGER", "F_AbsTime INTEGER", "F_Crc INTEGER", nullptr};

namespace {

// The rows are packed: their arrays of three words are copied out, never
// bound in place.
void BindPackedWords(sqlite3_stmt* s, int* index, const void* words)
{
    u32 copy[3];
    std::memcpy(copy, words, sizeof(copy));
    for (const u32 word : copy) sqlite3_bind_int64(s, ++*index, word);
}

// How many virtual-machine steps a statement runs between two looks at its
// time.
constexpr int kProgressSteps = 1000;

constexpr const char* kOverran = "a statement ran over its time; the file is not written any more";

// A statement waits this long for another program's lock on the file; an
// opening waits up to kStatementTime in steps of kBusyPause.
constexpr int kBusyMilliseconds = 200;
constexpr std::chrono::milliseconds kBusyPause{5};

// How often the journal is copied back into the file.
constexpr std::chrono::milliseconds kCheckpointPeriod{1000};

// Each table also has "F_ID INTEGER PRIMARY KEY", the order rows came in.
constexpr const char* kIdColumn = "F_ID INTEGER PRIMARY KEY";

std::string ColumnName(const char* column)
{
    const char* space = std::strchr(column, ' ');
    return std::string(column, space ? static_cast<size_t>(space - column) : std::strlen(column));
}

size_t ColumnCount(const char* const* columns)
{
    size_t n = 0;
    while (columns[n]) ++n;
    return n;
}

class CStatement {
public:
    CStatement(sqlite3* db, const std::string& sql)
    {
        m_rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &m_pStmt, nullptr);
    }
    ~CStatement() { sqlite3_finalize(m_pStmt); }
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;
    bool Ok() const { return m_rc == SQLITE_OK && m_pStmt; }
    sqlite3_stmt* Get() const { return m_pStmt; }

private:
    sqlite3_stmt* m_pStmt = nullptr;
    int m_rc = SQLITE_OK;
};

} // namespace

CSqliteDbConn::~CSqliteDbConn() { Close(); }

u32 CSqliteDbConn::AddRef() { return ++m_nRefs; }

u32 CSqliteDbConn::Release()
{
    const u32 left = --m_nRefs;
    if (left == 0) delete this;
    return left;
}

int CSqliteDbConn::LastChanges() const { return m_pDb ? sqlite3_changes(m_pDb) : 0; }

int CSqliteDbConn::Fail(const std::string& what)
{
    if (m_bOverran) {
        m_strError = kOverran;
        return 0;
    }
    m_strError = what;
    if (m_pDb) m_strError += std::string(": ") + sqlite3_errmsg(m_pDb);
    return 0;
}

int CSqliteDbConn::Succeed()
{
    m_strError.clear();
    return 1;
}

void CSqliteDbConn::Arm() { m_deadline = std::chrono::steady_clock::now() + kStatementTime; }

int CSqliteDbConn::OnProgress(void* self)
{
    auto* conn = static_cast<CSqliteDbConn*>(self);
    if (std::chrono::steady_clock::now() < conn->m_deadline) return 0;
    conn->m_bOverran = true;
    return 1;
}

int CSqliteDbConn::OnBusyAtOpening(void* self, int /*count*/)
{
    const auto left = static_cast<CSqliteDbConn*>(self)->m_openingDeadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kBusyPause));
    return 1;
}

bool CSqliteDbConn::Usable()
{
    // A file whose statement overran once would hold every later one as long.
    if (!m_pDb || m_bOverran) return Fail("not open") != 0;
    return true;
}

bool CSqliteDbConn::Exec(const char* sql)
{
    Arm();
    return sqlite3_exec(m_pDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string CSqliteDbConn::CodeObject()
{
    CStatement query(m_pDb, "SELECT type || ' ' || name FROM sqlite_master WHERE type IN ('trigger', 'view') LIMIT 1");
    // A file that cannot even be asked is refused by the table check.
    if (!query.Ok()) return std::string();
    Arm();
    if (sqlite3_step(query.Get()) != SQLITE_ROW) return std::string();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.Get(), 0));
    return text ? text : "unnamed object";
}

bool CSqliteDbConn::Step(sqlite3_stmt* stmt)
{
    Arm();
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

CSqliteDbConn::TableState CSqliteDbConn::CheckTable(const char* table, const char* const* columns)
{
    CStatement info(m_pDb, "PRAGMA table_info(" + DbQuoteIdentifier(table) + ")");
    if (!info.Ok()) return TableState::Unreadable;
    std::vector<std::string> found;
    int rc;
    Arm();
    while ((rc = sqlite3_step(info.Get())) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(info.Get(), 1));
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(info.Get(), 2));
        const bool key = sqlite3_column_int(info.Get(), 5) != 0;
        std::string column = std::string(name ? name : "") + " " + (type ? type : "");
        if (key) column += " PRIMARY KEY";
        found.push_back(column);
    }
    if (rc != SQLITE_DONE) return TableState::Unreadable;
    if (found.empty()) return TableState::Missing;
    if (found.size() != ColumnCount(columns) + 1 || found[0] != kIdColumn) return TableState::Other;
    for (size_t i = 0; columns[i]; ++i)
        if (found[i + 1] != columns[i]) return TableState::Other;
    return TableState::Same;
}

bool CSqliteDbConn::MakeTable(const char* table, const char* const* columns)
{
    std::string sql = "CREATE TABLE IF NOT EXISTS " + DbQuoteIdentifier(table) + " (" + kIdColumn;
    for (size_t i = 0; columns[i]; ++i) sql += std::string(", ") + columns[i];
    sql += ")";
    return Exec(sql.c_str());
}

int CSqliteDbConn::Open(const char* path, int /*flags*/, int /*timeout*/)
{
    Close();
    if (!path || !*path) return Fail("no path");
    if (sqlite3_open_v2(path, &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        Fail(std::string("cannot open ") + path);
        Close();
        return 0;
    }
    sqlite3_extended_result_codes(m_pDb, 1);
    sqlite3_progress_handler(m_pDb, kProgressSteps, &CSqliteDbConn::OnProgress, this);
    // Another program (or a connection of this one closing the file) may
    // hold it for a while as it is opened: the opening waits for it, within
    // a statement's time.
    m_openingDeadline = std::chrono::steady_clock::now() + kStatementTime;
    sqlite3_busy_handler(m_pDb, &CSqliteDbConn::OnBusyAtOpening, this);
    // Read before anything is written: a file that is no database, holds
    // code that would run inside the station's statements, or tables of
    // another layout, is refused untouched.
    const std::string code = CodeObject();
    if (!code.empty()) {
        Fail("the file holds a " + code);
        Close();
        return 0;
    }
    for (const auto& [table, columns] : {std::pair{"HV_IndexFile", kIndexColumns},
                                         std::pair{"HV_StaticFile", kStaticColumns}}) {
        const TableState state = CheckTable(table, columns);
        if (state == TableState::Same || state == TableState::Missing) continue;
        Fail(state == TableState::Other ? std::string("table ") + table + " has other columns"
                                        : std::string("not a database of this station"));
        Close();
        return 0;
    }
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") ||
        !MakeTable("HV_IndexFile", kIndexColumns) || !MakeTable("HV_StaticFile", kStaticColumns)) {
        Fail("cannot prepare the database");
        Close();
        return 0;
    }
    // Once open, another program reading the file (a checkpoint) holds a
    // writer only briefly.
    sqlite3_busy_timeout(m_pDb, kBusyMilliseconds);
    sqlite3_wal_autocheckpoint(m_pDb, 0);
    StartCheckpoints(path);
    return Succeed();
}

void CSqliteDbConn::StartCheckpoints(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // Without its own connection the inserting one checkpoints as usual.
        sqlite3_close(db);
        sqlite3_wal_autocheckpoint(m_pDb, 1000);
        return;
    }
    sqlite3_busy_timeout(db, kBusyMilliseconds);
    m_bStop = false;
    m_checkpointer = std::thread([this, db] { CheckpointLoop(db); });
}

void CSqliteDbConn::CheckpointLoop(sqlite3* db)
{
    CThreadSignalStack::Ensure();
    std::unique_lock<std::mutex> guard(m_stopLock);
    while (!m_stopSignal.wait_for(guard, kCheckpointPeriod, [this] { return m_bStop; })) {
        guard.unlock();
        sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        guard.lock();
    }
    sqlite3_close_v2(db);
}

void CSqliteDbConn::StopCheckpoints()
{
    if (!m_checkpointer.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_bStop = true;
    }
    m_stopSignal.notify_all();
    m_checkpointer.join();
}

void CSqliteDbConn::Close()
{
    // The checkpoint connection goes first: closing the last connection
    // copies the whole journal into the file and removes it.
    StopCheckpoints();
    for (auto& entry : m_Inserts) sqlite3_finalize(entry.second);
    m_Inserts.clear();
    if (m_pDb) sqlite3_close_v2(m_pDb);
    m_pDb = nullptr;
    m_bOverran = false;
}

int CSqliteDbConn::PrepareTable(const char* table)
{
    if (!Usable()) return 0;
    if (!table || !*table) return Fail("no table name");
    switch (CheckTable(table, kDataColumns)) {
    case TableState::Same: return Succeed();
    case TableState::Missing: return MakeTable(table, kDataColumns) ? Succeed() : Fail("cannot make the data table");
    case TableState::Other: return Fail(std::string("table ") + table + " has other columns");
    case TableState::Unreadable: break;
    }
    return Fail("cannot read the data table");
}

sqlite3_stmt* CSqliteDbConn::InsertStatement(const std::string& table, const char* const* columns)
{
    auto found = m_Inserts.find(table);
    if (found != m_Inserts.end()) return found->second;
    std::string names;
    std::string marks;
    for (size_t i = 0; columns[i]; ++i) {
        if (i) {
            names += ", ";
            marks += ", ";
        }
        names += ColumnName(columns[i]);
        marks += "?";
    }
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "INSERT INTO " + DbQuoteIdentifier(table.c_str()) + " (" + names + ") VALUES (" + marks + ")";
    if (sqlite3_prepare_v3(m_pDb, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return nullptr;
    }
    m_Inserts.emplace(table, stmt);
    return stmt;
}

int CSqliteDbConn::InsertDataRow(const char* table, const st_DbDataRow* row)
{
    if (!Usable()) return 0;
    if (!table || !row) return Fail("no table or row");
    sqlite3_stmt* s = InsertStatement(table, kDataColumns);
    if (!s) return Fail(std::string("no data table ") + table);
    // Packed fields are copied out before use.
    const st_DbDataRow r = *row;
    int i = 0;
    sqlite3_bind_int64(s, ++i, r.byKind);
    sqlite3_bind_int64(s, ++i, r.nIndex);
    sqlite3_bind_int64(s, ++i, r.byStepType);
    sqlite3_bind_int64(s, ++i, r.nStepNo);
    sqlite3_bind_int64(s, ++i, r.nSpare);
    sqlite3_bind_int64(s, ++i, r.nCycle);
    sqlite3_bind_double(s, ++i, r.fCurrent);
    sqlite3_bind_double(s, ++i, r.fVoltage);
    sqlite3_bind_double(s, ++i, r.fValue1);
    sqlite3_bind_double(s, ++i, r.fValue2);
    sqlite3_bind_double(s, ++i, r.dCapacity);
    sqlite3_bind_double(s, ++i, r.dEnergy);
    sqlite3_bind_int64(s, ++i, r.nStepTime);
    sqlite3_bind_int64(s, ++i, r.nTestTime);
    sqlite3_bind_int64(s, ++i, static_cast<i64>((u64(r.nTimeHigh) << 32) | r.nTimeLow));
    sqlite3_bind_int64(s, ++i, r.nCrc);
    return Step(s) ? Succeed() : Fail(std::string("insert into ") + table);
}

int CSqliteDbConn::InsertIndexRow(const char* table, const st_DbIndexRow* row)
{
    if (!Usable()) return 0;
    if (!table || !row) return Fail("no table or row");
    sqlite3_stmt* s = InsertStatement(table, kIndexColumns);
    if (!s) return Fail(std::string("no index table ") + table);
    const st_DbIndexRow r = *row;
    const std::string batch = GbkText::FromField(r.szBatchNo, sizeof(r.szBatchNo));
    const std::string job = GbkText::FromField(r.szJobFile, sizeof(r.szJobFile));
    const std::string text1 = GbkText::FromField(r.szText1, sizeof(r.szText1));
    const std::string text2 = GbkText::FromField(r.szText2, sizeof(r.szText2));
    const std::string start = DbDateText(static_cast<std::time_t>(r.tStart));
    int i = 0;
    sqlite3_bind_int64(s, ++i, r.nDevice);
    sqlite3_bind_int64(s, ++i, r.byUnit);
    sqlite3_bind_int64(s, ++i, r.byChannel);
    sqlite3_bind_text(s, ++i, batch.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, ++i, job.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, ++i, start.c_str(), -1, SQLITE_TRANSIENT);
    BindPackedWords(s, &i, &r.nParam);
    sqlite3_bind_text(s, ++i, text1.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, ++i, text2.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_null(s, ++i);
    return Step(s) ? Succeed() : Fail(std::string("insert into ") + table);
}

int CSqliteDbConn::InsertStaticRow(const char* table, const st_DbStaticRow* row)
{
    if (!Usable()) return 0;
    if (!table || !row) return Fail("no table or row");
    sqlite3_stmt* s = InsertStatement(table, kStaticColumns);
    if (!s) return Fail(std::string("no statistics table ") + table);
    const st_DbStaticRow r = *row;
    int i = 0;
    sqlite3_bind_int64(s, ++i, r.nDevice);
    sqlite3_bind_int64(s, ++i, r.byUnit);
    sqlite3_bind_int64(s, ++i, r.byChannel);
    sqlite3_bind_int64(s, ++i, r.nSpare);
    sqlite3_bind_int64(s, ++i, r.nCycle);
    sqlite3_bind_int64(s, ++i, r.nStepNo);
    sqlite3_bind_int64(s, ++i, r.byStepType);
    sqlite3_bind_double(s, ++i, r.fStartVolt);
    sqlite3_bind_double(s, ++i, r.fEndVolt);
    sqlite3_bind_double(s, ++i, r.fStartCurr);
    sqlite3_bind_double(s, ++i, r.fEndCurr);
    sqlite3_bind_double(s, ++i, r.dCap);
    sqlite3_bind_int64(s, ++i, r.nTime);
    sqlite3_bind_double(s, ++i, r.dCap36);
    sqlite3_bind_int64(s, ++i, r.nTime36);
    sqlite3_bind_double(s, ++i, r.dCap34);
    sqlite3_bind_int64(s, ++i, r.nTime34);
    BindPackedWords(s, &i, &r.nSpare2);
    sqlite3_bind_int64(s, ++i, r.nStepCount);
    sqlite3_bind_null(s, ++i);
    return Step(s) ? Succeed() : Fail(std::string("insert into ") + table);
}

int CSqliteDbConn::ExecSql(const char* sql) { return ExecSqlBound(sql, nullptr, 0); }

int CSqliteDbConn::ExecSqlBound(const char* sql, const st_DbValue* values, int count)
{
    if (!Usable()) return 0;
    if (!sql) return Fail("no statement");
    CStatement stmt(m_pDb, sql);
    if (!stmt.Ok()) return Fail("cannot prepare a statement");
    if (sqlite3_bind_parameter_count(stmt.Get()) != count) return Fail("wrong number of values");
    for (int i = 0; i < count; ++i) {
        const st_DbValue& v = values[i];
        switch (v.kind) {
        case st_DbValue::Integer: sqlite3_bind_int64(stmt.Get(), i + 1, v.nValue); break;
        case st_DbValue::Real: sqlite3_bind_double(stmt.Get(), i + 1, v.dValue); break;
        case st_DbValue::Text: sqlite3_bind_text(stmt.Get(), i + 1, v.pText ? v.pText : "", -1, SQLITE_TRANSIENT); break;
        }
    }
    return Step(stmt.Get()) ? Succeed() : Fail("statement failed");
}

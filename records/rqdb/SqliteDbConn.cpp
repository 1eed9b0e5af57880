#include "SqliteDbConn.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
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

// The longest text, blob or row a statement may build or read, and the
// longest statement (the schema's too). The station's own are far shorter
// (rows under 2 KB, statements under 1 KB); a single function call, which
// the time check cannot cut, ends within milliseconds over values this
// short (replace and instr take time in the square of their lengths).
constexpr int kMaxBytes = 64 * 1024;
constexpr int kMaxPatternBytes = 1000;

constexpr const char* kOverran = "a statement ran over its time; the file is not written any more";
constexpr const char* kBusy = "busy in another program";

// A statement waits this long for another program's lock on the file; an
// opening waits up to kStatementTime in steps of kBusyPause.
constexpr int kBusyMilliseconds = 200;
constexpr std::chrono::milliseconds kBusyPause{5};

// How often the journal is copied back into the file.
constexpr std::chrono::milliseconds kCheckpointPeriod{1000};

// Each table also has "F_ID INTEGER PRIMARY KEY", the order rows came in.
constexpr const char* kIdColumn = "F_ID INTEGER PRIMARY KEY";

std::string ColumnText(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? text : std::string();
}

// Names of tables and indexes as SQLite compares them: ASCII letters in
// either case.
bool SameName(const std::string& a, const std::string& b) { return sqlite3_stricmp(a.c_str(), b.c_str()) == 0; }

std::string ColumnName(const char* column)
{
    const char* space = std::strchr(column, ' ');
    return std::string(column, space ? static_cast<size_t>(space - column) : std::strlen(column));
}

// The types a schema row may have. SQLite loads a row whatever the case of
// its type, and compares it with the object's as it compares names.
constexpr const char* kSchemaTypes[] = {"table", "index", "view", "trigger"};

// A row's type as written here; as the row spells it when it is none of them.
std::string SchemaType(const std::string& type)
{
    for (const char* known : kSchemaTypes)
        if (SameName(type, known)) return known;
    return type;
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
    m_bBusy = false;
    if (m_bOverran) {
        m_strError = kOverran;
        return 0;
    }
    m_strError = what;
    if (!m_pDb) return 0;
    // Another program's lock makes any read or write fail, the schema's
    // too: the file is busy, not another kind of file.
    m_bBusy = (sqlite3_errcode(m_pDb) & 0xFF) == SQLITE_BUSY;
    if (m_bBusy) m_strError = kBusy;
    m_strError += std::string(": ") + sqlite3_errmsg(m_pDb);
    return 0;
}

int CSqliteDbConn::Refuse(const std::string& why)
{
    m_bBusy = false;
    m_strError = m_bOverran ? kOverran : why;
    return 0;
}

int CSqliteDbConn::Succeed()
{
    m_bBusy = false;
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
    const auto left = static_cast<CSqliteDbConn*>(self)->m_deadline - std::chrono::steady_clock::now();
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

bool CSqliteDbConn::Exec(const char* sql) { return sqlite3_exec(m_pDb, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool CSqliteDbConn::Step(sqlite3_stmt* stmt)
{
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

std::string CSqliteDbConn::TableText(const std::string& table, const char* const* columns)
{
    std::string text = DbQuoteIdentifier(table.c_str()) + " (" + kIdColumn;
    for (size_t i = 0; columns[i]; ++i) text += std::string(", ") + columns[i];
    return text + ")";
}

CSqliteDbConn::TableState CSqliteDbConn::CheckColumns(const std::string& table, const char* const* columns)
{
    CStatement info(m_pDb, "PRAGMA table_info(" + DbQuoteIdentifier(table.c_str()) + ")");
    if (!info.Ok()) return TableState::Unreadable;
    std::vector<std::string> found;
    int rc;
    while ((rc = sqlite3_step(info.Get())) == SQLITE_ROW) {
        std::string column = ColumnText(info.Get(), 1) + " " + ColumnText(info.Get(), 2);
        if (sqlite3_column_int(info.Get(), 5) != 0) column += " PRIMARY KEY";
        found.push_back(column);
    }
    if (rc != SQLITE_DONE) return TableState::Unreadable;
    if (found.size() != ColumnCount(columns) + 1 || found[0] != kIdColumn) return TableState::Other;
    for (size_t i = 0; columns[i]; ++i)
        if (found[i + 1] != columns[i]) return TableState::Other;
    return TableState::Same;
}

CSqliteDbConn::TableState CSqliteDbConn::CompareTable(const std::string& table, const std::string& sql,
                                                      const char* const* columns)
{
    // SQLite keeps the text of MakeTable's statement without its "IF NOT
    // EXISTS". Anything else with the same visible columns holds more than
    // the station makes: a constraint, a default, a generated column (which
    // table_info does not list), another kind of table.
    if (sql == "CREATE TABLE " + TableText(table, columns)) return TableState::Same;
    const TableState state = CheckColumns(table, columns);
    return state == TableState::Same ? TableState::More : state;
}

CSqliteDbConn::TableState CSqliteDbConn::CheckTable(const char* table, const char* const* columns)
{
    CStatement query(m_pDb, "SELECT name, sql FROM sqlite_master WHERE type = 'table' COLLATE NOCASE AND "
                            "name = ?1 COLLATE NOCASE");
    if (!query.Ok()) return TableState::Unreadable;
    sqlite3_bind_text(query.Get(), 1, table, -1, SQLITE_TRANSIENT);
    const int rc = sqlite3_step(query.Get());
    if (rc == SQLITE_DONE) return TableState::Missing;
    if (rc != SQLITE_ROW) return TableState::Unreadable;
    return CompareTable(ColumnText(query.Get(), 0), ColumnText(query.Get(), 1), columns);
}

bool CSqliteDbConn::ReadSchema(std::vector<SSchemaEntry>& schema)
{
    CStatement query(m_pDb, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid");
    if (!query.Ok()) return false;
    int rc;
    while ((rc = sqlite3_step(query.Get())) == SQLITE_ROW)
        schema.push_back({SchemaType(ColumnText(query.Get(), 0)), ColumnText(query.Get(), 1),
                          ColumnText(query.Get(), 2), ColumnText(query.Get(), 3)});
    return rc == SQLITE_DONE;
}

CSqliteDbConn::IndexKind CSqliteDbConn::CheckIndex(const std::string& index, const std::string& table)
{
    // An expression's column number is -2.
    CStatement query(m_pDb, "SELECT (SELECT count(*) FROM pragma_index_xinfo(?1) WHERE key AND cid = -2) + "
                            "(SELECT count(*) FROM pragma_index_list(?2) WHERE name = ?1 AND partial)");
    if (!query.Ok()) return IndexKind::Unreadable;
    sqlite3_bind_text(query.Get(), 1, index.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(query.Get(), 2, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(query.Get()) != SQLITE_ROW) return IndexKind::Unreadable;
    return sqlite3_column_int(query.Get(), 0) == 0 ? IndexKind::Plain : IndexKind::Computed;
}

bool CSqliteDbConn::CheckSchema()
{
    std::vector<SSchemaEntry> schema;
    if (!ReadSchema(schema)) return Fail("not a database of this station") != 0;
    // The tables the station may write: its own two and every table of a
    // data table's layout. Tables of other layouts are another program's and
    // never written.
    std::vector<std::string> written;
    for (const SSchemaEntry& entry : schema) {
        if (entry.type == "trigger" || entry.type == "view")
            return Refuse("the file holds a " + entry.type + " " + entry.name) != 0;
        if (std::find(std::begin(kSchemaTypes), std::end(kSchemaTypes), entry.type) == std::end(kSchemaTypes))
            return Refuse("the file holds a " + entry.type + " " + entry.name + ", of no type SQLite makes") != 0;
        if (entry.type != "table" || sqlite3_strnicmp(entry.name.c_str(), "sqlite_", 7) == 0) continue;
        const char* const* columns = SameName(entry.name, "HV_IndexFile")    ? kIndexColumns
                                     : SameName(entry.name, "HV_StaticFile") ? kStaticColumns
                                                                             : kDataColumns;
        const bool own = columns != kDataColumns;
        switch (CompareTable(entry.name, entry.sql, columns)) {
        case TableState::Same: written.push_back(entry.name); break;
        case TableState::More:
            return Refuse("table " + entry.name +
                          " holds more than the station's columns (a constraint, a default or a generated column)") !=
                   0;
        case TableState::Other:
            if (own) return Refuse("table " + entry.name + " has other columns") != 0;
            break;
        case TableState::Unreadable:
            if (own) return Fail("not a database of this station") != 0;
            break;
        case TableState::Missing: break;
        }
    }
    for (const SSchemaEntry& entry : schema) {
        if (entry.type != "index") continue;
        const auto isEntrysTable = [&](const std::string& table) { return SameName(table, entry.table); };
        if (std::none_of(written.begin(), written.end(), isEntrysTable)) continue;
        switch (CheckIndex(entry.name, entry.table)) {
        case IndexKind::Plain: break;
        case IndexKind::Computed:
            return Refuse("index " + entry.name + " of table " + entry.table +
                          " computes expressions or a condition on every write") != 0;
        case IndexKind::Unreadable: return Fail("not a database of this station") != 0;
        }
    }
    // A check cut by its time refuses the file too.
    return !m_bOverran || Refuse(kOverran) != 0;
}

bool CSqliteDbConn::MakeTable(const char* table, const char* const* columns)
{
    return Exec(("CREATE TABLE IF NOT EXISTS " + TableText(table, columns)).c_str());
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
    sqlite3_limit(m_pDb, SQLITE_LIMIT_LENGTH, kMaxBytes);
    sqlite3_limit(m_pDb, SQLITE_LIMIT_SQL_LENGTH, kMaxBytes);
    sqlite3_limit(m_pDb, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxPatternBytes);
    sqlite3_progress_handler(m_pDb, kProgressSteps, &CSqliteDbConn::OnProgress, this);
    // The whole opening has one statement's time. Another program (or a
    // connection of this one closing the file) may hold the file for a
    // while as it is opened: the opening waits for it within that time.
    Arm();
    sqlite3_busy_handler(m_pDb, &CSqliteDbConn::OnBusyAtOpening, this);
    // Read before anything is written: a file that is no database, holds
    // anything that would run inside the station's statements, or tables of
    // the station's names with another layout, is refused untouched.
    if (!CheckSchema()) {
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
    Arm();
    switch (CheckTable(table, kDataColumns)) {
    case TableState::Same: return Succeed();
    case TableState::Missing: return MakeTable(table, kDataColumns) ? Succeed() : Fail("cannot make the data table");
    case TableState::Other: return Fail(std::string("table ") + table + " has other columns");
    case TableState::More: return Fail(std::string("table ") + table + " holds more than the station's columns");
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
    // The statement's time covers its preparation.
    Arm();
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
    Arm();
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
    Arm();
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
    return Run(sql, values, count, nullptr);
}

int CSqliteDbConn::SelectValue(const char* sql, const st_DbValue* values, int count, i64* value)
{
    if (!value) return Fail("no value");
    *value = 0;
    return Run(sql, values, count, value);
}

int CSqliteDbConn::Run(const char* sql, const st_DbValue* values, int count, i64* value)
{
    if (!Usable()) return 0;
    if (!sql) return Fail("no statement");
    Arm();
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
    if (!value) return Step(stmt.Get()) ? Succeed() : Fail("statement failed");
    const int rc = sqlite3_step(stmt.Get());
    if (rc == SQLITE_ROW) *value = sqlite3_column_int64(stmt.Get(), 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? Succeed() : Fail("query failed");
}

#pragma once
// The station's database library: database files (".vqb") are SQLite 3
// databases with the tables "HV_IndexFile", "HV_StaticFile" and one data
// table per channel. Identifiers are quoted and every value is bound as a
// parameter, so no name or text a file or an operator supplies can change a
// statement.
#include <ctime>
#include <string>

#include "DbRows.h"
#include "records/Types.h"

// The version text a caller passes to RQDB_Init.
inline constexpr const char* kRqDbVersion = "RQDB_VER_1.0";

// A value bound to a '?' of a statement.
struct st_DbValue {
    enum Kind : u8 { Integer, Real, Text } kind = Integer;
    i64 nValue = 0;
    double dValue = 0;
    const char* pText = nullptr; // UTF-8

    static st_DbValue Int(i64 v) { return {Integer, v, 0, nullptr}; }
    static st_DbValue Float(double v) { return {Real, 0, v, nullptr}; }
    static st_DbValue Str(const char* text) { return {Text, 0, 0, text}; }
};

// A connection to one database file. Reference-counted: a new connection
// holds one reference and the last Release closes the file and frees it.
// Not for two threads at once; the caller serialises its use.
class IDbConn {
public:
    virtual u32 AddRef() = 0;
    // The references left; 0 means the connection is gone.
    virtual u32 Release() = 0;
    // Inserts return non-zero on success.
    virtual int InsertDataRow(const char* table, const st_DbDataRow* row) = 0;
    virtual int InsertIndexRow(const char* table, const st_DbIndexRow* row) = 0;
    virtual int InsertStaticRow(const char* table, const st_DbStaticRow* row) = 0;
    // SQL text without values.
    virtual int ExecSql(const char* sql) = 0;
    // SQL text whose values are the '?' parameters, bound in order.
    virtual int ExecSqlBound(const char* sql, const st_DbValue* values, int count) = 0;
    // A query with its values bound as ExecSqlBound binds them: *value gets
    // the first column of its first row, 0 when it gives no row.
    virtual int SelectValue(const char* sql, const st_DbValue* values, int count, i64* value) = 0;
    // Makes the channel's data table, or checks that the one there has the
    // data table's columns.
    virtual int PrepareTable(const char* table) = 0;
    // Opens (or creates) the file. A file that is not an SQLite database, or
    // whose index or statistics table has other columns, is refused and left
    // as it is. The two numbers are kept for the callers' sake and not used.
    virtual int Open(const char* path, int flags, int timeout) = 0;
    virtual void Close() = 0;
    // Rows the last statement inserted, changed or deleted.
    virtual int LastChanges() const = 0;
    // Why the last operation failed (empty after a success).
    virtual const char* LastError() const = 0;
    // The last operation failed because another program held the file.
    virtual bool LastBusy() const = 0;

protected:
    virtual ~IDbConn() = default;
};

// `name` inside double quotes with every '"' doubled: an identifier that no
// name can break out of.
std::string DbQuoteIdentifier(const char* name);

// The local time `t` as the date columns hold it, "YYYY-MM-DD hh:mm:ss".
std::string DbDateText(std::time_t t);

// 0 on success with a new connection in *connection; non-zero for another
// version text or when no connection could be made.
int RQDB_Init(const char* version, IDbConn** connection);
// Ends the library's use; connections still open stay usable.
void RQDB_Exit();

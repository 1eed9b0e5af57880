/*
 * Creates SQLite-backed connections for callers whose version text matches, and builds the quoted
 * identifiers and date texts their statements use.
 */
#include "RqDb.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "SqliteDbConn.h"
#include "records/Clock.h"

int RQDB_Init(const char* version, IDbConn** connection)
{
    if (!connection) return 1;
    *connection = nullptr;
    // The caller's pointer is already null here, so a refused version leaves no stale connection.
    if (!version || std::strcmp(version, kRqDbVersion) != 0) return 2;
    *connection = new (std::nothrow) CSqliteDbConn;
    return *connection ? 0 : 3;
}

void RQDB_Exit() {}

std::string DbQuoteIdentifier(const char* name)
{
    std::string quoted = "\"";
    // A null name yields just the two quotes; a"b becomes "a""b".
    for (const char* p = name; p && *p; ++p) {
        if (*p == '"') quoted += '"';
        quoted += *p;
    }
    return quoted + "\"";
}

std::string DbDateText(std::time_t t)
{
    const std::tm tm = Clock::LocalTime(t);
    char text[80];
    // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 2024-01.
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

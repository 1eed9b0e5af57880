/*
 * Runs SQL on a connection opened for the one call and gives back rows or errors as plain text.
 * DbValue reads its cell through DbQuery, so a failed statement gives it a text beginning with
 * "error: " rather than an empty one. CDbBusyHolder keeps a connection of its own inside an open
 * exclusive transaction, and m_bHeld tells whether there is one to roll back.
 */
#include "DbQuery.h"

#include <sqlite3.h>

DbRows DbQuery(const std::string& path, const std::string& sql)
{
    DbRows rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle, which has to be closed too.
        sqlite3_close(db);
        return {{"error: cannot open"}};
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        rows = {{std::string("error: ") + sqlite3_errmsg(db)}};
    } else {
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                row.push_back(text ? text : "NULL");
            }
            rows.push_back(std::move(row));
        }
        // Rows read before the failure are dropped, so an error is not mixed with data.
        if (rc != SQLITE_DONE) rows = {{std::string("error: ") + sqlite3_errmsg(db)}};
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

std::string DbValue(const std::string& path, const std::string& sql)
{
    const DbRows rows = DbQuery(path, sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
}

CDbBusyHolder::CDbBusyHolder(const std::string& path)
{
    if (sqlite3_open_v2(path.c_str(), &m_pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return;
    m_bHeld = sqlite3_exec(m_pDb, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

CDbBusyHolder::~CDbBusyHolder()
{
    Release();
    sqlite3_close(m_pDb);
}

void CDbBusyHolder::Release()
{
    if (m_bHeld) sqlite3_exec(m_pDb, "ROLLBACK", nullptr, nullptr, nullptr);
    m_bHeld = false;
}

#pragma once
// Reads a database file the way any SQLite tool does, for checks of what
// the station wrote.
#include <string>
#include <vector>

struct sqlite3;

using DbRows = std::vector<std::vector<std::string>>;

// Every row of `sql` as texts (NULL as "NULL"); an error text as the only
// row when the statement fails.
DbRows DbQuery(const std::string& path, const std::string& sql);
// The first column of the first row, or "" when there is none.
std::string DbValue(const std::string& path, const std::string& sql);

// What another program may add to a database file: a trigger of the index
// table whose every run counts without end.
inline constexpr const char* kNeverEndingTrigger =
    "create trigger forever after insert on HV_IndexFile begin select count(*) from (with recursive n(x) as "
    "(select 1 union all select x + 1 from n) select x from n); end";

// Another program that holds a database file busy: its connection takes the
// file's exclusive lock (no other connection reads or writes it) and keeps
// it until Release or the holder's end.
class CDbBusyHolder {
public:
    explicit CDbBusyHolder(const std::string& path);
    ~CDbBusyHolder();
    CDbBusyHolder(const CDbBusyHolder&) = delete;
    CDbBusyHolder& operator=(const CDbBusyHolder&) = delete;

    // The lock was taken.
    bool Held() const { return m_bHeld; }
    void Release();

private:
    sqlite3* m_pDb = nullptr;
    bool m_bHeld = false;
};

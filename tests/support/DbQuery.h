#pragma once
// Reads a database file the way any SQLite tool does, for checks of what
// the station wrote.
#include <string>
#include <vector>

using DbRows = std::vector<std::vector<std::string>>;

// Every row of `sql` as texts (NULL as "NULL"); an error text as the only
// row when the statement fails.
DbRows DbQuery(const std::string& path, const std::string& sql);
// The first column of the first row, or "" when there is none.
std::string DbValue(const std::string& path, const std::string& sql);

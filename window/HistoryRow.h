#pragma once
#include <ctime>
#include <string>

#include "records/Types.h"

// One test data file found by the history search, as its row in the result
// list keeps it: the values behind the texts, and the file's full path, which
// the file commands use (the shown texts may be cut).
struct SHistoryRow {
    // Number of the row (shown plus one).
    u32 nIndex = 0;
    // Unit number × 256 + channel number.
    u16 nCode = 0;
    std::string strName;
    // Ends with "/".
    std::string strFolder;
    std::string strPath;
    u64 nSize = 0;
    // Creation and last-write times, seconds since 1970.
    std::time_t tStart = 0;
    std::time_t tEnd = 0;
};

// The columns of the result list.
enum EHistoryColumn {
    kHistNumber,
    kHistUnitChl,
    kHistName,
    kHistFolder,
    kHistSize,
    kHistStart,
    kHistEnd,
    kHistColumns
};

// The text of a row's column.
std::string HistoryColumnText(const SHistoryRow& row, int column);
// A size as a short text with a unit: "512 bytes", "1.50 KB", "12.3 MB".
std::string ByteSizeText(u64 bytes);
// Local time as "%Y.%m.%d %H:%M".
std::string HistoryTimeText(std::time_t t);
// Orders two rows by a column: the number, the size and the times by value,
// the other columns by their text. Negative, 0 or positive.
int CompareHistoryRows(const SHistoryRow& a, const SHistoryRow& b, int column);

/*
 * Turns the values of a history row into column texts and orders rows for sorting. Sizes and times
 * are compared as stored, not as shown, so two rows with the same rounded text can still differ in
 * order.
 */
#include "HistoryRow.h"

#include <cstdio>

std::string ByteSizeText(u64 bytes)
{
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB"};
    if (bytes < 1024) return std::to_string(bytes) + " bytes";
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // The limit of 4 keeps the index inside kUnits; still larger sizes stay in PB. For 1536 bytes
    // the loop does not run and the value 1.5 gives "1.50 KB".
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    // Three significant digits, like the desktop's own size texts.
    char text[32];
    const char* format = value < 10.0 ? "%.2f %s" : value < 100.0 ? "%.1f %s" : "%.0f %s";
    std::snprintf(text, sizeof(text), format, value, kUnits[unit]);
    return text;
}

std::string HistoryTimeText(std::time_t t)
{
    std::tm local{};
    if (!localtime_r(&t, &local)) return {};
    char text[32];
    std::strftime(text, sizeof(text), "%Y.%m.%d %H:%M", &local);
    return text;
}

std::string HistoryColumnText(const SHistoryRow& row, int column)
{
    char text[32];
    switch (column) {
    // Widened before adding, so the largest u32 index does not wrap to 0.
    case kHistNumber: return std::to_string(u64(row.nIndex) + 1);
    // The code is split back into its bytes: 773 gives "03_5".
    case kHistUnitChl: std::snprintf(text, sizeof(text), "%02d_%d", row.nCode / 256, row.nCode % 256); return text;
    case kHistName: return row.strName;
    case kHistFolder: return row.strFolder;
    case kHistSize: return ByteSizeText(row.nSize);
    case kHistStart: return HistoryTimeText(row.tStart);
    case kHistEnd: return HistoryTimeText(row.tEnd);
    default: return {};
    }
}

namespace {

template <typename T> int Order(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

int CompareHistoryRows(const SHistoryRow& a, const SHistoryRow& b, int column)
{
    switch (column) {
    case kHistNumber: return Order(a.nIndex, b.nIndex);
    // Text order agrees with number order as long as units have at most two digits and channels
    // one.
    case kHistUnitChl: return Order(HistoryColumnText(a, column), HistoryColumnText(b, column));
    case kHistName: return a.strName.compare(b.strName);
    case kHistFolder: return a.strFolder.compare(b.strFolder);
    case kHistSize: return Order(a.nSize, b.nSize);
    case kHistStart: return Order(a.tStart, b.tStart);
    case kHistEnd: return Order(a.tEnd, b.tEnd);
    // An unknown column makes all rows equal.
    default: return 0;
    }
}

/*
 * Formats a recorded event into the strings of its row and orders rows by those strings. Dates are
 * written year first and fields are zero-padded, so comparing text gives the order in time, and
 * IsNewer needs no number.
 */
#include "EventLogRows.h"

#include <cstdio>
#include <ctime>

const std::array<u32, CEventLogRows::kColumns>& CEventLogRows::TitleIds()
{
    static const std::array<u32, kColumns> ids = {137, 138, 139, 140};
    return ids;
}

std::array<int, CEventLogRows::kColumns> CEventLogRows::Widths(int clientWidth)
{
    const int eighth = clientWidth / 8;
    // Multiplying before dividing keeps the remainder: a width of 100 gives 12, 12, 12 and 62, not
    // 60.
    return {eighth, eighth, eighth, 5 * clientWidth / 8};
}

CEventLogRows::RowTexts CEventLogRows::Texts(u64 time, u32 code, const std::string& text)
{
    RowTexts row;
    const std::time_t when = static_cast<std::time_t>(time);
    std::tm local{};
    char buffer[64];
    if (localtime_r(&when, &local)) {
        if (std::strftime(buffer, sizeof(buffer), "%Y-%m-%d", &local)) row[kColDate] = buffer;
        if (std::strftime(buffer, sizeof(buffer), "%H:%M:%S", &local)) row[kColTime] = buffer;
    }
    std::snprintf(buffer, sizeof(buffer), "%04X", code);
    row[kColCode] = buffer;
    row[kColText] = text;
    return row;
}

bool CEventLogRows::IsNewer(const RowTexts& a, const RowTexts& b)
{
    if (a[kColDate] != b[kColDate]) return a[kColDate] > b[kColDate];
    return a[kColTime] > b[kColTime];
}

#pragma once
#include <array>
#include <string>

#include "records/Types.h"

// The texts of the event pane: one row per recorded event (date, time of
// day, code, text), newest first. Kept free of the GUI for its tests.
class CEventLogRows {
public:
    static constexpr int kColumns = 4;
    enum Column : int { kColDate = 0, kColTime = 1, kColCode = 2, kColText = 3 };
    using RowTexts = std::array<std::string, kColumns>;

    // Titles (string ids) of the columns.
    static const std::array<u32, kColumns>& TitleIds();
    // Widths for a client width: an eighth each, five eighths for the text.
    static std::array<int, kColumns> Widths(int clientWidth);

    // Local date "%Y-%m-%d", time "%H:%M:%S", code "%04X" and the text.
    static RowTexts Texts(u64 time, u32 code, const std::string& text);

    // Where a new row goes among rows sorted newest first: above every row
    // of the same or an earlier date and time. `at(i)` gives row i's texts.
    template <typename RowAt>
    static int InsertPosition(const RowTexts& row, int count, RowAt at)
    {
        int index = 0;
        while (index < count && IsNewer(at(index), row)) ++index;
        return index;
    }

    // Whether `a` was recorded later than `b` (by date, then time of day).
    static bool IsNewer(const RowTexts& a, const RowTexts& b);
};

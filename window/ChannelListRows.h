#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/StationSnapshot.h"
#include "records/Types.h"

// How the channel list sorts a column when its header is clicked.
enum class ListSortType { Text, WholeNumber, RealNumber };

// One column of the channel list: title (string id), width in pixels, sort type.
struct SListColumn {
    u32 nTitleId;
    int nWidth;
    ListSortType sortType;
};

// One cell the refresh rewrites.
struct SListCellWrite {
    int nColumn;
    std::string strText;
};

// The texts of the channel list: one row per channel of a line, its key
// "#<unit address + 1>-<channel + 1>" in column 0. Kept free of the GUI so
// that the rules are tested without a window.
class CChannelListRows {
public:
    static constexpr int kColumns = 9;
    enum Column : int {
        kColKey = 0,
        kColStatus = 1,
        kColCycle = 2,
        kColStepTime = 3,
        kColVoltage = 4,
        kColCurrent = 5,
        kColCapacity = 6,
        kColVoltRange = 7,
        kColCurRange = 8,
    };
    using RowTexts = std::array<std::string, kColumns>;

    static const std::array<SListColumn, kColumns>& Columns();

    // "#005-3" for address 4, channel index 2.
    static std::string Key(u8 address, int channel);

    // The row as a fill shows it: the working step's name (empty when idle),
    // cycle and step time in plain numbers, zeros for the measured values
    // until the first refresh, and the unit's ranges.
    static RowTexts FillTexts(const SUnitView& unit, int channel);

    // The cells a refresh rewrites, given what the row shows now: only the
    // cells whose text changes. An idle channel is rewritten only when its
    // status text changed; the ranges of an idle channel stay as they are.
    static std::vector<SListCellWrite> RefreshWrites(const SUnitView& unit, int channel, const RowTexts& shown);

    // The name of a running channel's step type in the refresh: the step
    // types 1-11 (CC-CV charge included), the pause, and "undefined" for any
    // other type.
    static std::string RunningTypeName(u8 type);
    // "h:mm:ss"; 3725 s gives "1:02:05".
    static std::string StepTimeText(u32 seconds);

    // The header-click order of two cells of a column: numbers by value
    // (a cell without a number before every number), equal values and text
    // columns by their text.
    static bool Less(ListSortType type, std::string_view a, std::string_view b);
};

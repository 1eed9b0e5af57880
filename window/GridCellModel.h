#pragma once
#include <string>
#include <vector>

#include "GridRect.h"
#include "engine/StationSnapshot.h"
#include "records/Types.h"

struct SGridColor {
    u8 r = 0;
    u8 g = 0;
    u8 b = 0;
    bool operator==(const SGridColor&) const = default;
};

enum class EGridAlign { Left, Center, Right };
enum class EGridTextRole { Date, Status, Cycle, Value, Label };

// One text of a cell: drawn on one line at the top of its box.
struct SGridText {
    std::string text;
    SGridRect box;
    SGridColor color;
    EGridAlign align = EGridAlign::Left;
    EGridTextRole role = EGridTextRole::Label;
};

// What one cell of the grid shows, in the cell's own coordinates (0, 0 at
// its top-left corner), all texts already formatted so that painting only
// draws.
struct SGridCellPaint {
    enum class Bitmap { Active, Idle };
    enum class Indicator { None, Charge, Discharge };

    Bitmap bitmap = Bitmap::Idle;
    Indicator indicator = Indicator::None;
    std::vector<SGridText> texts;

    bool operator==(const SGridCellPaint& other) const;
};

// Builds a cell's picture from the channel's display snapshot.
class CGridCellModel {
public:
    static constexpr SGridColor kGreen{0, 128, 0};
    static constexpr SGridColor kStopped{192, 0, 0};
    static constexpr SGridColor kProtected{255, 0, 0};
    static constexpr SGridColor kBlack{0, 0, 0};
    static constexpr SGridColor kBlue{0, 0, 255};
    static constexpr SGridColor kLabel{128, 0, 0};
    static constexpr SGridColor kGrey{192, 192, 192};

    // `dateFormat` is the end date's format from the string table, with two
    // numbers (month, day).
    static SGridCellPaint Build(const SUnitView& unit, int channel, const std::string& dateFormat);

    // The part of the 5 x 12 indicator covered grey in an animation phase
    // (0..2), in cell coordinates: a charge shows 4, 8, 12 rows from the top,
    // a discharge from the bottom. Empty when nothing is covered.
    static SGridRect IndicatorCover(SGridCellPaint::Indicator indicator, int phase);

    // A string-table format with up to two integer fields ("%d", "%02d", "%%"
    // and nothing else are understood; anything else is written as it is).
    static std::string FormatNumbers(const std::string& format, int first, int second);
};

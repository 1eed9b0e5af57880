/*
 * Produces the cell texts of the channel list, finds the cells a refresh must rewrite, and orders
 * cells for sorting. FillTexts gives a row its first content; after that RefreshWrites compares
 * new texts with those passed in as shown, so the caller has to pass what the row really displays.
 * Less reads numbers back out of the displayed texts, which ties the sort order to how the cells
 * are formatted.
 */
#include "ChannelListRows.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "records/ResString.h"
#include "records/StepTypes.h"
#include "records/ZorStep.h"

namespace {

constexpr u32 kCcCvName = 606;
constexpr u32 kPauseName = 609;
constexpr u32 kUndefinedName = 611;

const char* const kNoCount = "--";
const char* const kNoValue = "------";

std::string Decimal(long long value)
{
    // The longest 64-bit value takes 20 characters, so the conversion cannot run out of room.
    // to_chars writes no terminator, hence the length from result.ptr.
    char text[24];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

// The display texts are fixed-size fields; a full field has no terminator.
template <size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

std::string VoltRangeText(const SUnitView& unit) { return "+" + Decimal(unit.nVoltRange); }

std::string CurRangeText(const SUnitView& unit)
{
    const std::string range = Decimal(unit.nCurRange);
    return "+" + range + "/-" + range;
}

// The leading number of a cell ("3.65" -> 3 for whole numbers); false when
// the cell does not start with one.
template <typename T>
bool LeadingNumber(std::string_view text, T& value)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc();
}

template <typename T>
bool NumberLess(std::string_view a, std::string_view b)
{
    T x{};
    T y{};
    const bool hasA = LeadingNumber(a, x);
    const bool hasB = LeadingNumber(b, y);
    // Just one cell has a number here, and the one without it is the smaller: "--" sorts before
    // "0".
    if (hasA != hasB) return hasB;
    // Comparing values puts "9" before "10", which text order would reverse.
    if (hasA && x != y) return x < y;
    // Reached for equal numbers or two cells without one. As whole numbers "3.65" and "3.70" both
    // read 3, so the text decides.
    return a < b;
}

} // namespace

const std::array<SListColumn, CChannelListRows::kColumns>& CChannelListRows::Columns()
{
    // The position of an entry is its column number, so the order has to follow the Column enum.
    static const std::array<SListColumn, kColumns> columns = {{
        {145, 80, ListSortType::Text},
        {146, 100, ListSortType::Text},
        {148, 80, ListSortType::WholeNumber},
        {149, 80, ListSortType::Text},
        {150, 70, ListSortType::WholeNumber},
        {151, 70, ListSortType::RealNumber},
        {152, 70, ListSortType::Text},
        {153, 90, ListSortType::Text},
        {154, 90, ListSortType::Text},
    }};
    return columns;
}

std::string CChannelListRows::Key(u8 address, int channel)
{
    char text[32];
    // The zero padding makes text order follow unit order; unpadded, "#10-1" would sort before
    // "#2-1". The sum is an int, so address 255 gives 256 and does not wrap.
    std::snprintf(text, sizeof(text), "#%03d-%d", address + 1, channel + 1);
    return text;
}

CChannelListRows::RowTexts CChannelListRows::FillTexts(const SUnitView& unit, int channel)
{
    const SChannelView& chl = unit.channels[channel];
    RowTexts row;
    row[kColKey] = Key(unit.byAddress, channel);
    row[kColStatus] = CStepTypes::Name(chl.byWorkingStepType);
    row[kColCycle] = Decimal(chl.nCycleNo);
    // Plain seconds here, while a refresh writes the clock form: 65 is replaced by "0:01:05" once
    // the running channel is refreshed.
    row[kColStepTime] = Decimal(chl.nStepTime);
    row[kColVoltage] = row[kColCurrent] = row[kColCapacity] = "0.000000";
    row[kColVoltRange] = VoltRangeText(unit);
    row[kColCurRange] = CurRangeText(unit);
    return row;
}

std::vector<SListCellWrite> CChannelListRows::RefreshWrites(const SUnitView& unit, int channel, const RowTexts& shown)
{
    const SChannelView& chl = unit.channels[channel];
    std::vector<SListCellWrite> writes;
    if (!chl.bRunning) {
        const std::string status = FieldText(chl.display.szStatus);
        if (shown[kColStatus] == status) return writes;
        // The whole idle row goes at once, as the operator sees it change.
        writes.push_back({kColStatus, status});
        writes.push_back({kColCycle, kNoCount});
        writes.push_back({kColStepTime, kNoCount});
        writes.push_back({kColVoltage, kNoValue});
        writes.push_back({kColCurrent, kNoValue});
        writes.push_back({kColCapacity, kNoValue});
        return writes;
    }
    // Indexed by column; the key's slot stays empty because the loop below starts at the status
    // column and never rewrites the key.
    const std::string texts[kColumns] = {
        {},
        RunningTypeName(chl.byWorkingStepType),
        Decimal(chl.nCycleNo),
        StepTimeText(chl.nStepTime),
        FieldText(chl.display.szVoltage),
        FieldText(chl.display.szCurrent),
        FieldText(chl.display.szCapacity),
        VoltRangeText(unit),
        CurRangeText(unit),
    };
    for (int column = kColStatus; column < kColumns; ++column)
        if (shown[column] != texts[column]) writes.push_back({column, texts[column]});
    return writes;
}

std::string CChannelListRows::RunningTypeName(u8 type)
{
    switch (type) {
    // Tested ahead of the range check below, because this type's name has a string id of its own
    // outside the 400 run.
    case ZorStep::CC_CV_CHG: return LoadResString(kCcCvName);
    case ZorStep::stPause: return LoadResString(kPauseName);
    case ZorStep::stInnerRes: return LoadResString(kUndefinedName);
    default:
        // In this range the string ids run parallel to the type numbers: type 3 loads string 403.
        // A new type in the range needs its string at the matching id.
        if (type >= ZorStep::stChargeCurrent && type <= ZorStep::stCR_Chg) return LoadResString(400u + type);
        return LoadResString(kUndefinedName);
    }
}

std::string CChannelListRows::StepTimeText(u32 seconds)
{
    char text[32];
    // Hours are not folded into days: 90000 s gives "25:00:00".
    std::snprintf(text, sizeof(text), "%u:%02u:%02u", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return text;
}

bool CChannelListRows::Less(ListSortType type, std::string_view a, std::string_view b)
{
    switch (type) {
    case ListSortType::WholeNumber: return NumberLess<long long>(a, b);
    case ListSortType::RealNumber: return NumberLess<double>(a, b);
    case ListSortType::Text: break;
    }
    // Compares byte by byte, so in a text column "10" comes before "9".
    return a < b;
}

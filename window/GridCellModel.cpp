/*
 * Turns a channel's display snapshot into a picture of bitmap, indicator and positioned texts, and
 * computes the cover that animates the indicator. Build chooses the bitmap by step kind, adds stop
 * texts or live values by the working flag and ends with the label. The picture compares by value,
 * so two builds can be checked for a difference before drawing.
 */
#include "GridCellModel.h"

#include <cstring>

#include "GridGeometry.h"

namespace {

// strnlen stops at the field's end, so a field filled to its last byte needs no terminating zero.
std::string Text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

} // namespace

bool SGridCellPaint::operator==(const SGridCellPaint& other) const
{
    if (bitmap != other.bitmap || indicator != other.indicator || texts.size() != other.texts.size()) return false;
    for (size_t i = 0; i < texts.size(); ++i) {
        const SGridText& a = texts[i];
        const SGridText& b = other.texts[i];
        if (a.text != b.text || !(a.box == b.box) || !(a.color == b.color) || a.align != b.align || a.role != b.role)
            return false;
    }
    return true;
}

// Copies the format and replaces its fields in order: "%02d-%02d" with 3 and 14 gives "03-14".
std::string CGridCellModel::FormatNumbers(const std::string& format, int first, int second)
{
    std::string out;
    const int numbers[2] = {first, second};
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool zero = false;
        int width = 0;
        if (j < format.size() && format[j] == '0') {
            zero = true;
            ++j;
        }
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && width < 100) width = width * 10 + (format[j++] - '0');
        // For an unknown field or a third number only the % is written here; the loop then copies
        // the characters after it as plain text.
        if (j >= format.size() || format[j] != 'd' || used >= 2) {
            out += format[i];
            continue;
        }
        const int value = numbers[used++];
        // Widened before negating, since the lowest int has no positive counterpart.
        std::string digits = std::to_string(value < 0 ? -static_cast<long long>(value) : value);
        std::string sign = value < 0 ? "-" : "";
        // The sign counts towards the width: -5 leaves a pad of 1 in width 3, giving "-05" with
        // zeros and " -5" with blanks.
        const int pad = width - static_cast<int>(digits.size() + sign.size());
        if (pad > 0) {
            if (zero)
                digits.insert(0, static_cast<size_t>(pad), '0');
            else
                sign.insert(0, static_cast<size_t>(pad), ' ');
        }
        out += sign + digits;
        // j stands on the 'd', and the loop's own step moves past it.
        i = j;
    }
    return out;
}

SGridCellPaint CGridCellModel::Build(const SUnitView& unit, int channel, const std::string& dateFormat)
{
    SGridCellPaint cell;
    // A channel out of range gives an idle cell without even a label.
    if (channel < 0 || channel >= SUnitView::kChannels) return cell;
    const st_ChlDisplay& d = unit.channels[channel].display;
    const bool working = d.bWorking != 0;

    switch (d.byStepKind) {
    case 1:
        cell.bitmap = SGridCellPaint::Bitmap::Active;
        cell.indicator = SGridCellPaint::Indicator::Charge;
        break;
    case 2:
        cell.bitmap = SGridCellPaint::Bitmap::Active;
        cell.indicator = SGridCellPaint::Indicator::Discharge;
        break;
    case 3: cell.bitmap = SGridCellPaint::Bitmap::Active; break;
    default:
        cell.bitmap = SGridCellPaint::Bitmap::Idle;
        // The date and reason of the last stop sit where a working channel's
        // values go, and are stale while it works: only a stopped channel
        // shows them.
        if (!working) {
            cell.texts.push_back({FormatNumbers(dateFormat, d.byEndMonth, d.byEndDay), {0, 36, 80, 90}, kGreen,
                                  EGridAlign::Center, EGridTextRole::Date});
            // The first flag set wins: a channel both finished and stopped is shown green.
            const SGridColor status = d.bFinished    ? kGreen
                                      : d.bStopped   ? kStopped
                                      : d.bProtected ? kProtected
                                                     : kGreen;
            cell.texts.push_back({Text(d.szStatus, sizeof(d.szStatus)), {0, 53, 80, 107}, status, EGridAlign::Center,
                                  EGridTextRole::Status});
        }
        break;
    }

    // This depends on the flag, not the step kind: a working channel of another kind gets the idle
    // bitmap with values, and one of kind 1 to 3 that is not working shows only its label.
    if (working) {
        cell.texts.push_back({std::to_string(d.nCycleNo), {36, 9, 71, 25}, kBlack, EGridAlign::Right,
                              EGridTextRole::Cycle});
        const char* values[3] = {d.szVoltage, d.szCurrent, d.szCapacity};
        // The three lines lie 17 pixels apart, with tops at 26, 43 and 60.
        for (int i = 0; i < 3; ++i)
            cell.texts.push_back({Text(values[i], sizeof(d.szVoltage)), SGridRect{19, 26, 65, 42}.Translated(0, 17 * i),
                                  kBlue, EGridAlign::Right, EGridTextRole::Value});
    }

    // Address and channel count from 0 but are shown from 1: address 0, channel 2 reads "1-3".
    cell.texts.push_back({std::to_string(unit.byAddress + 1) + "-" + std::to_string(channel + 1), {28, 9, 80, 25}, kLabel,
                          EGridAlign::Left, EGridTextRole::Label});
    return cell;
}

SGridRect CGridCellModel::IndicatorCover(SGridCellPaint::Indicator indicator, int phase)
{
    const int left = CGridGeometry::kIndicatorLeft;
    const int right = left + CGridGeometry::kIndicatorWidth;
    const int top = CGridGeometry::kIndicatorTop;
    const int bottom = top + CGridGeometry::kIndicatorHeight;
    // The indicator spans rows 11 to 23. In phase 0 a charge is covered from 15 to 23 and a
    // discharge from 11 to 19; in phase 2 the cover has no height.
    const int shown = 4 * (phase + 1);
    switch (indicator) {
    case SGridCellPaint::Indicator::Charge: return {left, top + shown, right, bottom};
    case SGridCellPaint::Indicator::Discharge: return {left, top, right, bottom - shown};
    case SGridCellPaint::Indicator::None: break;
    }
    return {};
}

#include "StartTimeText.h"

#include <algorithm>
#include <cstdio>

namespace {

bool Parse(const std::string& text, std::tm& tm)
{
    tm = std::tm{};
    if (std::sscanf(text.c_str(), "%d.%d.%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec) != 6)
        return false;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    return true;
}

bool SameFields(const std::tm& a, const std::tm& b)
{
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday && a.tm_hour == b.tm_hour &&
           a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

} // namespace

std::vector<std::time_t> CStartTimeText::Readings(const std::string& text)
{
    std::tm fields;
    if (!Parse(text, fields)) return {};
    // mktime takes one reading, chosen by the daylight-saving flag it is
    // given (and, with -1, by what it met before): each flag is tried, and
    // an instant counts when its own local time is the text.
    std::vector<std::time_t> readings;
    for (const int isDst : {0, 1}) {
        std::tm tm = fields;
        tm.tm_isdst = isDst;
        const std::time_t t = std::mktime(&tm);
        std::tm back{};
        if (t == std::time_t(-1) || !localtime_r(&t, &back) || !SameFields(back, fields)) continue;
        if (std::find(readings.begin(), readings.end(), t) == readings.end()) readings.push_back(t);
    }
    std::sort(readings.begin(), readings.end());
    return readings;
}

std::time_t CStartTimeText::ReadingUpTo(const std::string& text, std::time_t notAfter)
{
    std::time_t found = 0;
    for (const std::time_t t : Readings(text))
        if (t <= notAfter) found = t;
    return found;
}

std::time_t CStartTimeText::LatestReading(const std::string& text)
{
    const std::vector<std::time_t> readings = Readings(text);
    if (!readings.empty()) return readings.back();
    std::tm tm;
    if (!Parse(text, tm)) return 0;
    const std::time_t t = std::mktime(&tm);
    return t == std::time_t(-1) ? 0 : t;
}

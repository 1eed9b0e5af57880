/*
 * Decides whether a found file belongs in the history list and builds its row. Accept reads unit
 * and channel from fixed places in the name, tests them against the criteria, then lets DatePasses
 * judge the creation time. The first test that fails ends the work, and the row is filled only
 * after all have passed.
 */
#include "HistoryFilter.h"

#include <charconv>
#include <cstdlib>

namespace {

// The leading decimal number of a piece of text, as atoi reads it.
int LeadingNumber(const std::string& text) { return std::atoi(text.c_str()); }

} // namespace

int CHistoryFilter::UnitOfName(const std::string& name)
{
    // The length test keeps substr from throwing; a name of 17 characters still yields a one-digit
    // unit.
    return name.size() > 16 ? LeadingNumber(name.substr(16, 2)) : 0;
}

int CHistoryFilter::ChannelOfName(const std::string& name)
{
    return name.size() > 19 ? LeadingNumber(name.substr(19, 1)) : 0;
}

int CHistoryFilter::NumberOfText(const std::string& text)
{
    size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return 0;
    size_t end = text.find_last_not_of(" \t") + 1;
    // from_chars does not accept a plus sign, so it is skipped here.
    if (text[begin] == '+') ++begin;
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
    // The number must fill the whole trimmed text: "12a" gives 0, as does a value too large for
    // int.
    return ec == std::errc() && ptr == text.data() + end ? value : 0;
}

int CHistoryFilter::LocalDate(std::time_t t)
{
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

bool CHistoryFilter::DatePasses(std::time_t start) const
{
    const std::time_t now = m_Criteria.tNow;
    // Whole days, the fraction dropped toward zero.
    const long long days = (static_cast<long long>(now) - static_cast<long long>(start)) / 86400;
    std::tm today{};
    const bool haveToday = localtime_r(&now, &today) != nullptr;
    switch (m_Criteria.nDateChoice) {
    case SHistoryCriteria::kLastWeek: {
        // tm_wday counts from Sunday as 0. On a Wednesday weekday is 4, so files 4 to 11 whole
        // days old pass.
        const int weekday = haveToday ? today.tm_wday + 1 : 0;
        return weekday <= days && days <= weekday + 7;
    }
    case SHistoryCriteria::kLastMonth: {
        // On the 15th, files 15 to 45 whole days old pass.
        const int day = haveToday ? today.tm_mday : 0;
        return day <= days && days <= day + 30;
    }
    case SHistoryCriteria::kLastYear: {
        std::tm started{};
        // Compares calendar years, not a span of days: in 2024 any start within 2023 passes.
        return haveToday && localtime_r(&start, &started) && started.tm_year == today.tm_year - 1;
    }
    case SHistoryCriteria::kBetween: {
        // Dates in yyyymmdd form order like plain numbers, so two integer comparisons are enough.
        const int date = LocalDate(start);
        return m_Criteria.nFromDate <= date && date <= m_Criteria.nToDate;
    }
    default: return true;
    }
}

std::optional<SHistoryRow> CHistoryFilter::Accept(const std::string& folder, const SFindData& entry) const
{
    const int unit = UnitOfName(entry.strName);
    if (m_Criteria.nUnit != 0 && unit != m_Criteria.nUnit) return std::nullopt;
    const int chl = ChannelOfName(entry.strName);
    if (m_Criteria.nChl != 0 && chl != m_Criteria.nChl) return std::nullopt;
    // File times are divided down from nanoseconds to the whole seconds of time_t.
    const std::time_t start = std::time_t(entry.ftCreated / 1'000'000'000);
    if (!DatePasses(start)) return std::nullopt;
    SHistoryRow row;
    // The unit goes in the high byte: unit 3, channel 5 gives 3 * 256 + 5 = 773.
    row.nCode = u16(((unit & 0xFF) << 8) + chl);
    row.strName = entry.strName;
    row.strFolder = folder;
    row.strPath = folder + entry.strName;
    row.nSize = entry.nSize;
    row.tStart = start;
    row.tEnd = std::time_t(entry.ftModified / 1'000'000'000);
    return row;
}

#pragma once
#include <ctime>
#include <optional>
#include <string>

#include "FileFinder.h"
#include "HistoryRow.h"

// The history pane's own test of a found data file: unit and channel from
// the file name, and the creation-date choice. Pure: "now" is given.
struct SHistoryCriteria {
    // The date choices, by the ids of their radio buttons.
    static constexpr int kAnyDate = 1038;
    static constexpr int kLastWeek = 1039;
    static constexpr int kLastMonth = 1040;
    static constexpr int kLastYear = 1041;
    static constexpr int kBetween = 1042;

    // 0: any unit, any channel.
    int nUnit = 0;
    int nChl = 0;
    int nDateChoice = kAnyDate;
    // Local dates as yyyymmdd, both ends included (kBetween only).
    int nFromDate = 0;
    int nToDate = 0;
    std::time_t tNow = 0;
};

class CHistoryFilter {
public:
    explicit CHistoryFilter(const SHistoryCriteria& criteria) : m_Criteria(criteria) {}

    // The row of a matched entry of `folder` (ending with "/"), or nothing
    // when the file's unit, channel or date does not fit. nIndex is left 0:
    // the list numbers its rows.
    std::optional<SHistoryRow> Accept(const std::string& folder, const SFindData& entry) const;
    bool DatePasses(std::time_t start) const;

    // Unit number: characters 16 and 17 of a data file's name
    // ("20240305_140709_03_5.vqa" is unit 3); 0 when the name is shorter.
    static int UnitOfName(const std::string& name);
    // Channel number: character 19; 0 when the name is shorter.
    static int ChannelOfName(const std::string& name);
    // A typed number box: a signed decimal number, 0 when it holds none.
    static int NumberOfText(const std::string& text);
    // The local date of a time as yyyymmdd.
    static int LocalDate(std::time_t t);

private:
    SHistoryCriteria m_Criteria;
};

#pragma once
#include "records/Types.h"

// String-table ids of the history search pane and its result list.
namespace HistoryStrings {
enum : u32 {
    kCaption = 133,
    kColName = 134,
    kColSize = 135,
    kColNumber = 157,
    kColUnitChl = 158,
    kColFolder = 159,
    kColStart = 160,
    kColEnd = 161,
    kSearch = 162,
    kStop = 163,
    kLookIn = 3200,
    kUnitChlGroup = 3201,
    kUnitNo = 3202,
    kChlNo = 3203,
    kTimeGroup = 3204,
    kAnyDate = 3205,
    kLastWeek = 3206,
    kLastMonth = 3207,
    kLastYear = 3208,
    kBetween = 3209,
    kFrom = 3210,
    kTo = 3211,
    kItemsFound = 3212,
    kProgress = 3213,
    kMoveTo = 3214,
    kCopyTo = 3215,
    kDelete = 3216,
    kOpenData = 3217,
    kBusyFile = 3218,
    kOverwrite = 3219,
    kTrashQuestion = 3220,
    kFailed = 3221,
    // The grid's open command says the same.
    kNoAnalysisProgram = 3417,
    kAnalysisNotStarted = 3223,
    kSameFile = 3224,
};
} // namespace HistoryStrings

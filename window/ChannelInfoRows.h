#pragma once
#include <array>
#include <optional>
#include <string>

#include "records/StepJob.h"

// The values of the channel information dialog's nine rows (columns 1 and
// 3; columns 0 and 2 hold the labels), from a copy of the channel's program
// and what the channel reports. Numbers are written in the "C" form.
class CChannelInfoRows {
public:
    struct SFacts {
        st_StepJob job;
        int nUnitNo = 0;    // from 1
        int nChlNo = 0;     // from 1
        i32 nWorkingStep = 0; // from 0
        // The channel's cycle count; none when the channel holds no test.
        std::optional<u32> cycle;
        std::string strStartTime;
        std::string strJobFile;
        std::string strBackupPath;
        std::string strVersion;
    };
    struct SRow {
        std::string value1;
        std::string value3;
    };
    static constexpr int kRows = 9;

    static std::array<SRow, kRows> Build(const SFacts& facts);
    // The step the channel works in, as the list marks it; -1 for none.
    static int MarkedRow(const SFacts& facts);
};

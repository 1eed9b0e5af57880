#pragma once
#include <string>
#include <vector>

#include "records/Types.h"

// The command line of the headless driver.
struct SHeadlessOptions {
    // A start of the step program on some channels of one unit.
    struct SStart {
        std::string strPort;
        u8 byAddress = 0;
        u8 byChlMask = 0;
    };

    std::string strAppFolder;
    // The private folder for temporary copies; empty: the station's own.
    std::string strStateFolder;
    std::string strJobFile;
    // The database file the started tests also write into (database mode;
    // an ASCII path).
    std::string strDbFile;
    std::vector<SStart> starts;
    // Only the ports of the [PORTS] map, no kernel ports, no FTDI adapters.
    bool bMappedOnly = false;

    // False, with the reason in `error`, for a command line it cannot run.
    bool Parse(int argc, char** argv, std::string& error);
    static const char* Usage();
};

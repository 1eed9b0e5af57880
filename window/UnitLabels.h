#pragma once
#include <string>
#include <vector>

#include "engine/StationSnapshot.h"

// The labels of a line's units that the channel selection dialog shows on
// its row buttons: "%02d%02d" of the unit's line number and its address + 1.
// One list for the process, rebuilt by the copy-steps and move commands.
class CUnitLabels {
public:
    static std::string Label(u8 comNo, u8 address);
    static void Rebuild(const SLineView& line);
    // Empty beyond the list.
    static std::string At(int index);
    static int Count();

private:
    static std::vector<std::string>& List();
};

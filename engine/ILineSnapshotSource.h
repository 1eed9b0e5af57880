#pragma once
#include <string>

#include "StationSnapshot.h"

// Where the live views read one line's units and channels from: the station,
// or a fixture in the views' tests.
class ILineSnapshotSource {
public:
    virtual ~ILineSnapshotSource() = default;
    // Fills `view` with the line's plain values; false when there is no such
    // line. Never blocks on a channel that a line's thread holds.
    virtual bool TakeLineSnapshot(const std::string& line, SLineView& view) = 0;
};

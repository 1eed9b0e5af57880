#pragma once
#include "records/Types.h"

// What a channel's step engine needs of its line: the two kinds of channel
// command. The line's port engine implements it; each call writes one frame
// and leaves the request outstanding until the unit acknowledges it.
class IUnitCommandLink {
public:
    virtual ~IUnitCommandLink() = default;
    // The command of a step type with its two codes (a cycle step sends
    // nothing and counts as sent). True when the frame was written.
    virtual bool SendStepCommand(int unitIndex, int chl, u8 stepType, u16 code1, u16 code2) = 0;
    // Stops one channel of a unit.
    virtual bool SendStop(int unitIndex, int chl) = 0;
};

#pragma once
#include <string>
#include <vector>

#include "ChlDisplay.h"
#include "records/Types.h"

// What the operator window shows of the running station, copied out of the
// engine in one go (CStation::TakeSnapshot): plain values that the window
// keeps and reads without any lock, until it takes the next snapshot.

// One channel: the grid's display values and whether a test runs on it.
struct SChannelView {
    st_ChlDisplay display;
    bool bRunning = false;
    // Another thread held the channel while the snapshot was taken: the
    // display values are those of the last snapshot that reached it.
    bool bStale = false;
    // The type of the step that works now (0 when idle), its step time in
    // seconds and the cycle number, for the channel list.
    u8 byWorkingStepType = 0;
    u32 nStepTime = 0;
    u32 nCycleNo = 0;
};

// One unit of a line, at its index in the line's unit list.
struct SUnitView {
    static constexpr int kChannels = 8;

    int nIndex = 0;
    // Bus address as sent on the wire (the operator sees it plus one).
    u8 byAddress = 0;
    // The line number the unit carries in its labels and file names.
    u8 byComNo = 0;
    u32 nFirmware = 0;
    u32 nVoltRange = 0;
    u32 nCurRange = 0;
    // False for a unit found on the line that has no channels to show.
    bool bHasChannels = false;
    SChannelView channels[kChannels];

    bool HasRunningChannel() const
    {
        for (const SChannelView& channel : channels)
            if (channel.bRunning) return true;
        return false;
    }
};

// One line: a COM port or an FTDI adapter, named as the device list names
// it (the name is the line's id in every station operation).
struct SLineView {
    static constexpr int kKindCom = 1;
    static constexpr int kKindUsb = 2;

    std::string strName;
    int nKind = kKindCom;
    bool bConnected = false;
    // The line's unit search has ended and it samples its units: only then
    // are its units shown and its channels offered to commands.
    bool bSampling = false;
    std::vector<SUnitView> units;

    // The unit with a bus address; null when the line has none.
    const SUnitView* FindUnit(u8 address) const
    {
        for (const SUnitView& unit : units)
            if (unit.byAddress == address) return &unit;
        return nullptr;
    }
};

struct SStationSnapshot {
    // COM lines first, then FTDI lines, each in the device list's order.
    std::vector<SLineView> lines;

    const SLineView* FindLine(const std::string& name) const
    {
        for (const SLineView& line : lines)
            if (line.strName == name) return &line;
        return nullptr;
    }
    bool HasRunningChannel() const
    {
        for (const SLineView& line : lines)
            for (const SUnitView& unit : line.units)
                if (unit.HasRunningChannel()) return true;
        return false;
    }
};

#pragma once

// What the window lets happen while a long walk over a line's units (a start
// of many channels) holds the line's unit list: the walk calls it after each
// unit so the window stays responsive. It runs on the walking thread with
// the unit-list lock held, so the window handles only events that are not
// the operator's input (no click can requery the line and delete the units
// being walked).
class IUnitWalkEvents {
public:
    virtual ~IUnitWalkEvents() = default;
    // Handles the events waiting now, not the operator's input; returns at
    // once when none is waiting.
    virtual void DispatchPendingEvent() = 0;
};

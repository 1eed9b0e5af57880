#pragma once
#include <string>

// What the running station tells its owner (the operator window, the
// headless driver). The lines raise their news on their own threads; the
// station only queues it there and calls OnEventsWaiting. Every other call
// comes from CStation::DispatchEvents, on the owner's thread, with no lock
// of the engine held: the owner may take a snapshot or run an operation
// from inside it.
class IStationEvents {
public:
    virtual ~IStationEvents() = default;

    // News is queued. Called on any thread, also a line's thread inside its
    // engine lock: the owner only arranges a call of DispatchEvents on its
    // own thread (a queued call) and returns; it never waits.
    virtual void OnEventsWaiting() = 0;

    // --- on the owner's thread, from DispatchEvents ---
    // A text for the status bar.
    virtual void OnStatusText(const std::string& text) = 0;
    // A line's search ended: its node is rebuilt from the next snapshot.
    virtual void OnLineSearched(const std::string& line, int kind) = 0;
    // A requery dropped the line's units.
    virtual void OnLineCleared(const std::string& line) = 0;
    // The units a search found were restored (names, configuration, status):
    // the line is ready for operations on them.
    virtual void OnUnitsRestored(const std::string& line, int unitCount) = 0;
    // A COM line without units was stopped and disconnected.
    virtual void OnLineClosed(const std::string& line) = 0;
    // A message for the operator's attention (an error message box). It
    // comes after the other news of its dispatch, and never while another
    // alert is shown: a dispatch from inside the box shows its alerts later.
    virtual void OnAlert(const std::string& text, const std::string& caption) = 0;
};

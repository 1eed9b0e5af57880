#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "HeadlessOptions.h"
#include "engine/IStationEvents.h"
#include "engine/Station.h"
#include "records/IEventSink.h"
#include "records/StepJob.h"

// The station without its window, a command-line front over CStation: the
// lines of the settings searched and their units restored, the starts asked
// for on the command line made once the unit's line is restored, and the
// orderly close on SIGTERM or SIGINT.
//
// What happens is written to stdout, one line each, for the tests that drive
// it: "status TEXT", "restored PORT UNITS", "starting PORT ADDRESS MASK" (the
// start begins), "started PORT ADDRESS MASK" (the channels whose start was
// made), "start-failed PORT ADDRESS MASK" (the channels refused, or a start
// whose unit never came), "not-resumed TEXT" (a test the restore found
// running and did not carry on, TEXT the event that tells it), "closed PORT",
// "stopped".
class CHeadlessStation : private IStationEvents, private IEventSink {
public:
    explicit CHeadlessStation(const SHeadlessOptions& options);
    ~CHeadlessStation() override;

    // Loads the step program the starts need; false when it cannot be read.
    bool LoadJob();
    // Opens every line and serves them until SIGTERM or SIGINT (which the
    // caller has blocked in every thread), then closes them in order. The
    // exit status: 1 when a start asked for was refused, else 0.
    int Run();

private:
    // --- IStationEvents ---
    // The driver looks at the queue at every turn of its loop.
    void OnEventsWaiting() override {}
    void OnStatusText(const std::string& text) override;
    void OnLineSearched(const std::string& /*line*/, int /*kind*/) override {}
    void OnLineCleared(const std::string& /*line*/) override {}
    void OnUnitsRestored(const std::string& line, int unitCount) override;
    void OnLineClosed(const std::string& line) override;
    void OnAlert(const std::string& text, const std::string& caption) override;

    // --- IEventSink (a line's thread) ---
    void AddLogItem(u64 time, u32 code, const std::string& text) override;
    // Says the events queued since the last call.
    void SayQueuedEvents();

    // The starts asked for on the line, each made once.
    void StartOn(const std::string& line);
    static void Say(const std::string& line);

    SHeadlessOptions m_Options;
    st_StepJob m_Job;
    CStation m_Station;
    // Some start asked for on the command line was refused: the exit status
    // says so.
    bool m_bStartRefused = false;
    std::mutex m_eventLock;
    std::vector<std::string> m_Events; // lines to say, queued by the lines' threads
};

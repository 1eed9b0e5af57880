/*
 * Runs the station from a single loop and tells what happens on stdout. Run opens the lines, then
 * at each turn waits briefly for a stop signal, lets the station deliver its events and says the
 * queued log events. A restored line leads through OnUnitsRestored to StartOn, which makes the
 * starts asked for on it and strikes them from m_Options.starts, so what is left after the close
 * was never tried. AddLogItem comes from the lines' threads and shares m_Events with the loop
 * under m_eventLock.
 */
#include "HeadlessStation.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>

#include "engine/UnitChlMask.h"
#include "records/EventLog.h"
#include "records/LogFile.h"
#include "records/StepJobFile.h"

namespace {

// How long the driver waits for a signal before it looks at the lines' news.
constexpr long kPollNanoseconds = 20'000'000;

CQueryDevice::Sources SourcesFor(const SHeadlessOptions& options)
{
    CQueryDevice::Sources sources;
    if (options.bMappedOnly) {
        // A tty class without entries: only the [PORTS] map names lines.
        sources.strTtyClass = options.strAppFolder + "/.no-kernel-ports";
        sources.strFtdiLibrary.clear();
    }
    return sources;
}

} // namespace

CHeadlessStation::CHeadlessStation(const SHeadlessOptions& options)
    : m_Options(options), m_Station(SourcesFor(options))
{
    m_Station.SetEvents(this);
    CEventLog::Instance().SetEventSink(this);
}

// The event log is a singleton that outlives this object, and m_Events and its lock are destroyed
// before m_Station, so the sink is taken away first.
CHeadlessStation::~CHeadlessStation() { CEventLog::Instance().SetEventSink(nullptr); }

void CHeadlessStation::AddLogItem(u64 /*time*/, u32 code, const std::string& text)
{
    if (code != evRestartRefused) return;
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_Events.push_back("not-resumed " + text);
}

void CHeadlessStation::SayQueuedEvents()
{
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        // Swapped out under the lock and printed after it, so a slow reader of stdout does not
        // hold up a line's thread.
        lines.swap(m_Events);
    }
    for (const std::string& line : lines) Say(line);
}

bool CHeadlessStation::LoadJob()
{
    if (m_Options.strJobFile.empty()) return true;
    // A program without steps counts as unreadable.
    return CStepJobFile::Load(m_Options.strJobFile, m_Job) && m_Job.nStepCount > 0;
}

void CHeadlessStation::Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Into a pipe stdout is buffered in blocks; without the flush a waiting test would see the
    // line late.
    std::fflush(stdout);
}

void CHeadlessStation::OnStatusText(const std::string& text) { Say("status " + text); }

void CHeadlessStation::OnUnitsRestored(const std::string& line, int unitCount)
{
    Say("restored " + line + " " + std::to_string(unitCount));
    StartOn(line);
}

void CHeadlessStation::OnLineClosed(const std::string& line) { Say("closed " + line); }

void CHeadlessStation::OnAlert(const std::string& text, const std::string& caption)
{
    CLogFile::Instance().WriteLog(LOG_WARN, "zor_headless alert: %s: %s", caption.c_str(), text.c_str());
}

int CHeadlessStation::Run()
{
    if (!m_Station.Open()) CLogFile::Instance().WriteLog(LOG_ERROR, "zor_headless: not every line was opened");

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    const timespec poll{0, kPollNanoseconds};
    for (;;) {
        // Returns -1 when the 20 ms pass without a signal. A signal that comes between two waits
        // stays pending, as it is blocked, and is taken at the next one.
        const int signal = sigtimedwait(&stopSignals, nullptr, &poll);
        m_Station.DispatchEvents();
        SayQueuedEvents();
        if (signal == SIGTERM || signal == SIGINT) break;
    }
    m_Station.Close();
    SayQueuedEvents();
    // A start asked for and never made (its line or unit not found) counts
    // as refused.
    for (const auto& start : m_Options.starts) {
        Say("start-failed " + start.strPort + " " + std::to_string(start.byAddress) + " " +
            std::to_string(start.byChlMask));
        m_bStartRefused = true;
    }
    Say("stopped");
    return m_bStartRefused ? 1 : 0;
}

void CHeadlessStation::StartOn(const std::string& line)
{
    if (std::none_of(m_Options.starts.begin(), m_Options.starts.end(),
                     [&](const SHeadlessOptions::SStart& start) { return start.strPort == line; }))
        return;
    const SStationSnapshot snapshot = m_Station.TakeSnapshot();
    const SLineView* view = snapshot.FindLine(line);
    // The starts stay in the list, and Run reports them after the close if no later restore of the
    // line makes them.
    if (!view) return;
    // Each start is made once, by the run that was asked for it: a later
    // search of the line (a requery) only restores.
    for (auto it = m_Options.starts.begin(); it != m_Options.starts.end();) {
        if (it->strPort != line) {
            ++it;
            continue;
        }
        const std::string what = line + " " + std::to_string(it->byAddress);
        const SUnitView* unit = view->FindUnit(it->byAddress);
        if (!unit || !unit->bHasChannels) {
            Say("start-failed " + what + " " + std::to_string(it->byChlMask));
            m_bStartRefused = true;
        } else {
            st_UnitChlMask selection;
            // The selection goes by the unit's index, not by the address given on the command
            // line.
            selection.Set(unit->nIndex, it->byChlMask);
            const std::string& db = m_Options.strDbFile;
            Say("starting " + what + " " + std::to_string(it->byChlMask));
            st_UnitChlMask started;
            m_Station.Start(line, m_Job, selection, std::wstring(db.begin(), db.end()), std::string(), nullptr,
                            &started);
            // Each channel's real outcome: the started ones, then the refused.
            const u8 made = started.Get(unit->nIndex) & it->byChlMask;
            // With mask 15 asked for and 11 made, 15 & ~11 leaves 4, so the test reads "started"
            // with 11 and then "start-failed" with 4.
            const u8 refused = static_cast<u8>(it->byChlMask & ~made);
            if (made) Say("started " + what + " " + std::to_string(made));
            if (refused) {
                Say("start-failed " + what + " " + std::to_string(refused));
                m_bStartRefused = true;
            }
        }
        it = m_Options.starts.erase(it);
    }
}

/*
 * Runs a file search on a worker thread and passes accepted rows to the owner through a locked
 * queue. Start launches Run, whose finder callback filters entries into a private batch and now
 * and then moves it to m_Pending. NotifyLocked then tells the owner, who drains the queue with
 * Take until bMore is false. The filter, the notify function and the finder's setup are changed
 * only while no worker runs, so they need no lock.
 */
#include "HistorySearchRunner.h"

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>

#include "records/ThreadSignalStack.h"

CHistorySearchRunner::~CHistorySearchRunner() { StopAndJoin(); }

void CHistorySearchRunner::Stop()
{
    // Set before the finder is told, so the callback can repeat the request if the finder's own
    // flag gets cleared.
    m_bStop.store(true);
    m_Finder.StopSearch();
}

void CHistorySearchRunner::StopAndJoin()
{
    Stop();
    if (m_Worker.joinable()) m_Worker.join();
}

bool CHistorySearchRunner::IsActive() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bActive;
}

void CHistorySearchRunner::Start(const CFindOptions& options, Filter filter, Notify notify)
{
    // The old worker must be gone before the members it uses without the lock are replaced.
    StopAndJoin();
    m_bStop.store(false);
    m_Filter = std::move(filter);
    m_Notify = std::move(notify);
    m_Finder.RemoveAll();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_Pending.clear();
        m_nMatched = 0;
        m_strFolder.clear();
        m_bNotified = false;
        m_bDone = false;
        m_bActive = true;
        m_LastNotify = std::chrono::steady_clock::now();
    }
    m_Worker = std::thread(&CHistorySearchRunner::Run, this, options);
}

void CHistorySearchRunner::NotifyLocked(bool force)
{
    // Even a forced notice is held back while one is unanswered; the owner's next Take will see
    // the new state anyway.
    if (m_bNotified) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && m_Pending.size() < kBatchRows && now - m_LastNotify < kBatchDelay) return;
    m_bNotified = true;
    m_LastNotify = now;
    // Called with m_lock held, so the notify function must not call Take or IsActive itself: the
    // mutex is not recursive and the worker would deadlock. It should only post a message to the
    // owner.
    if (m_Notify) m_Notify();
}

void CHistorySearchRunner::HandOverLocked(std::vector<SHistoryRow>& gathered)
{
    for (SHistoryRow& row : gathered) m_Pending.push_back(std::move(row));
    gathered.clear();
}

void CHistorySearchRunner::Run(CFindOptions options)
{
    CThreadSignalStack::Ensure();
    // The search yields the processor to the window's thread.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    std::vector<SHistoryRow> gathered;
    auto lastHandOver = std::chrono::steady_clock::now();
    // The callback refers to locals of Run, so it is usable only during this run; the next run
    // installs its own before searching.
    m_Finder.SetCallback([&](CFileFinder& finder, u32 code, const SFindData& entry) {
        // A stop asked for before FindFiles cleared the finder's own flag.
        if (m_bStop.load(std::memory_order_relaxed)) finder.StopSearch();
        if (code == CFileFinder::kMatched && m_Filter)
            if (auto row = m_Filter(finder.GetSearchingFolder(), entry)) gathered.push_back(std::move(*row));
        // The lock is taken for a handful of rows, a new folder, or when
        // rows have waited a while.
        const auto now = std::chrono::steady_clock::now();
        // Ten rows 12 ms after the last hand-over stay private; the first callback at 30 ms or
        // later passes them on.
        if (gathered.size() < kHandOverRows && code != CFileFinder::kEnterFolder &&
            (gathered.empty() || now - lastHandOver < kBatchDelay))
            return;
        lastHandOver = now;
        std::lock_guard<std::mutex> guard(m_lock);
        HandOverLocked(gathered);
        if (code == CFileFinder::kEnterFolder) m_strFolder = finder.GetSearchingFolder();
        m_nMatched = finder.GetFileCount();
        NotifyLocked(false);
    });
    m_Finder.FindFiles(options);
    // Rows still below the hand-over limit are passed on here, and m_bDone is set under the same
    // lock, so the owner cannot see the end without them.
    std::lock_guard<std::mutex> guard(m_lock);
    HandOverLocked(gathered);
    m_nMatched = m_Finder.GetFileCount();
    m_bDone = true;
    NotifyLocked(true);
}

CHistorySearchRunner::STaken CHistorySearchRunner::Take(size_t maxRows)
{
    STaken taken;
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t count = std::min(maxRows, m_Pending.size());
    taken.rows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        taken.rows.push_back(std::move(m_Pending.front()));
        m_Pending.pop_front();
    }
    taken.nMatched = m_nMatched;
    taken.strFolder = m_strFolder;
    taken.bMore = !m_Pending.empty();
    // Reported once per search: m_bActive is cleared right after, and it is false before the first
    // Start.
    taken.bFinished = m_bDone && m_Pending.empty() && m_bActive;
    if (taken.bFinished) m_bActive = false;
    // The next news is told again; rows left over are the owner's to take.
    m_bNotified = taken.bMore;
    return taken;
}

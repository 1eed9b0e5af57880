#include "HistorySearchRunner.h"

#include <algorithm>

CHistorySearchRunner::~CHistorySearchRunner() { StopAndJoin(); }

void CHistorySearchRunner::Stop()
{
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
    StopAndJoin();
    m_bStop.store(false);
    m_Filter = std::move(filter);
    m_Notify = std::move(notify);
    m_Finder.RemoveAll();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_Pending.clear();
        m_nTaken = 0;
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
    if (m_bNotified) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && m_Pending.size() - m_nTaken < kBatchRows && now - m_LastNotify < kBatchDelay) return;
    m_bNotified = true;
    m_LastNotify = now;
    if (m_Notify) m_Notify();
}

void CHistorySearchRunner::Run(CFindOptions options)
{
    m_Finder.SetCallback([this](CFileFinder& finder, u32 code, const SFindData& entry) {
        // A stop asked for before FindFiles cleared the finder's own flag.
        if (m_bStop.load(std::memory_order_relaxed)) finder.StopSearch();
        std::optional<SHistoryRow> row;
        if (code == CFileFinder::kMatched && m_Filter) row = m_Filter(finder.GetSearchingFolder(), entry);
        std::lock_guard<std::mutex> guard(m_lock);
        if (row) m_Pending.push_back(std::move(*row));
        if (code == CFileFinder::kEnterFolder) m_strFolder = finder.GetSearchingFolder();
        m_nMatched = finder.GetFileCount();
        if (m_Pending.size() > m_nTaken || code == CFileFinder::kEnterFolder) NotifyLocked(false);
    });
    m_Finder.FindFiles(options);
    std::lock_guard<std::mutex> guard(m_lock);
    m_nMatched = m_Finder.GetFileCount();
    m_bDone = true;
    NotifyLocked(true);
}

CHistorySearchRunner::STaken CHistorySearchRunner::Take(size_t maxRows)
{
    STaken taken;
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t count = std::min(maxRows, m_Pending.size() - m_nTaken);
    taken.rows.assign(std::make_move_iterator(m_Pending.begin() + std::ptrdiff_t(m_nTaken)),
                      std::make_move_iterator(m_Pending.begin() + std::ptrdiff_t(m_nTaken + count)));
    m_nTaken += count;
    if (m_nTaken == m_Pending.size()) {
        m_Pending.clear();
        m_nTaken = 0;
    }
    taken.nMatched = m_nMatched;
    taken.strFolder = m_strFolder;
    taken.bMore = !m_Pending.empty();
    taken.bFinished = m_bDone && m_Pending.empty() && m_bActive;
    if (taken.bFinished) m_bActive = false;
    // The next news is told again; rows left over are the owner's to take.
    m_bNotified = taken.bMore;
    return taken;
}

#pragma once
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FileFinder.h"
#include "HistoryRow.h"

// Runs one history search at a time on a worker thread. The worker hands its
// rows over in batches: it calls the owner's notify (on the worker thread)
// when something waits and no earlier notice is still unanswered, and the
// owner takes the rows on its own thread with Take. So the owner's queue
// never holds more than one notice, however fast the disk is.
class CHistorySearchRunner {
public:
    // Tests a matched entry of a folder; runs on the worker thread.
    using Filter = std::function<std::optional<SHistoryRow>(const std::string& folder, const SFindData& entry)>;
    using Notify = std::function<void()>;

    struct STaken {
        std::vector<SHistoryRow> rows;
        // Entries matched by mask and attributes so far, and the folder being
        // searched (the progress text).
        int nMatched = 0;
        std::string strFolder;
        // More rows wait: take again.
        bool bMore = false;
        // The search has ended and every row has been taken.
        bool bFinished = false;
    };

    CHistorySearchRunner() = default;
    // Stops the search and waits for the worker.
    ~CHistorySearchRunner();
    CHistorySearchRunner(const CHistorySearchRunner&) = delete;
    CHistorySearchRunner& operator=(const CHistorySearchRunner&) = delete;

    // Stops and joins a running search (its rows not taken yet are dropped),
    // then starts this one.
    void Start(const CFindOptions& options, Filter filter, Notify notify);
    // Asks the search to end after the entry at hand; returns at once.
    void Stop();
    // Stops and waits for the worker.
    void StopAndJoin();
    // A search was started and its last rows have not all been taken.
    bool IsActive() const;
    // At most maxRows rows, oldest first.
    STaken Take(size_t maxRows);

    // Rows waiting before the worker notifies without the time limit.
    static constexpr size_t kBatchRows = 256;
    // Rows the worker gathers before it takes the lock to hand them over.
    static constexpr size_t kHandOverRows = 64;
    // Longest time a row waits before the worker notifies.
    static constexpr std::chrono::milliseconds kBatchDelay{30};

private:
    void Run(CFindOptions options);
    // Hands the worker's gathered rows over; under m_lock.
    void HandOverLocked(std::vector<SHistoryRow>& gathered);
    // Under m_lock.
    void NotifyLocked(bool force);

    CFileFinder m_Finder;
    std::thread m_Worker;
    std::atomic<bool> m_bStop{false};
    Filter m_Filter;
    Notify m_Notify;

    mutable std::mutex m_lock;
    // A deque: rows waiting never move when more come.
    std::deque<SHistoryRow> m_Pending;
    int m_nMatched = 0;
    std::string m_strFolder;
    bool m_bNotified = false;
    bool m_bDone = true;
    bool m_bActive = false;
    std::chrono::steady_clock::time_point m_LastNotify;
};

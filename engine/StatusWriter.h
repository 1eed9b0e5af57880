#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "records/ChlStatus.h"
#include "records/Types.h"

class CUnitStatusSlot;

// Writes the units' status files off the lines' threads, so that no tick or
// read step waits for the disk. A round takes every save that is due, flushes
// the file system the lines write to (the records those saves tell of are on
// disk first), writes the saves, and flushes again (so the copy the next save
// leaves alone is on disk). A unit is written at most once per interval,
// except for a save that follows a step change, an acknowledgement or a
// start, which the next round writes.
class CStatusWriter {
public:
    static constexpr std::chrono::milliseconds kInterval{1000};

    CStatusWriter() = default;
    ~CStatusWriter() { Stop(); }
    CStatusWriter(const CStatusWriter&) = delete;
    CStatusWriter& operator=(const CStatusWriter&) = delete;

    // Starts the thread; false when it runs already or cannot be made.
    bool Start();
    // Writes everything posted, then ends the thread.
    void Stop();
    bool IsRunning() const;

    // The unit's records as its next save; the ticket SaveWait takes.
    u64 Post(const std::shared_ptr<CUnitStatusSlot>& slot, const st_ChlStatus* records, bool urgent);
    // Returns once the save of the post with `ticket` (an urgent one) or of a
    // later one has ended: true when it is on disk, with the files it tells
    // of. A writer that has ended leaves the save to the caller.
    bool SaveWait(const std::shared_ptr<CUnitStatusSlot>& slot, u64 ticket);
    // The data files under `folder` are flushed to disk by the next round.
    void RequestSync(const std::string& folder);
    // Returns once every save posted before the call is written and flushed.
    void Flush();
    // A unit goes: its waiting save is written now, flushed, and the writer
    // forgets it.
    void Forget(const std::shared_ptr<CUnitStatusSlot>& slot);

    // Rounds and saves written so far, and saves posted.
    u64 GetRoundCount() const;
    u64 GetSaveCount() const;
    u64 GetPostCount() const;

    // Flushes the file systems that hold `folders` to disk; false when one
    // could not be flushed.
    static bool SyncFolders(const std::set<std::string>& folders);

private:
    void Run();

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::thread m_thread;
    bool m_bStop = false;
    // The thread takes saves (false once its last round is done).
    bool m_bTaking = false;
    bool m_bFlushWanted = false;
    std::deque<std::shared_ptr<CUnitStatusSlot>> m_Queue;
    std::set<std::string> m_SyncFolders;
    // Saves posted and saves written, counted; a flush waits for the second
    // to reach the first.
    u64 m_nPosted = 0;
    u64 m_nWritten = 0;
    u64 m_nRounds = 0;
    u64 m_nSaves = 0;
};

/*
 * Queues the units' status saves and writes them on one background thread. Post hands records to a
 * slot and queues it; Run takes the slots that are due, writes them with m_lock released, then
 * reports each result to its slot and signals m_done, on which SaveWait and Flush sleep. One mutex
 * guards the queue, the counters and the slots' state, so a slot's Post, Take and Saved are called
 * under it, while SaveNow and SyncFolders run without it. Once the thread has ended, SaveWait does
 * the write on its caller's thread.
 */
#include "StatusWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include "UnitStatusSlot.h"
#include "records/ThreadSignalStack.h"

using SteadyClock = std::chrono::steady_clock;

bool CStatusWriter::Start()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_thread.joinable()) return false;
    m_bStop = false;
    m_bTaking = true;
    try {
        // Run takes m_lock before it reads any member, and the lock is held here, so the thread
        // sees m_thread already assigned.
        m_thread = std::thread(&CStatusWriter::Run, this);
    } catch (const std::system_error&) {
        m_bTaking = false;
        return false;
    }
    return true;
}

void CStatusWriter::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_thread.joinable()) return;
        m_bStop = true;
    }
    m_wake.notify_all();
    // Joined with the lock released, since Run needs it to finish its last rounds.
    m_thread.join();
}

bool CStatusWriter::IsRunning() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_thread.joinable() && !m_bStop;
}

u64 CStatusWriter::Post(const std::shared_ptr<CUnitStatusSlot>& slot, const st_ChlStatus* records, bool urgent)
{
    bool wake = urgent;
    u64 ticket = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ticket = slot->Post(records, urgent);
        ++m_nPosted;
        // A slot stands in the queue once, so the posts made between two rounds lead to one save.
        // A new entry wakes the thread even when it is not urgent, because Run has to read its due
        // time before it can sleep until then.
        if (!slot->m_bQueued) {
            slot->m_bQueued = true;
            m_Queue.push_back(slot);
            wake = true;
        }
    }
    if (wake) m_wake.notify_all();
    return ticket;
}

bool CStatusWriter::SaveWait(const std::shared_ptr<CUnitStatusSlot>& slot, u64 ticket)
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_done.wait(lock, [&] { return slot->IsSaved(ticket) || !m_bTaking; });
    if (slot->IsSaved(ticket)) return slot->WasSaveOk();
    st_ChlStatus records[CUnitStatusSlot::kRecords];
    u64 posts = 0;
    if (!slot->Take(records, SteadyClock::now(), &posts)) return slot->WasSaveOk();
    lock.unlock();
    bool ok = SyncFolders({slot->UnitFolder()});
    // SaveNow stands left of the &&, so the status is written even when the flush before it
    // failed; the result is false all the same.
    ok = slot->SaveNow(records, true) && ok;
    lock.lock();
    slot->Saved(posts, ok);
    return ok;
}

void CStatusWriter::RequestSync(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_SyncFolders.insert(folder).second) return;
    }
    m_wake.notify_all();
}

void CStatusWriter::Flush()
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_thread.joinable()) return;
    const u64 target = m_nPosted;
    m_bFlushWanted = true;
    m_wake.notify_all();
    m_done.wait(lock, [&] { return m_nWritten >= target || !m_thread.joinable(); });
}

void CStatusWriter::Forget(const std::shared_ptr<CUnitStatusSlot>& slot)
{
    st_ChlStatus records[CUnitStatusSlot::kRecords];
    bool pending = false;
    u64 posts = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pending = slot->Take(records, SteadyClock::now(), &posts);
    }
    if (!pending) return;
    // Its records went to the files before this save.
    bool ok = SyncFolders({slot->UnitFolder()});
    ok = slot->SaveNow(records, true) && ok;
    std::lock_guard<std::mutex> guard(m_lock);
    slot->Saved(posts, ok);
    m_done.notify_all();
}

u64 CStatusWriter::GetRoundCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nRounds;
}

u64 CStatusWriter::GetSaveCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nSaves;
}

u64 CStatusWriter::GetPostCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nPosted;
}

void CStatusWriter::Run()
{
    CThreadSignalStack::Ensure();
    struct SSave {
        std::shared_ptr<CUnitStatusSlot> slot;
        st_ChlStatus records[CUnitStatusSlot::kRecords];
        u64 posts = 0;
        bool ok = false;
    };
    std::vector<SSave> saves;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        // Sleep until a save falls due, a flush is asked for or the end.
        const auto now = SteadyClock::now();
        SteadyClock::time_point wakeAt = SteadyClock::time_point::max();
        bool due = m_bStop || m_bFlushWanted || !m_SyncFolders.empty();
        for (const auto& slot : m_Queue) {
            const auto at = slot->DueAt(kInterval);
            if (at <= now) due = true;
            if (at < wakeAt) wakeAt = at;
        }
        if (!due) {
            // No due time was found, so only a notify can end this wait. Either wait may also end
            // early, and the loop then works everything out again.
            if (wakeAt == SteadyClock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, wakeAt);
            continue;
        }
        const bool all = m_bStop || m_bFlushWanted;
        // Cleared before the lock is released, so a Flush that arrives during the write sets it
        // again and gets a round of its own.
        m_bFlushWanted = false;
        const u64 posted = m_nPosted;
        std::set<std::string> folders;
        folders.swap(m_SyncFolders);
        saves.clear();
        for (auto it = m_Queue.begin(); it != m_Queue.end();) {
            CUnitStatusSlot& slot = **it;
            if (!all && slot.DueAt(kInterval) > now) {
                ++it;
                continue;
            }
            SSave save;
            save.slot = *it;
            if (slot.Take(save.records, now, &save.posts)) {
                folders.insert(slot.UnitFolder());
                saves.push_back(std::move(save));
            }
            // Must come before the erase, which may drop the last reference to the slot. From here
            // on a Post can queue the slot again while this round writes.
            slot.m_bQueued = false;
            it = m_Queue.erase(it);
        }
        const bool stop = m_bStop;
        lock.unlock();

        // The records first, then the status that tells of them.
        const bool before = SyncFolders(folders);
        if (!saves.empty()) {
            for (auto& save : saves) save.ok = save.slot->SaveNow(save.records, false) && before;
            if (!SyncFolders(folders))
                for (auto& save : saves) save.ok = false;
        }
        const size_t written = saves.size();

        lock.lock();
        for (const auto& save : saves) save.slot->Saved(save.posts, save.ok);
        saves.clear();
        ++m_nRounds;
        m_nSaves += written;
        // Only a round that took the whole queue may raise this count. With 7 posts at its start
        // and 2 more during the write it becomes 7, so a Flush waiting for 9 needs another round.
        if (all) m_nWritten = posted > m_nWritten ? posted : m_nWritten;
        m_done.notify_all();
        // A Stop or a Post that came during the write leads to one more round, so the thread ends
        // with an empty queue.
        if (stop && m_Queue.empty()) break;
    }
    m_nWritten = m_nPosted;
    m_bTaking = false;
    m_done.notify_all();
}

bool CStatusWriter::SyncFolders(const std::set<std::string>& folders)
{
    // syncfs covers a whole file system, so one call per device is enough: for a second folder on
    // the same disk the insert returns false.
    std::set<dev_t> synced;
    bool ok = true;
    for (const auto& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && synced.insert(st.st_dev).second && ::syncfs(fd) != 0) ok = false;
        ::close(fd);
    }
    return ok;
}

#pragma once
#include <chrono>
#include <mutex>
#include <string>

#include "records/ChlStatus.h"
#include "records/Types.h"
#include "records/UnitStatusFile.h"

// A unit's status files together with the save that waits for the status
// writer: the unit posts the records of its channels, the writer (or the
// unit itself, when it goes or no writer runs) writes them. It outlives the
// unit while the writer still holds it.
class CUnitStatusSlot {
public:
    static constexpr int kRecords = CUnitStatusFile::kRecords;
    using TimePoint = std::chrono::steady_clock::time_point;

    CUnitStatusSlot(u32 unitId, std::string unitFolder, std::string subfolder);
    CUnitStatusSlot(const CUnitStatusSlot&) = delete;
    CUnitStatusSlot& operator=(const CUnitStatusSlot&) = delete;

    CUnitStatusFile& File() { return m_file; }
    const CUnitStatusFile& File() const { return m_file; }
    const std::string& UnitFolder() const { return m_strUnitFolder; }
    // The folder that holds the two copies.
    std::string StatusFolder() const;

    // Writes `records` at once; `flush`: flushed to disk before it returns.
    bool SaveNow(st_ChlStatus* records, bool flush);

    // --- the waiting save; the caller serialises these (the writer's lock) ---
    // Keeps `records` as the next save, replacing one that waits; the count
    // of posts so far, which the save that writes them reaches.
    u64 Post(const st_ChlStatus* records, bool urgent);
    bool IsPending() const { return m_bPending; }
    // When the writer should write it: at once when urgent, else one interval
    // after the last write.
    TimePoint DueAt(std::chrono::steady_clock::duration interval) const;
    // Takes the waiting records out (false: none waited); `posts`: the count
    // of posts they hold.
    bool Take(st_ChlStatus* out, TimePoint now, u64* posts = nullptr);
    // A save of the records of `posts` posts ended, on disk or not.
    void Saved(u64 posts, bool ok);
    // Whether the save of post `ticket` has ended, and how.
    bool IsSaved(u64 ticket) const { return m_nSaved >= ticket; }
    bool WasSaveOk() const { return m_bSaveOk; }
    bool m_bQueued = false;

private:
    const u32 m_nUnitId;
    const std::string m_strUnitFolder;
    const std::string m_strSubfolder;
    // One save at a time into the alternating copies.
    std::mutex m_writeLock;
    CUnitStatusFile m_file;

    st_ChlStatus m_Pending[kRecords];
    bool m_bPending = false;
    bool m_bUrgent = false;
    TimePoint m_tLastTaken{};
    u64 m_nPosts = 0;
    u64 m_nSaved = 0;
    bool m_bSaveOk = true;
};

#pragma once
#include <cstddef>
#include <string>

#include "ChlStatus.h"
#include "CriticalSection.h"
#include "Types.h"

// A unit's status files: the eight channel records in two alternating copies
// "NNNA.sta" and "NNNB.sta" (NNN the bus address plus one) in the folder
// "<unit folder>/<subfolder>/status". Every save writes the whole set into
// one copy and leaves the other as it was, so a crash while writing can only
// damage the copy being written; the load takes the newer sound copy.
//
// A save writes the records in place and flushes them to disk before it
// returns: the copy a save leaves alone was therefore complete on disk
// before this save began, which keeps one sound copy through a power cut
// without a temporary file and rename at every save.
class CUnitStatusFile {
public:
    static constexpr int kRecords = 8;
    static constexpr std::size_t kFileSize = kRecords * sizeof(st_ChlStatus);
    static constexpr std::size_t kOldFileSize = kRecords * sizeof(st_ChlStatusOld);
    static_assert(kFileSize == 2112 && kOldFileSize == 1472);
    // The largest stamp of a loaded copy that later saves follow (room for a
    // save counter's whole range of saves); the first save after a copy
    // stamped above it writes both copies.
    static constexpr u64 kLastFollowableStamp = ~u64{0} - ~u32{0};

    CUnitStatusFile() = default;
    virtual ~CUnitStatusFile() = default;
    CUnitStatusFile(const CUnitStatusFile&) = delete;
    CUnitStatusFile& operator=(const CUnitStatusFile&) = delete;

    // Stamps `count` (1-8) records (size, version, stamp, CRC) and writes them
    // into the copy whose turn it is, named from `unitId`. The turn passes to
    // the other copy after every save, also a failed one, so a copy that
    // cannot be written never stops the other from being kept up to date.
    // Without `flush` the caller flushes the file system before the next
    // save of this unit (the status writer does, once for many units). The
    // first save after a load that found a copy stamped above
    // kLastFollowableStamp writes and flushes both copies, such a copy first
    // (until it is replaced a load takes it, whatever was saved since): it
    // fails while such a copy cannot be replaced, and the next save tries
    // again.
    bool Save(u32 unitId, const std::string& unitFolder, const std::string& subfolder, st_ChlStatus* records,
              int count, bool flush = true);
    // Copies the `count` records of the newer sound copy into `out`; a copy
    // that is missing, unreadable, short, of another layout or with any bad
    // record is passed over, never mixed with the other. Copies of the older
    // layout are taken when no copy of the current one is sound: each record
    // then fills the first 184 bytes of its output record and the rest keeps
    // what the caller put there. The next save writes the copy not taken.
    bool Load(u32 unitId, const std::string& unitFolder, const std::string& subfolder, st_ChlStatus* out, int count);
    // The same load for files of the older layout only.
    bool LoadOld(u32 unitId, const std::string& unitFolder, const std::string& subfolder, st_ChlStatusOld* out,
                 int count);

    // True when every record's CRC matches; the checked records keep their
    // CRC field 0. The first mismatch is logged with the record's unit.
    bool CheckCRC32(st_ChlStatus* records, int n);
    bool CheckCRC32(st_ChlStatusOld* records, int n);

    static std::string FileName(const std::string& unitFolder, const std::string& subfolder, u32 unitId, bool copyA);
    // True when a name of either copy exists (whatever it holds).
    static bool AnyCopyPresent(const std::string& unitFolder, const std::string& subfolder, u32 unitId);

    u32 GetUnitIndex() const { return m_nUnitIndex; }
    bool IsNextCopyA() const { return m_bNextCopyA != 0; }
    u32 GetSaveCount() const { return m_nSaveCount; }

protected:
    enum SaveStage { kStageOpen = 1, kStageWrite = 2, kStageFlush = 3 };
    // Writes one copy's bytes, flushed when `flush`: 0 when done, else the
    // stage that failed with its errno in `error`. Tests cut or fail a save
    // here, as a power cut or a bad disk would.
    virtual int WriteCopy(const std::string& path, const void* bytes, std::size_t size, bool flush, int& error);

private:
    enum class Layout { Unknown, Current, Old };
    struct Copy;
    struct Choice;

    bool LoadCopies(u32 unitId, const std::string& unitFolder, const std::string& subfolder, Copy copies[2]);
    // Reads both copies and picks the one to take (index -1: none).
    Choice LoadChoice(u32 unitId, const std::string& unitFolder, const std::string& subfolder, int count, bool current,
                      Copy copies[2]);
    Choice Choose(u32 unitId, Copy copies[2], Layout layout, int count);
    bool CheckCopy(Copy& copy, int count);
    // Logs each copy too short to hold a record; true when there was one.
    bool ReportShortCopies(u32 unitId, const Copy copies[2]);
    void ReportNoSoundCopy(u32 unitId, const Copy copies[2], bool tried, bool shortFailed);
    void TakeChoice(const Choice& choice, const Copy copies[2], int count);
    static bool IsSoundCurrent(const Copy& copy, int count);
    void ReportSaveFailure(u32 unitId, bool copyA, int stage, int error);
    // One save into the copy whose turn it is.
    bool SaveCopy(u32 unitId, const std::string& unitFolder, const std::string& subfolder, st_ChlStatus* records,
                  int count, bool flush);
    // The save while a copy on disk carries a stamp past the limit.
    bool SaveOverUnfollowable(u32 unitId, const std::string& unitFolder, const std::string& subfolder,
                              st_ChlStatus* records, int count);

    u32 m_nUnitIndex = 0; // the unit of the last load
    HALVIK::CCriticalSection m_lock;
    u8 m_bNextCopyA = 1;
    u32 m_nSaveCount = 0;
    // The stamp of the last save, or of the sound copy a load took if that is
    // larger: every new stamp is above it, whatever the clock says. Stamps
    // are unsigned counts of seconds.
    u64 m_nLastStamp = 0;
    // Per copy (A, B), whether it carries a stamp above kLastFollowableStamp
    // as the last load found it, and that stamp: the next saves write such
    // copies first, the lower stamped first.
    bool m_bUnfollowable[2] = {false, false};
    u64 m_nUnfollowableStamp[2] = {0, 0};
    // Per copy, the failure last reported (0: the last save went through), so
    // that a fault repeating at every save is logged and shown once.
    int m_nReportedFailure[2] = {0, 0};
};

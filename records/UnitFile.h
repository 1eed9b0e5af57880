#pragma once
#include <array>
#include <cstddef>
#include <ctime>
#include <string>

#include "CriticalSection.h"
#include "KeptFile.h"
#include "Types.h"

// A channel's entry of the unit name file: the test data file of its current
// or last test and the time that test started. The texts hold GBK bytes,
// NUL-terminated when shorter than their field; read them through the
// accessors, which never run past a field.
struct st_ChlDataFileName {
    static constexpr std::size_t kPathSize = 260;
    static constexpr std::size_t kTimeSize = 30;

    char szFileName[kPathSize] = {}; // full path; empty when the channel never started a test
    u8 bNameMade = 0;                // 1 once the entry holds a name made by MakeDataFileName
    u8 bNameMade2 = 0;               // set together with bNameMade
    char szStartTime[kTimeSize] = {}; // "YYYY.MM.DD hh:mm:ss", local time

    std::string GetFileName() const;
    std::string GetStartTime() const;
};
static_assert(sizeof(st_ChlDataFileName) == 292);
static_assert(offsetof(st_ChlDataFileName, bNameMade) == 260 && offsetof(st_ChlDataFileName, bNameMade2) == 261);
static_assert(offsetof(st_ChlDataFileName, szStartTime) == 262);

// The part of a unit that names its channels' test data files and keeps the
// names in the unit's name file "sys/name/NN.nam" (NN the bus address plus
// one), so that the start-up recovery finds the data files again.
class CUnitFile {
public:
    static constexpr int kChannels = 8;
    static constexpr std::size_t kNameFileSize = kChannels * sizeof(st_ChlDataFileName);
    static_assert(kNameFileSize == 2336);

    CUnitFile() = default;
    virtual ~CUnitFile() = default;

    // The line's folder that holds "data" and "sys", and the unit's bus address.
    void SetUnitPath(const std::string& folder) { m_strUnitPath = folder; }
    const std::string& GetUnitPath() const { return m_strUnitPath; }
    void SetUnitAddress(u8 address) { m_byUnitAddress = address; }
    u8 GetUnitAddress() const { return m_byUnitAddress; }

    // Whether `path` comes back unchanged from an entry's path field: every
    // character has a GBK form, and that form fits the field with its NUL.
    static bool FitsPathField(const std::string& path);
    // Whether every data file name MakeDataFileName can make in the line's
    // `folder` fits the path field; a line whose folder does not cannot keep
    // its tests across a restart.
    static bool CanHoldTests(const std::string& folder);

    // Gives the channel a new data file "data/YYYYMMDD_hhmmss_NN_C.vqa" and
    // start time, both from one reading of the clock. A channel started again
    // within the same second gets the next second in its name, so no test
    // reuses the data file of the one before. False (the entry then names no
    // file) for a channel outside 0-7 or a path that does not fit its field.
    bool MakeDataFileName(int channel);
    // Replaces the name file with the eight entries; false with a log line
    // when it could not be written.
    bool SaveUnitDataFileName();
    // Reads the name file back; a missing file leaves the entries as they
    // were, a short one fills the whole entries it holds. A path that does
    // not name a ".vqa" file directly in this line's data folder is dropped.
    bool LoadUnitDataFileName();

    std::string GetNameFilePath() const;
    // The line's data folder, with its trailing separator.
    std::string GetDataFolder() const;
    // True when `path` names a ".vqa" file directly inside the data folder.
    bool IsOwnDataFile(const std::string& path) const;
    // True when `path` is a name MakeDataFileName makes for `channel` of this
    // unit: its stamp, then this unit's number and the channel's.
    bool IsMadeDataFileName(int channel, const std::string& path) const;
    // True when a name entry of the line other than `channel`'s of this unit
    // names `path`: another channel's here, or one in the name file of
    // another unit of the line. A name file that cannot be read may name it.
    bool IsNamedElsewhere(int channel, const std::string& path) const;

    // Copies: another thread may change an entry meanwhile.
    st_ChlDataFileName GetDataFileName(int channel) const;
    // Carries an entry over from another channel (moving a test).
    void SetDataFileName(int channel, const st_ChlDataFileName& entry);

    // The name file as it is now, kept for a put-back by an operation that
    // may not happen (a start).
    CKeptFile KeepNameFile() const;
    // Puts back the entries of `channels` (bit 1 << k for channel k) as
    // `kept` held them, after an operation that saved the file `ownSaves`
    // times did not happen. With no other save since the keep, the file is
    // put back whole (or removed, when there was none); else it keeps what
    // the other saves wrote, only those entries are put back. False when it
    // was not kept or could not be written.
    bool PutBackNameFile(const CKeptFile& kept, u8 channels, u64 ownSaves);

protected:
    std::string m_strUnitPath;
    u8 m_byUnitAddress = 0;
    std::array<st_ChlDataFileName, kChannels> m_DataFileNames{};
    // Held by every change of the entries and through every write of the
    // name file, taken last (only the debug log after it).
    mutable HALVIK::CCriticalSection m_namesLock;
    // Writes of the name file so far, under m_namesLock.
    u64 m_nNameSaves = 0;
    // The stamp of the last name made per channel (seconds since 1970).
    std::array<std::time_t, kChannels> m_tLastStamp{};
};

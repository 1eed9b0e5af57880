#pragma once
#include <optional>
#include <string>

#include "VqaRecords.h"

class CFileVqa;

// Makes a running test's data file fit to take records again after a
// restart of the program: a trailing partial record is cut, a file that is
// missing or has lost its header is rebuilt from its backup when that holds
// the same test, and a file takes back the records that such a backup holds
// soundly where the file's are damaged. A test is never resumed into a file
// without its header: the records appended there could not be read back.
class CVqaResumeCheck {
public:
    // The test a channel's backup must hold to stand in for a data file of
    // which nothing is left: the test block's line, unit (address plus one)
    // and channel (index plus one), and the start time the unit's name file
    // gives the test.
    struct SOwner {
        u8 byComNo = 0;
        u8 byUnit = 0;
        u8 byChannel = 0;
        std::string startTime;
    };

    // `who` heads the log lines. True when `dataPath` has a sound header now
    // (checked or rebuilt); false (logged) when it has none and no sound
    // backup could rebuild it. A data file this call created for a rebuild
    // that failed is removed again. With `owner`, a data file destroyed
    // beyond its header is rebuilt from a backup whose test block names that
    // owner; without it, only from a backup whose blocks and step table are
    // what the file still holds.
    // A sound data file takes back from its backup the sound records it
    // lacks (Mend) before it is used; false when they could not be taken.
    // On false `error` (when given) gets the system error that kept the
    // data file from being made or written (0: none), so a full disk can be
    // told as such.
    static bool Prepare(const std::string& dataPath, const std::string& backupPath, const std::string& who,
                        const SOwner* owner = nullptr, u32* error = nullptr);

    // A data file that lost its last records (a record torn by a crash and
    // cut by the check) while its backup kept them whole takes them back
    // from it: true (logged under `who`) when it did.
    static bool Lengthen(CFileVqa& data, const std::string& backupPath, const std::string& who);

    // A data file whose backup of the same test holds sound records where
    // the file's are damaged (a flipped byte, a tail zeroed by a power cut)
    // or beyond its last takes them back before the backup is made the
    // file's mirror again, which copies the file over a backup that is not.
    // A backup that mirrors the file is not read through. False (logged
    // under `who`) when such records could not be taken back: the file then
    // must not be copied over its backup.
    static bool Mend(CFileVqa& data, const std::string& backupPath, const std::string& who);

    // True when the open file's header is sound and its test block names
    // `owner` (a non-empty start time, byte for byte).
    static bool HoldsTestOf(CFileVqa& file, const SOwner& owner);

    // What the file's records say of the test's last moments (read after
    // Prepare): the index the next data record takes, and the last data
    // record. A status copy may be one save older than the file.
    struct STail {
        u32 nNextIndex = 0;
        std::optional<st_VqaData> lastData;
        // The last record, data or log, as the file holds it.
        std::optional<st_VqaData> last;
        // The last record whose CRC is right: a crash may have damaged the
        // ones after it.
        std::optional<st_VqaData> lastSound;
    };
    // Empty when the file cannot be read or holds no record.
    static std::optional<STail> ReadTail(const std::string& dataPath);

    // True when `dataPath` surely holds no record: it is missing, shorter
    // than a header, or its sound header is followed by no whole record.
    // False for a file that holds one, and for one that cannot be judged
    // (unreadable, not a plain file, a damaged header).
    static bool HoldsNoRecord(const std::string& dataPath);
};

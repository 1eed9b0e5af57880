#pragma once
#include "Types.h"

class CFileVqa;

// How a channel's backup stands to its data file when the channel (re)opens
// them. The records appended afterwards go to both files alike, so only a
// backup that holds the data file's records (all of them, or a first part
// that the data file's later records complete) can repair a later tear of
// the data file.
class CVqaBackupMirror {
public:
    enum class EState {
        // The same header part (all but its date) and the same records.
        Equal,
        // The same header part and the data file's first records, whole.
        Prefix,
        // Anything else: no sound header, a torn last record, another test,
        // records the data file lacks or holds otherwise.
        Other,
    };

    // Both files open; the data file's header sound. Judged by the header
    // parts and the backup's last record against the data file's record at
    // the same place: reading every record of both would make a restart read
    // every test twice.
    static EState Compare(CFileVqa& data, CFileVqa& backup);

    // Appends to a backup that is a Prefix the data file's records beyond its
    // end, and flushes it: true when it is Equal now.
    static bool Complete(CFileVqa& data, CFileVqa& backup);
};

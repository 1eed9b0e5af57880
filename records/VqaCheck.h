#pragma once
#include "VqaRecords.h"

class CFileVqa;

// The check and the repair behind CheckVqa, CopyData and FixError of the
// data file classes, for every record layout. They run on files that no
// channel is writing (the start-up recovery) and take no lock.
namespace VqaCheck {

// Cuts a trailing partial record (CFileVqa::CutPartialRecord) and, with
// `verifyCrc`, verifies every record's CRC in `layout`, failing at the first
// bad one. `who` heads the log lines ("CFileVqa5::CheckVqa()").
bool CheckRecords(CFileVqa& file, const char* who, const Vqa::Layout& layout, bool verifyCrc);

// Rebuilds `main` from the sound records of itself and of `backup`: record
// by record the main file's own when sound, else the backup's. The backup's
// records are used only when it holds the same test (the same header part
// but the date); when the two disagree on a record that both hold soundly
// they are not merged, and the one with more sound records is kept whole
// (the file on a tie). A file whose header is damaged takes the backup's
// header part. The new
// file is written beside the main file under a temporary name, flushed and
// renamed over it only when complete; the object then holds the new file,
// positioned at its end. The backup is only read. False, with the main file
// untouched, when neither header is usable or the new file cannot be made
// (full disk, failed write, flush or rename). `className` heads the log lines
// (null: by the main file's version); `operation` is "CopyData" or
// "FixError"; `logLost` logs every record position that neither file holds
// soundly. `backupIsOwn` says the caller has proved the backup to be the
// channel's own for this test: a main file whose header is damaged is then
// rebuilt from it even when what is left of its blocks and step table is
// destroyed as well.
bool Rebuild(CFileVqa& main, CFileVqa& backup, const char* className, const char* operation, bool logLost,
             bool backupIsOwn = false);

// Rebuilds `main` as Rebuild does, but only when that adds records and loses
// none: the backup holds the same test, every sound record of the file
// soundly and the same, and sound records beyond the file's last one (the
// file lost its last records, the backup kept them). False, with the file
// untouched, otherwise.
bool Extend(CFileVqa& main, CFileVqa& backup, const char* operation);

enum class EMend {
    NotNeeded, // the file untouched: the backup holds nothing it lacks
    Mended,
    // The file untouched, and the backup may hold what it lacks: the files
    // could not be read, or the new file could not be made.
    Failed,
};

// Rebuilds `main` as Rebuild does when the backup holds the same test, the
// same records wherever both hold them soundly, and a sound record where the
// file's is damaged or beyond the file's last: the file takes back each such
// record and keeps all of its own. A record sound in neither file stays as the
// file holds it.
EMend Mend(CFileVqa& main, CFileVqa& backup, const char* operation);

} // namespace VqaCheck

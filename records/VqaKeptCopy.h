#pragma once
#include <string>

#include "VqaRecords.h"

// Before a repair or a rebuild overwrites one copy of a test's records (the
// data file or its backup) with the other, the copy it overwrites must hold
// no sound record that the other lacks. One that does is kept first, beside
// the test's files under a name of its own, so that no repair loses the only
// sound copy of a record.
class CVqaKeptCopy {
public:
    // Where one file's records lie.
    struct SRecords {
        int fd = -1;
        u64 dataOffset = 0;
        Vqa::Layout layout = Vqa::kLayoutV5;
    };

    // True when every sound record of `older` is held soundly, byte for byte,
    // by `newer`. Records are matched by their record index, so a file that
    // missed a write (its later records one place earlier) is judged right.
    // False when a record is not held, and when that cannot be told: a read
    // fails, or a file's sound records do not run in index order.
    static bool Covers(const SRecords& newer, const SRecords& older);

    // Gives the file at `path` a second name beside it that no file had: the
    // path followed by ".kept-YYYYMMDD_hhmmss" (local time), then "_2", "_3"
    // ... when that is taken. The caller then replaces `path` only by
    // renaming a new file over it, so the kept name goes on naming the old
    // bytes and nothing writes there. Logged under `who`; false (logged) when
    // no name could be made.
    static bool Keep(const std::string& path, const std::string& who, std::string* kept);

    // Takes back a name Keep gave when `path` was not replaced after all: the
    // test goes on writing the file, which must not change a kept copy.
    static void Forget(const std::string& path, const std::string& kept);

    // Before the file at `olderPath` is replaced by a copy of `newerPath`
    // (whose header is sound): keeps it unless `newerPath` holds every sound
    // record it holds. A file without a sound header of its own is judged by
    // the records found where `newerPath` has them. True when `olderPath` may
    // be replaced now (`*kept` names the kept copy, empty when none was
    // needed); false when it holds what the other lacks and could not be kept.
    static bool KeepUnlessCovered(const std::string& olderPath, const std::string& newerPath, const std::string& who,
                                  std::string* kept);
};

#pragma once
#include <optional>
#include <string>

#include "VqaRecords.h"

// Makes a running test's data file fit to take records again after a
// restart of the program: a trailing partial record is cut, and a file that
// is missing or has lost its header is rebuilt from its backup when that
// holds the same test. A test is never resumed into a file without its
// header: the records appended there could not be read back.
class CVqaResumeCheck {
public:
    // `who` heads the log lines. True when `dataPath` has a sound header now
    // (checked or rebuilt); false (logged) when it has none and no sound
    // backup could rebuild it. A data file this call created for a rebuild
    // that failed is removed again.
    static bool Prepare(const std::string& dataPath, const std::string& backupPath, const std::string& who);

    // What the file's records say of the test's last moments (read after
    // Prepare): the index the next data record takes, and the last data
    // record. A status copy may be one save older than the file.
    struct STail {
        u32 nNextIndex = 0;
        std::optional<st_VqaData> lastData;
        // The last record, data or log, as the file holds it.
        std::optional<st_VqaData> last;
    };
    // Empty when the file cannot be read or holds no record.
    static std::optional<STail> ReadTail(const std::string& dataPath);
};

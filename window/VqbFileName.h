#pragma once
#include <ctime>
#include <string>

#include "records/Types.h"

// The database file a start writes to when the database mode is on, and the
// folder the sheets offer for it.
class CVqbFileName {
public:
    // "YYYYMMDD_hhmmss" of a local time.
    static std::string Stamp(const std::tm& local);

    // `folder` and `name` as the database-file dialog gave them, `mode` 0 for
    // the custom name; `jobFile` the program's step-program file (may be a
    // path); `lineFolder` the line's folder. An empty folder puts the file in
    // the line's data folder, named after the program's file, or by the time
    // alone. A custom name that is not one file-name component is not used:
    // the time names the file instead. A relative folder lies under the
    // application folder.
    static std::string Build(const std::string& folder, const std::string& name, u8 mode, const std::string& jobFile,
                             const std::string& lineFolder, const std::tm& local);

    // The configured folder, or the line's data folder when none is set.
    static std::string DefaultFolder(const std::string& configured, const std::string& lineFolder);

    // Whether `name` is a single file-name component.
    static bool IsOneComponent(const std::string& name);
};

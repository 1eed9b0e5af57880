/*
 * Builds the path of a database file from the dialog's choices, the program's file name and a
 * local time. Build branches on whether a folder was given; both branches take the time from Stamp
 * and test names with IsOneComponent, so that a name cannot lead out of the chosen folder.
 */
#include "VqbFileName.h"

#include <cstdio>

#include "records/AppPaths.h"

std::string CVqbFileName::Stamp(const std::tm& t)
{
    char text[32];
    // tm counts years from 1900 and months from 0: 124 and 2 give "202403".
    std::snprintf(text, sizeof(text), "%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

bool CVqbFileName::IsOneComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

std::string CVqbFileName::Build(const std::string& folder, const std::string& name, u8 mode,
                                const std::string& jobFile, const std::string& lineFolder, const std::tm& local)
{
    const std::string stamp = Stamp(local);
    if (folder.empty()) {
        const std::string base = lineFolder + "/data/";
        // The bare name of the program's file, cut before its last point
        // unless that point starts it.
        const std::size_t slash = jobFile.find_last_of("/\\");
        std::string program = slash == std::string::npos ? jobFile : jobFile.substr(slash + 1);
        const std::size_t dot = program.rfind('.');
        // "cell.v2.stp" becomes "cell.v2", while ".stp" stays whole.
        if (dot != std::string::npos && dot != 0) program.resize(dot);
        // The test has to follow the cut, because a file named ".." has just become ".".
        if (program.empty() || !IsOneComponent(program)) return base + stamp + ".vqb";
        return base + program + "_" + stamp + ".vqb";
    }
    std::string path = AppPaths::ResolveFolder(folder);
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += mode != 0 || !IsOneComponent(name) ? stamp : name;
    return path + ".vqb";
}

std::string CVqbFileName::DefaultFolder(const std::string& configured, const std::string& lineFolder)
{
    // The same data folder that Build uses for an empty folder; the two must agree.
    return configured.empty() ? lineFolder + "/data/" : configured;
}

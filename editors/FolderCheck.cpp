/*
 * Measures UTF-8 text in UTF-16 units and tests names and folders, creating a missing last folder
 * level on the way.
 */
#include "FolderCheck.h"

#include <cerrno>
#include <sys/stat.h>

#include "records/AppPaths.h"

namespace {

bool IsFolder(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

namespace FolderCheck {

std::size_t WideLength(const std::string& utf8)
{
    std::size_t units = 0;
    for (unsigned char c : utf8) {
        // Continuation bytes add nothing, and a four-byte character counts 2 as a surrogate pair:
        // one ASCII letter and one such character give 3.
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool IsUsableFolder(const std::string& folder)
{
    if (folder.empty() || WideLength(folder) > kMaxFolderLength) return false;
    const std::string path = AppPaths::ResolveFolder(folder);
    if (IsFolder(path)) return true;
    if (mkdir(path.c_str(), 0755) == 0) return true;
    // The folder may have appeared between the two calls; a regular file of that name still fails.
    return errno == EEXIST && IsFolder(path);
}

bool IsSingleComponent(const std::string& name)
{
    return name.find('/') == std::string::npos && name != "." && name != "..";
}

} // namespace FolderCheck

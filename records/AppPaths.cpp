/*
 * Works out the folders the station uses and creates missing ones. The program folder is read once
 * and kept; the application and state folders are globals that callers can override, guarded by
 * one mutex, where an empty string stands for the default. Relative folders are resolved against
 * the application folder.
 */
#include "AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex g_mutex;
std::string g_appFolder;
std::string g_stateFolder;

std::string ReadProgramFolder()
{
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return ".";
    // readlink adds no terminating NUL, so the length must come from its result.
    std::string path(buffer, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string(slash == 0 ? "/" : ".") : path.substr(0, slash);
}

std::string DefaultStateFolder()
{
    const char* xdg = std::getenv("XDG_STATE_HOME");
    // A relative value is passed over like an unset or empty one; HOME is tried next, then the
    // program folder.
    if (xdg && *xdg == '/') return std::string(xdg) + "/ZorControl";
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return std::string(home) + "/.local/state/ZorControl";
    return AppPaths::ProgramFolder() + "/.state";
}

} // namespace

namespace AppPaths {

const std::string& ProgramFolder()
{
    static const std::string folder = ReadProgramFolder();
    return folder;
}

std::string AppFolder()
{
    std::lock_guard lock(g_mutex);
    return g_appFolder.empty() ? ProgramFolder() : g_appFolder;
}

void SetAppFolder(const std::string& folder)
{
    std::lock_guard lock(g_mutex);
    g_appFolder = folder;
}

std::string ResolveFolder(const std::string& folder)
{
    if (folder.empty() || folder.front() == '/') return folder;
    return AppFolder() + "/" + folder;
}

std::string StateFolder()
{
    std::string folder;
    {
        std::lock_guard lock(g_mutex);
        if (g_stateFolder.empty()) g_stateFolder = DefaultStateFolder();
        folder = g_stateFolder;
    }
    MakeFolders(folder, 0700);
    return folder;
}

void SetStateFolder(const std::string& folder)
{
    std::lock_guard lock(g_mutex);
    g_stateFolder = folder;
}

bool MakeFolders(const std::string& folder, unsigned mode)
{
    if (folder.empty()) return false;
    struct stat made {};
    if (::stat(folder.c_str(), &made) == 0 && S_ISDIR(made.st_mode)) return true;
    // Makes each prefix that ends before a slash or at the end: "/a/b" gives "/a", then "/a/b".
    // Starting at 1 skips the empty prefix before a leading slash.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    // mkdir also reports EEXIST for a plain file, so this check decides whether a folder is there.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace AppPaths

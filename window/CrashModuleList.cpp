/*
 * Lists the files mapped into the running process with their address ranges. Read fetches the
 * kernel's map text, Parse turns it into modules without touching the disk, and Read then drops
 * whatever is not an ELF file.
 */
#include "CrashModuleList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {

bool IsElfFile(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that can no longer be opened counts as not ELF, so its module leaves the list.
    if (fd < 0) return false;
    char magic[4] = {};
    const bool elf = read(fd, magic, sizeof(magic)) == 4 && std::memcmp(magic, "\177ELF", 4) == 0;
    close(fd);
    return elf;
}

std::string ReadWhole(const char* path)
{
    std::string text;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[8192];
    // Files under /proc report no useful size, so the text is read until no more comes.
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

} // namespace

std::vector<SLoadedModule> CCrashModuleList::Parse(const std::string& mapsText)
{
    std::vector<SLoadedModule> modules;
    std::istringstream lines(mapsText);
    std::string line;
    while (std::getline(lines, line)) {
        // start-end perms offset dev inode path
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode;
        if (!(fields >> range >> perms >> offset >> device >> inode)) continue;
        std::string path;
        // Takes the rest of the line, so a path with spaces stays whole.
        std::getline(fields >> std::ws, path);
        // Drops anonymous mappings and kernel names such as "[stack]".
        if (path.empty() || path[0] != '/') continue;
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        const size_t dash = range.find('-');
        if (dash == std::string::npos) continue;
        const uint64_t start = std::strtoull(range.substr(0, dash).c_str(), nullptr, 16);
        const uint64_t end = std::strtoull(range.substr(dash + 1).c_str(), nullptr, 16);
        // A file's mappings follow one another (anonymous ones, such as its
        // zeroed data, may come between); the same file mapped again
        // elsewhere is listed again.
        if (!modules.empty() && modules.back().strPath == path && start >= modules.back().nEnd) {
            // Only the end moves, so gaps are covered too: 1000-2000 and 3000-4000 of one file
            // become 1000-4000.
            modules.back().nEnd = end;
        } else {
            modules.push_back(SLoadedModule{path, start, end});
        }
    }
    // Orders by base address even when the given text is not ascending.
    std::sort(modules.begin(), modules.end(),
              [](const SLoadedModule& a, const SLoadedModule& b) { return a.nBase < b.nBase; });
    return modules;
}

std::vector<SLoadedModule> CCrashModuleList::Read()
{
    std::vector<SLoadedModule> modules = Parse(ReadWhole("/proc/self/maps"));
    // Data files can be mapped as well, and the header check takes them out.
    std::erase_if(modules, [](const SLoadedModule& module) { return !IsElfFile(module.strPath); });
    return modules;
}

#include "FileFinder.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "Path.h"
#include "records/LogFile.h"

namespace {

FileTimeNs ToNs(const struct statx_timestamp& t) { return FileTimeNs(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// The entry's data; false when it cannot be read at all.
bool ReadEntry(int dirFd, const char* name, SFindData& data)
{
    struct statx st {};
    const unsigned mask = STATX_TYPE | STATX_SIZE | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;
    // A link is described by its target; a broken one by the link itself.
    if (statx(dirFd, name, 0, mask, &st) != 0 && statx(dirFd, name, AT_SYMLINK_NOFOLLOW, mask, &st) != 0)
        return false;
    data.strName = name;
    data.nAttributes = S_ISDIR(st.stx_mode)   ? CFindOptions::kAttrFolder
                       : S_ISREG(st.stx_mode) ? CFindOptions::kAttrFile
                                              : 0;
    data.nSize = S_ISREG(st.stx_mode) ? st.stx_size : 0;
    data.ftModified = ToNs(st.stx_mtime);
    data.ftAccessed = ToNs(st.stx_atime);
    data.ftCreated = (st.stx_mask & STATX_BTIME) ? ToNs(st.stx_btime) : ToNs(st.stx_ctime);
    return true;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool InRange(FileTimeNs value, FileTimeNs low, FileTimeNs high) { return low <= value && value <= high; }

} // namespace

bool CFileFinder::MatchMask(const std::string& mask, const std::string& name)
{
    if (mask.empty() || mask == "*.*" || mask == "*") return true;
    // Iterative wildcard match with one back-tracking point per '*'. A '*'
    // of the mask is always a wildcard, also against a '*' of the name.
    size_t m = 0, n = 0, star = std::string::npos, mark = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            star = m++;
            mark = n;
        } else if (m < mask.size() && (mask[m] == '?' || Lower(mask[m]) == Lower(name[n]))) {
            ++m;
            ++n;
        } else if (star != std::string::npos) {
            m = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

bool CFileFinder::Passes(const CFindOptions& o, const SFindData& e)
{
    if ((o.nOptions & CFindOptions::kAttributes) && !(e.nAttributes & o.nAttributes)) return false;
    if ((o.nOptions & CFindOptions::kSize) && !(o.nMinSize <= e.nSize && e.nSize <= o.nMaxSize)) return false;
    if ((o.nOptions & CFindOptions::kModified) && !InRange(e.ftModified, o.ftMinModified, o.ftMaxModified))
        return false;
    if ((o.nOptions & CFindOptions::kCreated) && !InRange(e.ftCreated, o.ftMinCreated, o.ftMaxCreated)) return false;
    if ((o.nOptions & CFindOptions::kAccessed) && !InRange(e.ftAccessed, o.ftMinAccessed, o.ftMaxAccessed))
        return false;
    return !(o.nOptions & CFindOptions::kText);
}

std::string CFileFinder::GetSearchingFolder() const
{
    std::lock_guard<std::mutex> guard(m_FolderLock);
    return m_strFolder;
}

void CFileFinder::SetSearchingFolder(const std::string& folder)
{
    std::lock_guard<std::mutex> guard(m_FolderLock);
    m_strFolder = folder;
}

int CFileFinder::FindFiles(const CFindOptions& options)
{
    m_bStop.store(false);
    const std::string base = AddSlash(options.strBaseFolder.empty() ? std::string(".") : options.strBaseFolder);
    const int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) Walk(fd, options.strBaseFolder.empty() ? std::string() : base, options);
    return GetFileCount();
}

struct CFileFinder::SLevel {
    struct SEntry {
        std::string name;
        bool bFolder;
    };
    struct SCloser {
        void operator()(DIR* dir) const { closedir(dir); }
    };
    std::unique_ptr<DIR, SCloser> dir;
    SVisited id{};
    std::string folder;
    std::vector<SEntry> entries;
    size_t next = 0;
};

// Takes over dirFd. False when the folder cannot be listed or is already on
// the way down.
bool CFileFinder::Enter(std::vector<SLevel>& levels, int dirFd, std::string folder)
{
    struct stat self {};
    if (fstat(dirFd, &self) != 0) {
        close(dirFd);
        return false;
    }
    const SVisited here{u64(self.st_dev), u64(self.st_ino)};
    for (const SLevel& level : levels)
        if (level.id.dev == here.dev && level.id.ino == here.ino) {
            close(dirFd);
            return false;
        }
    SLevel level;
    level.dir.reset(fdopendir(dirFd));
    if (!level.dir) {
        close(dirFd);
        return false;
    }
    level.id = here;
    level.folder = std::move(folder);
    while (const dirent* d = readdir(level.dir.get())) {
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        bool isFolder = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        level.entries.push_back(SLevel::SEntry{name, isFolder});
    }
    std::sort(level.entries.begin(), level.entries.end(),
              [](const SLevel::SEntry& a, const SLevel::SEntry& b) { return a.name < b.name; });
    levels.push_back(std::move(level));
    SetSearchingFolder(levels.back().folder);
    if (m_Callback) m_Callback(*this, kEnterFolder, SFindData{});
    return true;
}

// A loop over a stack of the folders on the way down, each with its place in
// its sorted entries: however deep the tree, the walk takes no more of the
// thread's stack, and it holds one open folder per level, at most kMaxDepth
// levels below the search folder.
void CFileFinder::Walk(int baseFd, const std::string& baseFolder, const CFindOptions& options)
{
    std::vector<SLevel> levels;
    int tooDeep = 0;
    std::string firstTooDeep;
    Enter(levels, baseFd, baseFolder);
    while (!levels.empty()) {
        SLevel& level = levels.back();
        if (level.next == level.entries.size() || m_bStop.load(std::memory_order_relaxed)) {
            levels.pop_back();
            if (!levels.empty()) SetSearchingFolder(levels.back().folder);
            continue;
        }
        const SLevel::SEntry& entry = level.entries[level.next++];
        const int dirFd = dirfd(level.dir.get());
        if (MatchMask(options.strFileMask, entry.name)) {
            SFindData data;
            if (ReadEntry(dirFd, entry.name.c_str(), data)) {
                const bool match = Passes(options, data);
                if (match)
                    m_Results.push_back(level.folder + entry.name +
                                        ((data.nAttributes & CFindOptions::kAttrFolder) ? "/" : ""));
                if (m_Callback) m_Callback(*this, match ? kMatched : kRejected, data);
            }
        }
        if (!entry.bFolder || !options.bSubfolders || m_bStop.load(std::memory_order_relaxed)) continue;
        if (levels.size() > size_t(kMaxDepth)) {
            if (tooDeep++ == 0) firstTooDeep = level.folder + entry.name + "/";
            continue;
        }
        // O_NOFOLLOW: a folder swapped for a link since it was listed is not
        // entered either.
        const int sub = openat(dirFd, entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // `level` and `entry` go stale here: the stack may grow.
        if (sub >= 0) Enter(levels, sub, level.folder + entry.name + "/");
    }
    if (tooDeep)
        CLogFile::Instance().WriteLog(LOG_WARN,
                                      "CFileFinder::FindFiles: %d folder(s) more than %d levels deep not searched, "
                                      "the first %s",
                                      tooDeep, kMaxDepth, firstTooDeep.c_str());
}

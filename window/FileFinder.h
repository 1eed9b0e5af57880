#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FindOptions.h"

// One directory entry as the finder tested it. Links to files report their
// target; a link that leads nowhere has no attributes.
struct SFindData {
    std::string strName;
    u32 nAttributes = 0;
    u64 nSize = 0;
    // The birth time where the file system keeps one, else the change time.
    FileTimeNs ftCreated = 0;
    FileTimeNs ftModified = 0;
    FileTimeNs ftAccessed = 0;
};

// A walk of a folder tree that tests every entry against CFindOptions and
// collects the full paths of the matches. Each folder's entries are taken in
// the byte order of their names and a subfolder is searched where its name
// falls, so the results come sorted by path, whatever order the file system
// keeps. Links to folders are tested but never entered, and a folder already
// on the way down is not entered again, so no tree makes the walk loop.
// However deep the tree, the walk takes no more of its thread's stack.
//
// The search runs on whatever thread calls FindFiles; StopSearch may come
// from any thread and ends the search after the entry at hand.
class CFileFinder {
public:
    enum ECode : u32 {
        kMatched = 0,
        kRejected = 1,
        // The search enters a folder's entries (GetSearchingFolder names it).
        kEnterFolder = 2,
    };
    using Callback = std::function<void(CFileFinder& finder, u32 code, const SFindData& entry)>;

    CFileFinder() = default;
    virtual ~CFileFinder() = default;
    CFileFinder(const CFileFinder&) = delete;
    CFileFinder& operator=(const CFileFinder&) = delete;

    void SetCallback(Callback callback) { m_Callback = std::move(callback); }
    // Runs the search; the number of results (earlier searches' included
    // unless RemoveAll came in between).
    int FindFiles(const CFindOptions& options);
    void StopSearch() { m_bStop.store(true); }
    bool IsStopped() const { return m_bStop.load(); }
    int GetFileCount() const { return int(m_Results.size()); }
    const std::vector<std::string>& GetResults() const { return m_Results; }
    // The folder whose entries are being tested (with its final "/").
    std::string GetSearchingFolder() const;
    void RemoveAll() { m_Results.clear(); }

    // Whether a name fits a mask of * and ? (case-insensitive for ASCII).
    static bool MatchMask(const std::string& mask, const std::string& name);
    // Whether an entry passes the criteria of nOptions.
    static bool Passes(const CFindOptions& options, const SFindData& entry);

    // Folders more levels than this below the search folder are not entered
    // (the debug log names the first); the walk holds one open folder per
    // level.
    static constexpr int kMaxDepth = 256;

private:
    struct SVisited {
        u64 dev;
        u64 ino;
    };
    // A folder on the way down.
    struct SLevel;
    void Walk(int baseFd, const std::string& baseFolder, const CFindOptions& options);
    bool Enter(std::vector<SLevel>& levels, int dirFd, std::string folder);
    void SetSearchingFolder(const std::string& folder);

    std::vector<std::string> m_Results;
    std::atomic<bool> m_bStop{false};
    Callback m_Callback;
    mutable std::mutex m_FolderLock;
    std::string m_strFolder;
};

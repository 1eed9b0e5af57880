#pragma once
#include <string>
#include <sys/types.h>

#include "Types.h"

// How CFileData::Open treats an existing or missing file (the values of the
// Windows creation dispositions, which callers and records were written for).
enum FileDisposition : u32 {
    CREATE_NEW = 1,        // create; fail when the file exists
    CREATE_ALWAYS = 2,     // create, or truncate an existing file
    OPEN_EXISTING = 3,     // open; fail when the file is missing
    OPEN_ALWAYS = 4,       // open, or create a missing file
    TRUNCATE_EXISTING = 5, // open and truncate; fail when the file is missing
};

// Origin of CFileData::Seek.
enum SeekMethod : u32 { FILE_BEGIN = 0, FILE_CURRENT = 1, FILE_END = 2 };

// Opens `path` as ::open does, but never through a symbolic link as its last
// component: a link is refused (ELOOP, or EEXIST when the file was to be
// made new) with a debug-log line. Every file the station keeps in a line's
// folders is opened this way, so that a link put in place of one cannot make
// the station read or write a file elsewhere. -1 with errno on failure.
int OpenNoFollow(const char* path, int flags, unsigned mode = 0644);

// Gives the file `from` the name `to` unless something stands at `to`
// already, also when it appeared a moment before: then the call fails with
// EEXIST and both stay as they are. Where the file system cannot rename
// that way, `to` is made a hard link of `from` (which fails just the same
// on an existing name) and `from` goes. False with errno on failure.
bool RenameNoReplace(const char* from, const char* to);

// The file handle under the test data files and the logs. Opens never follow
// a symbolic link (OpenNoFollow). Failures are
// returned (and the operating-system error kept), never thrown. Positions are
// 64-bit: Seek takes the low and high 32-bit halves of the distance.
// A file may be parked: its descriptor is closed while the object stays open,
// and the next operation reopens the same file at the same position. Every
// open descriptor counts in COpenFileBudget.
class CFileData {
public:
    static constexpr int kClosed = -1;

    CFileData() = default;
    virtual ~CFileData();
    CFileData(const CFileData&) = delete;
    CFileData& operator=(const CFileData&) = delete;

    // Opens for reading and writing. Expects a closed object.
    bool Open(const char* name, u32 disposition);
    bool Open(const std::string& name) { return Open(name.c_str(), OPEN_ALWAYS); }
    // Opens (or creates) for writing at the end only: every write lands after
    // what any other process appended to the same file meanwhile.
    bool OpenAppending(const std::string& name);
    void Close();
    bool IsOpen() const { return m_hFile != kClosed || m_bParked; }

    // Closes the descriptor and keeps the name, the identity and the position
    // of the file. The next operation reopens it; when the name no longer
    // leads to the same file (removed, replaced, made a link) the operation
    // fails with ESTALE or the open's error, and the file stays parked.
    void Park();
    bool IsParked() const { return m_bParked; }
    // Puts the file open as `fd` (a rebuilt file renamed over this one) in
    // the place of the object's file under the same descriptor, and takes
    // its identity, so that a later park reopens the new file. Takes `fd`
    // over, also on failure (false when the object has no file).
    bool ReplaceWith(int fd);

    bool Seek(i32 low, i32 high, u32 method);
    bool Seek64(i64 distance, u32 method);
    // The current position, or -1 on failure.
    i64 Tell() const;

    // Reads up to `length` bytes; `*done` (when given) gets the count read,
    // which is short only at the end of the file. False on an error.
    bool Read(void* buffer, u32 length, u32* done = nullptr);
    // Writes all `length` bytes; false (with `*done` the count written) when
    // the system could not take them all, for example on a full disk.
    bool Write(const void* buffer, u32 length, u32* done = nullptr);

    bool Flush();
    // The file size; 0 (with the error kept) when it cannot be read.
    u64 GetLength();
    // Cuts the file at the current position.
    bool SetEndOfFile();

    // The descriptor, reopened when parked; kClosed when that fails.
    int Handle() const;
    u32 GetLastError() const { return m_dwLastError; }
    // Keeps the error of a write made for this file elsewhere (its rebuild
    // into a new file), for the caller to judge.
    void SetLastError(u32 error) { m_dwLastError = error; }

protected:
    // True with a descriptor in m_hFile, reopening a parked file.
    bool Ready() const;

    // Mutable: reopening a parked file changes no state the caller sees.
    mutable int m_hFile = kClosed;
    mutable u32 m_dwLastError = 0;

private:
    bool OpenWithFlags(const char* name, int flags);

    std::string m_strPath;
    dev_t m_nDevice = 0;
    ino_t m_nInode = 0;
    // Flags beyond read-write that a reopen after parking keeps (O_APPEND).
    int m_nExtraFlags = 0;
    mutable bool m_bParked = false;
    i64 m_nParkedAt = 0;
};

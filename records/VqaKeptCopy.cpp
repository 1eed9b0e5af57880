/*
 * Decides whether one copy of a test's records may be overwritten by another and, if not, gives
 * the threatened file a second name beside it. KeepUnlessCovered opens both files and hands their
 * descriptors, data offsets and layouts to Covers, which walks the two in step through a pair of
 * sound-record readers. When Covers does not say yes, Keep makes a hard link or, where links are
 * refused, a byte copy. Forget takes a link back if the replacement did not happen. A failed read
 * or records out of index order count as not covered, so the file is kept rather than lost.
 */
#include "VqaKeptCopy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Clock.h"
#include "FileData.h"
#include "FileVqa8.h"
#include "LogFile.h"
#include "RecordCrcTable.h"

namespace {

// One file's sound records in file order, read a chunk at a time.
class CSoundRecordReader {
public:
    explicit CSoundRecordReader(const CVqaKeptCopy::SRecords& records)
        : m_fd(records.fd), m_size(records.layout.nRecordSize), m_next(records.dataOffset)
    {
        if (records.layout.bHasCrc)
            m_crc = std::make_unique<CRecordCrcTable>(records.layout.nRecordSize, records.layout.nCrcOffset);
        SkipUnsound();
    }
    // Null at the end of the file and after a failed read.
    const u8* Current() const { return m_at < m_count ? m_buffer.data() + m_at * m_size : nullptr; }
    // Call this only while Current is non-null. It ends the life of the pointer Current gave,
    // because the next chunk is read into the same buffer; a caller that needs the bytes longer
    // has to copy them.
    void Advance()
    {
        ++m_at;
        SkipUnsound();
    }
    bool Failed() const { return m_failed; }

private:
    static constexpr u64 kChunkRecords = 16384;

    void SkipUnsound()
    {
        // A whole chunk may be damaged, so skipping and filling repeat until a sound record turns
        // up or Fill finds no further whole record.
        for (;;) {
            while (m_at < m_count && m_crc && !m_crc->IsSound(m_buffer.data() + m_at * m_size)) ++m_at;
            if (m_at < m_count || !Fill()) return;
        }
    }
    // The next whole records (a trailing part of one is no record).
    bool Fill()
    {
        m_buffer.resize(kChunkRecords * m_size);
        ssize_t n = -1;
        // pread leaves the descriptor's own file position alone, so the file object that owns the
        // descriptor is not disturbed.
        do {
            n = ::pread(m_fd, m_buffer.data(), m_buffer.size(), static_cast<off_t>(m_next));
        } while (n < 0 && errno == EINTR);
        m_at = 0;
        // A read may end inside a record: 130 bytes of 59-byte records give a count of 2, and
        // m_next moves on by 118, so the other 12 bytes are read again with what follows them. If
        // nothing follows, the count is 0 and the walk ends.
        m_count = n > 0 ? static_cast<u64>(n) / m_size : 0;
        // A count of 0 looks the same at the end of the file and after an error; Covers asks
        // Failed once its loops are done to tell them apart.
        m_failed = n < 0;
        m_next += m_count * m_size;
        return m_count > 0;
    }

    int m_fd;
    u64 m_size;
    u64 m_next;
    std::unique_ptr<CRecordCrcTable> m_crc; // null for records without a CRC
    std::vector<u8> m_buffer;
    u64 m_count = 0;
    u64 m_at = 0;
    bool m_failed = false;
};

// Works on a record of any layout, since the index lies in the bytes they share. It is copied out
// because records are packed and the field is not aligned.
u32 IndexOf(const u8* record)
{
    u32 index = 0;
    std::memcpy(&index, record + offsetof(st_VqaData, nRecordIndex), sizeof(index));
    return index;
}

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes a name just added or removed survive a power loss. This is best effort: a folder that
// cannot be opened or synced is not reported.
void SyncFolderOf(const std::string& path)
{
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Where the file system has no hard links: the bytes are copied to a new
// file of that name. 0, or the system's error (EEXIST: the name is taken).
int CopyToNewFile(const std::string& from, const std::string& to)
{
    const int in = OpenNoFollow(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    const int out = OpenNoFollow(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Nothing was created here, so this path must not reach the unlink below: with EEXIST that
    // would delete someone else's file.
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    int error = 0;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) error = errno;
            break;
        }
        for (ssize_t done = 0; done < n && error == 0;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) error = w < 0 ? errno : ENOSPC;
            else done += w;
        }
        if (error) break;
    }
    // The copy counts as made only once its bytes are on disk; an error from the flush or the
    // close also removes it, so no partial copy keeps the name.
    if (error == 0 && ::fsync(out) != 0) error = errno;
    if (::close(out) != 0 && error == 0) error = errno;
    ::close(in);
    if (error != 0) ::unlink(to.c_str());
    return error;
}

} // namespace

bool CVqaKeptCopy::Covers(const SRecords& newer, const SRecords& older)
{
    // Records that share an index: a data record and the log records written
    // just before it.
    constexpr size_t kMaxShared = 256;
    // With equal record sizes the whole record is compared, its CRC included if it has one. Across
    // layouts only the 39 common bytes can be compared.
    const u64 compared = older.layout.nRecordSize == newer.layout.nRecordSize ? older.layout.nRecordSize
                                                                              : Vqa::kCommonRecordBytes;
    CSoundRecordReader olderRecords(older);
    CSoundRecordReader newerRecords(newer);
    std::vector<std::vector<u8>> shared; // the newer file's sound records of `sharedIndex`
    // No 32-bit index equals this start value, so the first record is sure to trigger a scan of
    // the newer file.
    u64 sharedIndex = ~u64{0};
    u32 lastOlder = 0;
    u32 lastNewer = 0;
    for (const u8* record; (record = olderRecords.Current()) != nullptr; olderRecords.Advance()) {
        const u32 index = IndexOf(record);
        if (index < lastOlder) return false;
        lastOlder = index;
        // Older records with the same index reuse the set already gathered, as the newer reader
        // has moved past them. With older indices 5, 5, 7 and newer 5, 5, 6, 7, the first 5
        // gathers two records and stops at 6; the second 5 scans nothing; 7 skips 6 and gathers
        // the last.
        if (index != sharedIndex) {
            shared.clear();
            for (const u8* other; (other = newerRecords.Current()) != nullptr; newerRecords.Advance()) {
                const u32 at = IndexOf(other);
                if (at < lastNewer) return false;
                lastNewer = at;
                // The reader stays on this record, which may belong to the next older index.
                if (at > index) break;
                if (at < index) continue;
                if (shared.size() == kMaxShared) return false;
                shared.emplace_back(other, other + compared);
            }
            sharedIndex = index;
        }
        if (std::none_of(shared.begin(), shared.end(),
                         [&](const std::vector<u8>& held) { return std::memcmp(held.data(), record, compared) == 0; }))
            return false;
    }
    return !olderRecords.Failed() && !newerRecords.Failed();
}

bool CVqaKeptCopy::Keep(const std::string& path, const std::string& who, std::string* kept)
{
    CLogFile& log = CLogFile::Instance();
    const std::tm t = Clock::LocalNow();
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), ".kept-%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    int error = 0;
    for (int n = 1; n <= 1000; ++n) {
        const std::string name = path + stamp + (n == 1 ? std::string() : "_" + std::to_string(n));
        // link fails with EEXIST when the name is taken, so testing and claiming the name are one
        // step and no existing file is overwritten.
        error = ::link(path.c_str(), name.c_str()) == 0 ? 0 : errno;
        if (error == EPERM || error == EOPNOTSUPP || error == EMLINK) error = CopyToNewFile(path, name);
        if (error == EEXIST) continue;
        if (error != 0) break;
        SyncFolderOf(name);
        log.WriteLog(LOG_WARN, "%s %s may hold sound records its replacement lacks, kept as %s!", who.c_str(),
                     path.c_str(), name.c_str());
        if (kept) *kept = name;
        return true;
    }
    log.WriteLog(LOG_ERROR, "%s %s may hold sound records its replacement lacks and cannot be kept, Error=%d!",
                 who.c_str(), path.c_str(), error);
    return false;
}

void CVqaKeptCopy::Forget(const std::string& path, const std::string& kept)
{
    // The same device and inode mean that both names still lead to one file, so dropping the kept
    // name loses no bytes. If `path` was replaced after all, they differ and the kept name stays.
    struct stat file {};
    struct stat copy {};
    // A copied file stays: it holds the bytes as they were.
    if (::lstat(path.c_str(), &file) != 0 || ::lstat(kept.c_str(), &copy) != 0 || file.st_dev != copy.st_dev ||
        file.st_ino != copy.st_ino)
        return;
    if (::unlink(kept.c_str()) == 0) SyncFolderOf(kept);
}

bool CVqaKeptCopy::KeepUnlessCovered(const std::string& olderPath, const std::string& newerPath,
                                     const std::string& who, std::string* kept)
{
    if (kept) kept->clear();
    struct stat info {};
    if (::lstat(olderPath.c_str(), &info) != 0 && errno == ENOENT) return true;
    // Anything but a plain file is replaced by a name, its bytes untouched.
    if (info.st_mode != 0 && !S_ISREG(info.st_mode)) return true;
    CFileVqa8 newer;
    CFileVqa8 older;
    if (newer.Open(newerPath.c_str(), OPEN_EXISTING) && newer.ReadHead() > 0 &&
        older.Open(olderPath.c_str(), OPEN_EXISTING)) {
        SRecords newerRecords{newer.Handle(), newer.GetDataOffset(), Vqa::LayoutOfVersion(newer.GetVersion())};
        // These values stand in when the older file's own header is unusable.
        SRecords olderRecords = newerRecords;
        olderRecords.fd = older.Handle();
        if (older.ReadHead() > 0) {
            olderRecords.dataOffset = older.GetDataOffset();
            olderRecords.layout = Vqa::LayoutOfVersion(older.GetVersion());
        }
        if (Covers(newerRecords, olderRecords)) return true;
    }
    return Keep(olderPath, who, kept);
}

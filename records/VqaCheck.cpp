#include "VqaCheck.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include "FileData.h"
#include "FileVqa.h"
#include "LogFile.h"
#include "ThreadSignalStack.h"
#include "RecordCrcTable.h"
#include "VqaKeptCopy.h"

namespace VqaCheck {
namespace {

using ull = unsigned long long;

// Records are verified in chunks on a few threads: a file of ten million
// records is read about as fast as the disk delivers it.
constexpr u64 kChunkRecords = 16384;
constexpr unsigned kMaxWorkers = 8;
// Bytes from the version field on: what a data file and its backup share.
constexpr u64 kHeadCompareFrom = offsetof(st_VqaHead, nVersion);

bool ReadFully(int fd, void* buffer, u64 size, u64 offset)
{
    auto* out = static_cast<u8*>(buffer);
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, std::min<u64>(size, 1u << 30), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO; // the file got shorter under us
            return false;
        }
        out += n;
        size -= static_cast<u64>(n);
        offset += static_cast<u64>(n);
    }
    return true;
}

bool WriteFully(int fd, const void* buffer, u64 size)
{
    const auto* in = static_cast<const u8*>(buffer);
    while (size > 0) {
        const ssize_t n = ::write(fd, in, std::min<u64>(size, 1u << 30));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        in += n;
        size -= static_cast<u64>(n);
    }
    return true;
}

// The cores this process may run on (fewer than the machine's under an
// affinity mask or a container's limit).
unsigned UsableCores()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

struct ChunkBuffers {
    std::vector<u8> main;
    std::vector<u8> backup;
    std::vector<u8> mainSound; // one flag a record as read now
    std::vector<u8> backupSound;
};

// Runs work(chunk, buffers) for chunks 0 .. chunks-1 on up to kMaxWorkers
// threads; a work that returns false stops the others.
void ForEachChunk(u64 chunks, const std::function<bool(u64, ChunkBuffers&)>& work)
{
    std::atomic<u64> next{0};
    std::atomic<bool> stop{false};
    auto loop = [&] {
        ChunkBuffers buffers;
        while (!stop.load(std::memory_order_relaxed)) {
            const u64 chunk = next.fetch_add(1);
            if (chunk >= chunks) return;
            if (!work(chunk, buffers)) stop = true;
        }
    };
    const unsigned hardware = UsableCores();
    const auto workers = static_cast<unsigned>(std::min<u64>({chunks, hardware, kMaxWorkers}));
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < workers; ++i) {
        try {
            threads.emplace_back([&loop] {
                CThreadSignalStack::Ensure();
                loop();
            });
        } catch (const std::system_error&) {
            break; // fewer threads only make it slower
        }
    }
    loop();
    for (auto& thread : threads) thread.join();
}

void LowerTo(std::atomic<u64>& value, u64 candidate)
{
    u64 seen = value.load();
    while (candidate < seen && !value.compare_exchange_weak(seen, candidate)) {
    }
}

// Where one file's records lie and which of them are sound.
struct RecordSource {
    int fd = -1;
    u64 dataOffset = 0;
    Vqa::Layout layout = Vqa::kLayoutV5;
    u64 count = 0;
    std::unique_ptr<CRecordCrcTable> crc; // null for records without CRC
    std::vector<u8> sound;                // one byte per record
    std::atomic<u64> soundCount{0};

    void Locate(int handle, u64 offset, const Vqa::Layout& recordLayout, u64 length)
    {
        fd = handle;
        dataOffset = offset;
        layout = recordLayout;
        count = length >= offset ? (length - offset) / layout.nRecordSize : 0;
        crc.reset(layout.bHasCrc ? new CRecordCrcTable(layout.nRecordSize, layout.nCrcOffset) : nullptr);
    }
    u64 FirstUnsound(const u8* records, u64 n) const { return crc ? crc->FirstUnsound(records, n) : n; }
    // Sets flags[i] to 1 for each sound record of the n, else 0; the count of
    // sound ones.
    u64 MarkSound(const u8* records, u64 n, u8* flags) const
    {
        u64 sound = 0;
        for (u64 i = 0; i < n;) {
            const u64 bad = i + FirstUnsound(records + i * layout.nRecordSize, n - i);
            std::fill(flags + i, flags + bad, u8{1});
            sound += bad - i;
            if (bad < n) flags[bad] = 0;
            i = bad + 1;
        }
        return sound;
    }
    // Reads records [begin, begin + n) clipped to the file into `buffer`;
    // the number read, or -1 on a read error.
    i64 Load(u64 begin, u64 n, std::vector<u8>& buffer) const
    {
        if (begin >= count) return 0;
        n = std::min(n, count - begin);
        buffer.resize(n * layout.nRecordSize);
        if (!ReadFully(fd, buffer.data(), buffer.size(), dataOffset + begin * layout.nRecordSize)) return -1;
        return static_cast<i64>(n);
    }
};

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path the open file has now; empty when it has none (deleted).
std::string PathOfHandle(int fd)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char path[PATH_MAX];
    const ssize_t n = ::readlink(link, path, sizeof(path) - 1);
    if (n <= 0) return {};
    std::string result(path, static_cast<size_t>(n));
    if (result.empty() || result[0] != '/' || result.ends_with(" (deleted)")) return {};
    return result;
}

bool ReadHeadPart(CFileVqa& file, std::vector<u8>& part)
{
    part.resize(file.GetDataOffset());
    return ReadFully(file.Handle(), part.data(), part.size(), 0);
}

// The temporary file that becomes the main file; removed unless it did.
class CRebuildTarget {
public:
    explicit CRebuildTarget(std::string path) : m_path(std::move(path)) {}
    ~CRebuildTarget()
    {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_renamed && m_created) ::unlink(m_path.c_str());
    }
    bool Create(mode_t mode)
    {
        m_fd = OpenNoFollow(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode & 0777);
        m_created = m_fd >= 0;
        return m_created;
    }
    const std::string& Path() const { return m_path; }
    bool Append(const void* data, u64 size)
    {
        if (!WriteFully(m_fd, data, size)) return false;
        // Start writing to disk while the rest is built, so the closing
        // flush has little left to wait for.
        m_nWritten += size;
        if (m_nWritten - m_nStarted >= kWriteBehind) {
            ::sync_file_range(m_fd, static_cast<off_t>(m_nStarted), static_cast<off_t>(m_nWritten - m_nStarted),
                              SYNC_FILE_RANGE_WRITE);
            m_nStarted = m_nWritten;
        }
        return true;
    }
    bool Finish(const std::string& over)
    {
        if (::fsync(m_fd) != 0) return false;
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) return false;
        if (::rename(m_path.c_str(), over.c_str()) != 0) return false;
        m_renamed = true;
        const int dir = ::open(FolderOf(over).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    static constexpr u64 kWriteBehind = 32u << 20;

    std::string m_path;
    int m_fd = -1;
    u64 m_nWritten = 0;
    u64 m_nStarted = 0;
    bool m_created = false;
    bool m_renamed = false;
};

// What a rebuild may do: anything (CopyData, FixError), or only what Extend
// or Mend allow, judged after reading both files.
enum class EAim { Whole, Extend, Mend };

// True when the backup (`agree`: of the same test, no record differing where
// both are sound) holds every sound record of the file soundly, and a sound
// record beyond the file's last.
bool BackupHoldsTheFileAndMore(const RecordSource& file, const RecordSource& backup, bool agree)
{
    if (!agree || backup.count <= file.count) return false;
    for (u64 i = 0; i < file.count; ++i)
        if (file.sound[i] && !backup.sound[i]) return false;
    return std::find(backup.sound.begin() + static_cast<std::ptrdiff_t>(file.count), backup.sound.end(), u8{1}) !=
           backup.sound.end();
}

// True when the backup (`agree` as above) holds a sound record where the
// file's is damaged, or beyond the file's last.
bool BackupHoldsWhatTheFileLacks(const RecordSource& file, const RecordSource& backup, bool agree)
{
    if (!agree) return false;
    for (u64 i = 0; i < backup.count; ++i)
        if (backup.sound[i] && (i >= file.count || !file.sound[i])) return true;
    return false;
}

} // namespace

bool CheckRecords(CFileVqa& file, const char* who, const Vqa::Layout& layout, bool verifyCrc)
{
    CLogFile& log = CLogFile::Instance();
    u64 length = 0;
    u64 validLength = 0;
    if (!file.CutPartialRecord(who, layout.nRecordSize, &length, &validLength)) return false;
    const u64 dataOffset = file.GetDataOffset();
    const u64 size = layout.nRecordSize;
    const u64 count = (validLength - dataOffset) / size;
    if (!verifyCrc || !layout.bHasCrc) {
        if (layout.bHasCrc)
            log.WriteLog(LOG_HIT, "%s No check data, FileLen=%llu,ValidLen=%llu!", who, static_cast<ull>(length),
                         static_cast<ull>(validLength));
        return true;
    }

    RecordSource source;
    source.Locate(file.Handle(), dataOffset, layout, validLength);
    std::atomic<u64> firstBad{count};
    std::atomic<bool> readFailed{false};
    std::atomic<int> readError{0}; // errno is the reading thread's own
    ForEachChunk((count + kChunkRecords - 1) / kChunkRecords, [&](u64 chunk, ChunkBuffers& buffers) {
        const u64 begin = chunk * kChunkRecords;
        if (begin >= firstBad.load()) return true; // an earlier record already failed
        const i64 n = source.Load(begin, kChunkRecords, buffers.main);
        if (n < 0) {
            readError = errno;
            readFailed = true;
            return false;
        }
        const u64 bad = source.FirstUnsound(buffers.main.data(), static_cast<u64>(n));
        if (bad < static_cast<u64>(n)) LowerTo(firstBad, begin + bad);
        return true;
    });
    if (readFailed) {
        log.WriteLog(LOG_ERROR, "%s ReadFile Error=%d!", who, readError.load());
        return false;
    }
    if (firstBad < count) {
        log.WriteLog(LOG_ERROR, "%s Len=%llu  CRC32 ERROR!", who, static_cast<ull>(dataOffset + firstBad * size));
        return false;
    }
    return true;
}

namespace {

// `declined` (may be null) is set when `aim` ruled the rebuild out: the file
// is then untouched by choice, not by a failure.
bool RebuildFrom(CFileVqa& main, CFileVqa& backup, const char* className, const char* operation, bool logLost,
                 bool backupIsOwn, EAim aim, bool* declined)
{
    const bool judged = aim != EAim::Whole;
    auto decline = [declined] {
        if (declined) *declined = true;
        return false;
    };
    CLogFile& log = CLogFile::Instance();
    if (!main.IsOpen() || !backup.IsOpen()) return false;

    u64 mainLength = 0;
    u64 backupLength = 0;
    const bool mainLengthKnown = main.ReadLength(&mainLength);
    const bool mainHead = main.ReadHead() > 0;
    const bool backupHead = backup.ReadHead() > 0 && backup.ReadLength(&backupLength);
    const bool mainWhole = mainHead && mainLengthKnown && mainLength >= main.GetDataOffset();
    const bool backupWhole = backupHead && backupLength >= backup.GetDataOffset();
    if (judged && (!mainWhole || !backupWhole)) return decline();

    const CFileVqa* named = mainWhole ? &main : backupWhole ? &backup : nullptr;
    const std::string who = std::string(className ? className
                                                   : (named && named->GetVersion() < 5 ? "CFileVqa4" : "CFileVqa5")) +
                            "::" + operation + "()";
    if (!mainLengthKnown) {
        log.WriteLog(LOG_ERROR, "%s GetFileSize Error=%u!", who.c_str(), main.GetLastError());
        return false;
    }

    std::vector<u8> mainPart;
    std::vector<u8> backupPart;
    if (backupWhole && !ReadHeadPart(backup, backupPart)) {
        log.WriteLog(LOG_ERROR, "%s ReadFile of the backup header Error=%d!", who.c_str(), errno);
        return false;
    }

    RecordSource mainRecords;
    RecordSource backupRecords;
    std::vector<u8>* headPart = nullptr;
    bool useBackup = false;
    // The main file's records are found (a file whose header is sound but
    // ends before its records holds none).
    bool mainLocated = mainHead;
    if (mainWhole) {
        if (!ReadHeadPart(main, mainPart)) {
            log.WriteLog(LOG_ERROR, "%s ReadFile of the header Error=%d!", who.c_str(), errno);
            return false;
        }
        headPart = &mainPart;
        mainRecords.Locate(main.Handle(), main.GetDataOffset(), Vqa::LayoutOfVersion(main.GetVersion()), mainLength);
        // A backup of another test (other blocks or step table) is no mirror
        // of this file: its records would not belong here.
        useBackup = backupWhole && backupPart.size() == mainPart.size() &&
                    std::equal(mainPart.begin() + kHeadCompareFrom, mainPart.end(), backupPart.begin() + kHeadCompareFrom);
        if (judged && !useBackup) return decline();
        if (backupWhole && !useBackup)
            log.WriteLog(LOG_ERROR, "%s the backup holds another test, its records are not used!", who.c_str());
    } else {
        if (!backupWhole) {
            log.WriteLog(LOG_ERROR, "%s neither the file nor its backup has a usable header!", who.c_str());
            return false;
        }
        // The main file's header is damaged or cut short: what it still holds
        // of its blocks and step table must be the backup's, else the backup
        // is no mirror of it and the file is left for the operator.
        const u64 from = mainHead ? kHeadCompareFrom : Vqa::kHeadSize;
        const u64 to = std::min<u64>(mainLength, backupPart.size());
        if (to > from) {
            std::vector<u8> held(to - from);
            if (!ReadFully(main.Handle(), held.data(), held.size(), from)) {
                log.WriteLog(LOG_ERROR, "%s ReadFile of the header Error=%d!", who.c_str(), errno);
                return false;
            }
            if (!std::equal(held.begin(), held.end(), backupPart.begin() + static_cast<std::ptrdiff_t>(from))) {
                if (!backupIsOwn) {
                    log.WriteLog(LOG_ERROR, "%s the file's header is damaged and its backup holds another test!",
                                 who.c_str());
                    return false;
                }
                log.WriteLog(LOG_WARN, "%s the file's header and blocks are destroyed, its own backup's are taken!",
                             who.c_str());
            }
        }
        headPart = &backupPart;
        useBackup = true;
        // Records with a CRC prove themselves, so the main file's records are
        // looked for where the backup's header puts them.
        const Vqa::Layout& layout = Vqa::LayoutOfVersion(backup.GetVersion());
        if (!mainHead && layout.bHasCrc) {
            mainRecords.Locate(main.Handle(), backup.GetDataOffset(), layout, mainLength);
            mainLocated = true;
        }
    }
    if (useBackup)
        backupRecords.Locate(backup.Handle(), backup.GetDataOffset(), Vqa::LayoutOfVersion(backup.GetVersion()),
                             backupLength);

    // Both files share the header part, so their records share one layout.
    const u64 outSize = Vqa::LayoutOfVersion(reinterpret_cast<const st_VqaHead*>(headPart->data())->nVersion).nRecordSize;

    // Pass 1: which records are sound, and whether the two files agree
    // record for record where both are sound.
    const u64 total = std::max(mainRecords.count, backupRecords.count);
    try {
        mainRecords.sound.assign(mainRecords.count, 0);
        backupRecords.sound.assign(backupRecords.count, 0);
    } catch (const std::bad_alloc&) {
        log.WriteLog(LOG_ERROR, "%s no memory for %llu records!", who.c_str(), static_cast<ull>(total));
        return false;
    }
    std::atomic<u64> firstMismatch{total};
    std::atomic<bool> readFailed{false};
    // errno is the reading thread's own.
    std::atomic<int> readError{0};
    ForEachChunk((total + kChunkRecords - 1) / kChunkRecords, [&](u64 chunk, ChunkBuffers& buffers) {
        const u64 begin = chunk * kChunkRecords;
        const i64 nMain = mainRecords.Load(begin, kChunkRecords, buffers.main);
        const i64 nBackup = backupRecords.Load(begin, kChunkRecords, buffers.backup);
        if (nMain < 0 || nBackup < 0) {
            readError = errno;
            readFailed = true;
            return false;
        }
        const u64 soundMain = mainRecords.MarkSound(buffers.main.data(), static_cast<u64>(nMain),
                                                    mainRecords.sound.data() + begin);
        const u64 soundBackup = backupRecords.MarkSound(buffers.backup.data(), static_cast<u64>(nBackup),
                                                        backupRecords.sound.data() + begin);
        for (i64 i = 0; i < std::min(nMain, nBackup); ++i) {
            const u64 at = begin + static_cast<u64>(i);
            if (mainRecords.sound[at] && backupRecords.sound[at] &&
                std::memcmp(buffers.main.data() + i * mainRecords.layout.nRecordSize,
                            buffers.backup.data() + i * backupRecords.layout.nRecordSize,
                            Vqa::kCommonRecordBytes) != 0)
                LowerTo(firstMismatch, at);
        }
        mainRecords.soundCount += soundMain;
        backupRecords.soundCount += soundBackup;
        return true;
    });
    if (readFailed) {
        log.WriteLog(LOG_ERROR, "%s ReadFile Error=%d!", who.c_str(), readError.load());
        return false;
    }

    const bool agree = useBackup && firstMismatch == total;
    if ((aim == EAim::Extend && !BackupHoldsTheFileAndMore(mainRecords, backupRecords, agree)) ||
        (aim == EAim::Mend && !BackupHoldsWhatTheFileLacks(mainRecords, backupRecords, agree)))
        return decline();

    // Files that disagree cannot be merged record by record: the file with
    // more sound records is kept whole (the data file on a tie).
    bool takeMain = true;
    bool takeBackup = true;
    if (firstMismatch < total) {
        takeBackup = backupRecords.soundCount > mainRecords.soundCount;
        takeMain = !takeBackup;
        log.WriteLog(LOG_ERROR, "%s the backup differs from the file at record %llu, keeping the %s's %llu sound records!",
                     who.c_str(), static_cast<ull>(firstMismatch.load()), takeMain ? "file" : "backup",
                     static_cast<ull>(takeMain ? mainRecords.soundCount.load() : backupRecords.soundCount.load()));
    }

    // Pass 2: write the header part and the chosen records to the new file.
    const std::string path = PathOfHandle(main.Handle());
    struct stat mainStat {};
    if (path.empty() || ::fstat(main.Handle(), &mainStat) != 0) {
        log.WriteLog(LOG_ERROR, "%s the file has no path to replace!", who.c_str());
        return false;
    }
    CRebuildTarget target(path + ".repair");
    if (!target.Create(mainStat.st_mode) || !target.Append(headPart->data(), headPart->size())) {
        main.SetLastError(static_cast<u32>(errno));
        log.WriteLog(LOG_ERROR, "%s CreateFile/WriteFile %s.repair Error=%d!", who.c_str(), path.c_str(), errno);
        return false;
    }
    // The chunks of a batch are read and verified on the workers, then
    // appended in order by this thread.
    struct BuiltChunk {
        std::vector<u8> out;
        std::vector<u64> lostAt; // bytes of `out` before each lost record
        u64 fromMain = 0;        // sound records of the main file taken
    };
    const u64 chunks = (total + kChunkRecords - 1) / kChunkRecords;
    const u64 batch = std::min<u64>(std::max<u64>(chunks, 1), 4 * kMaxWorkers);
    std::vector<BuiltChunk> built(batch);
    u64 written = 0;
    u64 lost = 0;
    u64 fromMain = 0;
    for (u64 first = 0; first < chunks; first += batch) {
        const u64 inBatch = std::min(batch, chunks - first);
        readFailed = false;
        ForEachChunk(inBatch, [&](u64 k, ChunkBuffers& buffers) {
            BuiltChunk& chunk = built[k];
            chunk.out.clear();
            chunk.lostAt.clear();
            chunk.fromMain = 0;
            const u64 begin = (first + k) * kChunkRecords;
            const i64 nMain = takeMain ? mainRecords.Load(begin, kChunkRecords, buffers.main) : 0;
            auto available = [&](u64 count) { return count > begin ? std::min(kChunkRecords, count - begin) : 0; };
            const i64 n = static_cast<i64>(std::max(takeMain ? available(mainRecords.count) : 0,
                                                    takeBackup ? available(backupRecords.count) : 0));
            // The backup is read only where the file cannot give a record.
            i64 nBackup = 0;
            bool backupLoaded = !takeBackup;
            chunk.out.resize(static_cast<size_t>(n) * outSize);
            u8* next = chunk.out.data();
            // Verified again as read now: only a sound record is taken from
            // either file (a mend keeps the file's own damaged ones).
            if (nMain > 0) {
                buffers.mainSound.resize(static_cast<size_t>(nMain));
                mainRecords.MarkSound(buffers.main.data(), static_cast<u64>(nMain), buffers.mainSound.data());
            }
            for (i64 i = 0; i < n && nMain >= 0; ++i) {
                const u64 at = begin + static_cast<u64>(i);
                const u8* record = nullptr;
                const u8* m = i < nMain ? buffers.main.data() + i * outSize : nullptr;
                if (m && mainRecords.sound[at] && buffers.mainSound[i]) {
                    record = m;
                    ++chunk.fromMain;
                }
                if (!record && !backupLoaded) {
                    nBackup = backupRecords.Load(begin, kChunkRecords, buffers.backup);
                    backupLoaded = true;
                    if (nBackup < 0) break;
                    buffers.backupSound.resize(static_cast<size_t>(nBackup));
                    backupRecords.MarkSound(buffers.backup.data(), static_cast<u64>(nBackup),
                                            buffers.backupSound.data());
                }
                const u8* b = i < nBackup ? buffers.backup.data() + i * outSize : nullptr;
                if (!record && b && backupRecords.sound[at] && buffers.backupSound[i]) record = b;
                // A mend only adds to what the file kept: a record sound in
                // neither file stays as the file holds it.
                if (!record && aim == EAim::Mend) record = m;
                if (!record) {
                    chunk.lostAt.push_back(static_cast<u64>(next - chunk.out.data()));
                    continue;
                }
                std::memcpy(next, record, outSize);
                next += outSize;
            }
            if (nMain < 0 || nBackup < 0) {
                readError = errno;
                readFailed = true;
                return false;
            }
            chunk.out.resize(static_cast<size_t>(next - chunk.out.data()));
            return true;
        });
        if (readFailed) {
            log.WriteLog(LOG_ERROR, "%s ReadFile Error=%d!", who.c_str(), readError.load());
            return false;
        }
        for (u64 k = 0; k < inBatch; ++k) {
            const BuiltChunk& chunk = built[k];
            if (logLost)
                for (u64 at : chunk.lostAt)
                    log.WriteLog(LOG_ERROR, "%s Len=%llu  CRC32 ERROR!", who.c_str(),
                                 static_cast<ull>(headPart->size() + written * outSize + at));
            lost += chunk.lostAt.size();
            fromMain += chunk.fromMain;
            if (!target.Append(chunk.out.data(), chunk.out.size())) {
                main.SetLastError(static_cast<u32>(errno));
                log.WriteLog(LOG_ERROR, "%s WriteFile %s.repair Error=%d!", who.c_str(), path.c_str(), errno);
                return false;
            }
            written += chunk.out.size() / outSize;
        }
    }
    // Never worse than the file was.
    if (written < mainRecords.soundCount) {
        log.WriteLog(LOG_ERROR, "%s only %llu of %llu sound records rebuilt, file kept!", who.c_str(),
                     static_cast<ull>(written), static_cast<ull>(mainRecords.soundCount.load()));
        return false;
    }
    // The main file is replaced now: unless the new file took every sound
    // record of it, one it lacks (the backup was taken whole, its records
    // one place off) stays in a kept copy of the file.
    std::string kept;
    if (!mainLocated || fromMain < mainRecords.soundCount) {
        const int rebuilt = OpenNoFollow(target.Path().c_str(), O_RDONLY | O_CLOEXEC);
        const u16 version = reinterpret_cast<const st_VqaHead*>(headPart->data())->nVersion;
        const CVqaKeptCopy::SRecords newer{rebuilt, headPart->size(), Vqa::LayoutOfVersion(version)};
        const CVqaKeptCopy::SRecords older = mainLocated ? CVqaKeptCopy::SRecords{main.Handle(), mainRecords.dataOffset,
                                                                                   mainRecords.layout}
                                                         : CVqaKeptCopy::SRecords{main.Handle(), headPart->size(),
                                                                                  Vqa::LayoutOfVersion(version)};
        const bool covered = rebuilt >= 0 && CVqaKeptCopy::Covers(newer, older);
        if (rebuilt >= 0) ::close(rebuilt);
        if (!covered && !CVqaKeptCopy::Keep(path, who, &kept)) return false;
    }
    if (!target.Finish(path)) {
        main.SetLastError(static_cast<u32>(errno));
        if (!kept.empty()) CVqaKeptCopy::Forget(path, kept);
        log.WriteLog(LOG_ERROR, "%s FlushFileBuffers/MoveFile %s Error=%d!", who.c_str(), path.c_str(), errno);
        return false;
    }

    // The object goes on with the new file under the same handle.
    const int fresh = OpenNoFollow(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fresh < 0 || !main.ReplaceWith(fresh)) {
        log.WriteLog(LOG_ERROR, "%s reopen %s Error=%d!", who.c_str(), path.c_str(), errno);
        return false;
    }
    main.ReadHead();
    main.Seek64(0, FILE_END);

    const u64 finalLength = headPart->size() + written * outSize;
    log.WriteLog(LOG_HIT,
                 "%s file %llu sound of %llu records, backup %llu sound of %llu, written %llu, lost %llu!",
                 who.c_str(), static_cast<ull>(mainRecords.soundCount.load()), static_cast<ull>(mainRecords.count),
                 static_cast<ull>(backupRecords.soundCount.load()), static_cast<ull>(backupRecords.count),
                 static_cast<ull>(written), static_cast<ull>(lost));
    log.WriteLog(LOG_HIT, "%s Finish Len=%llu!", who.c_str(), static_cast<ull>(finalLength));
    return true;
}

} // namespace

bool Rebuild(CFileVqa& main, CFileVqa& backup, const char* className, const char* operation, bool logLost,
             bool backupIsOwn)
{
    return RebuildFrom(main, backup, className, operation, logLost, backupIsOwn, EAim::Whole, nullptr);
}

bool Extend(CFileVqa& main, CFileVqa& backup, const char* operation)
{
    return RebuildFrom(main, backup, nullptr, operation, true, false, EAim::Extend, nullptr);
}

EMend Mend(CFileVqa& main, CFileVqa& backup, const char* operation)
{
    bool declined = false;
    if (RebuildFrom(main, backup, nullptr, operation, true, false, EAim::Mend, &declined)) return EMend::Mended;
    return declined ? EMend::NotNeeded : EMend::Failed;
}

} // namespace VqaCheck

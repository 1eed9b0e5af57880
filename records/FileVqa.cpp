/*
 * Builds, reads, extends and trims a data file made of a header, information blocks and fixed-size
 * records behind them. The header image m_head places the blocks: FillHead works out its pairs
 * from the step count, ReadHead takes them from the file, and one of the two has to come before a
 * block is written or records are counted. Once m_headState is Damaged, record reads, counts,
 * appends and block writes are refused until a sound header is read or CreateVqa starts afresh.
 */
#include "FileVqa.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "LogFile.h"

CFileVqa::CFileVqa() = default;

CFileVqa::~CFileVqa() = default;

// Uses fstat, which leaves the file position alone, so a length check does not make a reader lose
// its place by seeking.
bool CFileVqa::ReadLength(u64* length)
{
    struct stat st {};
    if (!Ready()) return false;
    if (::fstat(m_hFile, &st) != 0) {
        m_dwLastError = static_cast<u32>(errno);
        return false;
    }
    *length = static_cast<u64>(st.st_size);
    return true;
}

void CFileVqa::FillHead(u16 version)
{
    std::memcpy(m_head.szMagic, Vqa::kMagic, sizeof(m_head.szMagic));
    const std::string today = GetTodayText();
    std::memcpy(m_head.szDate, today.data(), sizeof(m_head.szDate));
    m_head.nVersion = version;
    // The data offset follows from the step count, so m_nStepCount must match the table in the
    // file before a header is rewritten. A different count would make the existing records be read
    // from the wrong place.
    const u32 stepBytes = m_nStepCount * static_cast<u32>(sizeof(st_StepInfoVer1));
    m_head.pairs[Vqa::kPairChlInfo] = {Vqa::kChlInfoOffset, sizeof(st_ChlInfo)};
    m_head.pairs[Vqa::kPairTestInfo] = {Vqa::kTestInfoOffset, sizeof(st_TestInfo)};
    m_head.pairs[Vqa::kPairStepInfo] = {Vqa::kStepInfoOffset, stepBytes};
    m_head.pairs[Vqa::kPairReserved5] = {0, 0};
    // The data length stays 0 because appends do not update the header; CountRecords works from
    // the file size instead.
    m_head.pairs[Vqa::kPairData] = {Vqa::kStepInfoOffset + stepBytes, 0};
}

i32 CFileVqa::PutHead()
{
    if (!IsOpen()) return 0;
    if (m_headState == HeadState::Damaged) {
        // Its step count is unknown: a rewrite could move the data offset.
        CLogFile::Instance().WriteLog(LOG_ERROR, "CFileVqa::WriteHead() header of the file is damaged, not rewritten!");
        return 0;
    }
    const i32 written = WriteAt(0, &m_head, sizeof(m_head), "CFileVqa::WriteHead()");
    // A complete header write makes image and file agree. After a failed one the state stays as it
    // was.
    if (written > 0) m_headState = HeadState::Sound;
    return written;
}

i32 CFileVqa::WriteHead()
{
    FillHead(2);
    return PutHead();
}

void CFileVqa::TakeHeadExtras()
{
    // The value sits at a different offset in versions 6 and 8. With other versions m_fSpecCap
    // keeps what it held before.
    if (m_head.nVersion == 6) std::memcpy(&m_fSpecCap, reinterpret_cast<const u8*>(&m_head) + Vqa::kV6SpecCapOffset, 4);
    if (m_head.nVersion == 8) std::memcpy(&m_fSpecCap, reinterpret_cast<const u8*>(&m_head) + Vqa::kV8SpecCapOffset, 4);
}

void CFileVqa::ResetDamagedHead()
{
    // PutHead and the block writers refuse a damaged image, so without this reset CreateVqa could
    // not reuse the object. A sound or unread image is kept, along with the version it names.
    if (m_headState != HeadState::Damaged) return;
    m_head = st_VqaHead{};
    m_head.nVersion = m_nNewVersion;
    m_headState = HeadState::Unread;
}

i32 CFileVqa::CreateVqa(const st_ChlInfo& chl, const st_TestInfo& test, const st_StepInfoVer1* steps, u32 n)
{
    if (!IsOpen()) return 0;
    ResetDamagedHead();
    // Must precede WriteHead, which derives the size of the step table and the start of the data
    // from it.
    m_nStepCount = n;
    const i32 head = WriteHead();
    // Each step runs only if the one before it succeeded, and the header goes first because it
    // fills the offsets the block writers use. Blocks already written stay in the file after a
    // failure.
    const i32 chlBytes = head > 0 ? WriteChlInfo(chl) : 0;
    const i32 testBytes = chlBytes > 0 ? WriteTestInfo(test) : 0;
    const i32 stepBytes = testBytes > 0 && n > 0 ? WriteStepInfo(steps, n) : 0;
    // With n == 0 there is no step table, so stepBytes of 0 counts as an error only when entries
    // were expected.
    if (head <= 0 || chlBytes <= 0 || testBytes <= 0 || (n > 0 && stepBytes <= 0)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "CFileVqa::CreateVqa() WriteFile Error=%u!", m_dwLastError);
        return 0;
    }
    Seek64(0, FILE_END);
    if (m_bCreateFlush) Flush();
    return head + chlBytes + testBytes + stepBytes;
}

i32 CFileVqa::WriteAt(u64 offset, const void* data, u32 size, const char* who)
{
    if (!IsOpen()) return 0;
    if (!Seek64(static_cast<i64>(offset), FILE_BEGIN) || !Write(data, size)) {
        // An error number already recorded is kept; errno only fills in when there is none.
        if (m_dwLastError == 0) m_dwLastError = errno;
        CLogFile::Instance().WriteLog(LOG_ERROR, "%s WriteFile Error=%u!", who, m_dwLastError);
        return 0;
    }
    return static_cast<i32>(size);
}

i32 CFileVqa::WriteChlInfo(const st_ChlInfo& chl)
{
    if (m_headState == HeadState::Damaged) return 0;
    return WriteAt(m_head.pairs[Vqa::kPairChlInfo].nOffset, &chl, sizeof(chl), "CFileVqa::WriteChlInfo()");
}

i32 CFileVqa::WriteTestInfo(const st_TestInfo& test)
{
    if (m_headState == HeadState::Damaged) return 0;
    return WriteAt(m_head.pairs[Vqa::kPairTestInfo].nOffset, &test, sizeof(test), "CFileVqa::WriteTestInfo()");
}

i32 CFileVqa::WriteStepInfo(const st_StepInfoVer1* steps, u32 n)
{
    if (m_headState == HeadState::Damaged || steps == nullptr) return 0;
    // n must not exceed the step count the header was filled with: the records start right behind
    // the table, and a longer write would run into them.
    return WriteAt(m_head.pairs[Vqa::kPairStepInfo].nOffset, steps, n * static_cast<u32>(sizeof(st_StepInfoVer1)),
                   "CFileVqa::WriteStepInfo()");
}

i32 CFileVqa::ReadHead()
{
    if (!IsOpen()) return -1;
    st_VqaHead head{};
    u32 got = 0;
    if (!Seek64(0, FILE_BEGIN) || !Read(&head, sizeof(head), &got)) return -1;
    // Only the bytes read are copied, so a short file leaves the rest of the image as it was. The
    // Damaged state set below keeps such a mixed image from being used.
    std::memcpy(&m_head, &head, got);
    const char* fault = got < sizeof(head) ? "shorter than 2048 bytes" : Vqa::HeadFault(m_head);
    if (fault) {
        m_headState = HeadState::Damaged;
        CLogFile::Instance().WriteLog(LOG_ERROR, "CFileVqa::ReadHead() damaged header (%s)!", fault);
        return -1;
    }
    m_headState = HeadState::Sound;
    // Recovers the count from the stored table length, so that a later WriteHead computes the same
    // data offset again.
    m_nStepCount = m_head.pairs[Vqa::kPairStepInfo].nLength / static_cast<u32>(sizeof(st_StepInfoVer1));
    TakeHeadExtras();
    Seek64(static_cast<i64>(GetDataOffset()), FILE_BEGIN);
    return static_cast<i32>(got);
}

// Reads at the current position, so callers seek first or continue from ReadHead. With 39-byte
// records, n = 10 and 100 bytes left, got is 100 and torn is 22: the position moves back 22 bytes
// and 78 is returned. The next call finds just those 22 bytes and returns 0, the end. recordSize *
// n has to fit in 32 bits.
i32 CFileVqa::ReadWholeRecords(void* buffer, u32 recordSize, u32 n)
{
    if (!IsOpen() || m_headState == HeadState::Damaged) return -1;
    u32 got = 0;
    if (!Read(buffer, recordSize * n, &got)) return -1;
    const u32 torn = got % recordSize;
    // A record cut short is no record: stay before it.
    if (torn != 0) Seek64(-static_cast<i64>(torn), FILE_CURRENT);
    return static_cast<i32>(got - torn);
}

i32 CFileVqa::ReadRecords(st_VqaDataV2* records, u32 n) { return ReadWholeRecords(records, sizeof(st_VqaDataV2), n); }

u64 CFileVqa::CountRecords(u32 recordSize)
{
    u64 length = 0;
    if (m_headState == HeadState::Damaged || !ReadLength(&length)) return 0;
    const u64 dataOffset = GetDataOffset();
    // Without this test the unsigned subtraction would wrap around to a huge count. A 0 can thus
    // mean a failure as well as a file without records.
    if (length < dataOffset) return 0;
    return (length - dataOffset) / recordSize;
}

u64 CFileVqa::GetRecordCount() { return CountRecords(sizeof(st_VqaDataV2)); }

i32 CFileVqa::AppendLocked(const void* data, u32 size, const char* who)
{
    if (!IsOpen()) return 0;
    if (m_headState == HeadState::Damaged) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "%s header of the file is damaged, nothing appended!", who);
        return 0;
    }
    if (!Ready()) {
        CLogFile::Instance().WriteLog(LOG_HIT, "%s reopen Error=%u!", who, m_dwLastError);
        return 0;
    }
    // The old end serves twice: it is where the new records go and the length to return to if the
    // write stops halfway. The move also means that a reader on the same object has to seek again.
    const off_t end = ::lseek(m_hFile, 0, SEEK_END);
    if (end == static_cast<off_t>(-1)) {
        m_dwLastError = static_cast<u32>(errno);
        CLogFile::Instance().WriteLog(LOG_HIT, "%s WriteFile Error=%u!", who, m_dwLastError);
        return 0;
    }
    u32 done = 0;
    if (Write(data, size, &done)) return static_cast<i32>(size);
    CLogFile::Instance().WriteLog(LOG_HIT, "%s WriteFile Error=%u!", who, m_dwLastError);
    // If 20 bytes of a 59-byte record got through, the file is cut back to its old end, so the
    // next append starts on a record boundary. When nothing was written there is nothing to cut.
    if (done > 0 && ::ftruncate(m_hFile, end) != 0)
        CLogFile::Instance().WriteLog(LOG_ERROR, "%s cut of a torn record at %lld failed, Error=%d!", who,
                                      static_cast<long long>(end), errno);
    return 0;
}

i32 CFileVqa::WriteRecords(const st_VqaDataV2* records, u32 n)
{
    if (!IsOpen()) return 0;
    // Held over seek, write and any cut, so that two appends cannot choose the same end or cut off
    // each other's records.
    HALVIK::CLockGuard guard(m_lock);
    const i32 written = AppendLocked(records, n * static_cast<u32>(sizeof(st_VqaDataV2)), "CFileVqa::WriteRecords()");
    Flush();
    return written;
}

bool CFileVqa::CheckVqa()
{
    if (!ReadHeadForCheck("CFileVqa::CheckVqa()")) return false;
    u64 length = 0;
    u64 validLength = 0;
    // Version 2 records carry no CRC, so the length is all that can be checked; the two lengths
    // are not needed here.
    return CutPartialRecord("CFileVqa::CheckVqa()", Vqa::kLayoutV2.nRecordSize, &length, &validLength);
}

bool CFileVqa::ReadHeadForCheck(const char* who)
{
    u64 length = 0;
    if (!ReadLength(&length)) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "%s GetFileSize Error=%u!", who, GetLastError());
        return false;
    }
    // A file of exactly the header's size is refused too, since CreateVqa puts the channel and
    // test blocks behind the header.
    if (length <= Vqa::kHeadSize) {
        CLogFile::Instance().WriteLog(LOG_ERROR, "%s FileLen=%llu, no header!", who,
                                      static_cast<unsigned long long>(length));
        return false;
    }
    return ReadHead() > 0;
}

bool CFileVqa::CutPartialRecord(const char* who, u64 recordSize, u64* pLength, u64* pValidLength)
{
    using ull = unsigned long long;
    CLogFile& log = CLogFile::Instance();
    u64 length = 0;
    if (!ReadLength(&length)) {
        log.WriteLog(LOG_ERROR, "%s GetFileSize Error=%u!", who, GetLastError());
        return false;
    }
    const u64 dataOffset = GetDataOffset();
    if (length < dataOffset) {
        // The step table is cut short: nothing to trim, and the file is not
        // lengthened to its data offset.
        log.WriteLog(LOG_ERROR, "%s FileLen=%llu,DataOffset=%llu, file cut inside its header!", who,
                     static_cast<ull>(length), static_cast<ull>(dataOffset));
        return false;
    }
    // Rounds the data part down to whole records. With a data offset of 3000, a length of 3100 and
    // 39-byte records, 100 / 39 gives 2, so 3078 bytes are kept and 22 are cut.
    const u64 validLength = dataOffset + (length - dataOffset) / recordSize * recordSize;
    if (length != validLength) {
        log.WriteLog(LOG_ERROR, "%s FileLen=%llu,ValidLen=%llu!", who, static_cast<ull>(length),
                     static_cast<ull>(validLength));
        // SetEndOfFile is given no length: it cuts at the current position, so the seek has to
        // come first.
        if (!Seek64(static_cast<i64>(validLength), FILE_BEGIN) || !SetEndOfFile()) {
            log.WriteLog(LOG_ERROR, "%s SetEndOfFile at %llu Error=%d!", who, static_cast<ull>(validLength), errno);
            return false;
        }
        Flush();
    }
    *pLength = length;
    *pValidLength = validLength;
    return true;
}

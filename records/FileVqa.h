#pragma once
#include <string>

#include "CriticalSection.h"
#include "FileData.h"
#include "VqaRecords.h"

// A test data file of version 2 (39-byte records without CRC), and the base of
// the versioned family up to CFileVqa8. The object does not open the file:
// its owner opens it through CFileData and keeps it as long as the test runs.
// The header image decides how records are read, counted and appended; a
// header read from the file is used only when it checks out, so a damaged
// header never places a read or a write.
class CFileVqa : public CFileData {
public:
    // Step-table entries assumed until a create operation or a header read
    // sets the real count.
    static constexpr u32 kDefaultStepCount = 320;

    CFileVqa();
    ~CFileVqa() override;

    // Writes header, channel block, test block and the n step entries, moves
    // to the end and flushes. The bytes written, 0 when any write failed.
    virtual i32 CreateVqa(const st_ChlInfo& chl, const st_TestInfo& test, const st_StepInfoVer1* steps, u32 n);
    // false: CreateVqa leaves the flush to a caller that flushes the file
    // system once for many new files.
    void SetCreateFlush(bool flush) { m_bCreateFlush = flush; }
    // Appends n 39-byte records and flushes; the bytes written, 0 on failure.
    virtual i32 WriteRecords(const st_VqaDataV2* records, u32 n);
    // Cuts a trailing partial record; false when the file is unusable.
    virtual bool CheckVqa();
    // Reads and checks the header, then moves to the first record. 2048, or
    // -1 when the file is not open, the read fails or the header is damaged.
    virtual i32 ReadHead();
    // Reads up to n whole records at the current position: the bytes read,
    // 0 at the end (a torn last record counts as the end), -1 on failure.
    virtual i32 ReadRecords(st_VqaDataV2* records, u32 n);
    virtual u64 GetRecordCount();
    // Fills the header image and writes it at offset 0: 2048, or 0 when the
    // file is not open, the write fails or the image came from a damaged header.
    virtual i32 WriteHead();

    // Write the blocks where the header's pairs place them; 0 on failure.
    i32 WriteChlInfo(const st_ChlInfo& chl);
    i32 WriteTestInfo(const st_TestInfo& test);
    i32 WriteStepInfo(const st_StepInfoVer1* steps, u32 n);

    const st_VqaHead& GetHead() const { return m_head; }
    u16 GetVersion() const { return m_head.nVersion; }
    // A caller that rewrites an older file names its version first.
    void SetVersion(u16 version) { m_head.nVersion = version; }
    u64 GetDataOffset() const { return Vqa::DataOffset(m_head); }
    // True after ReadHead found the file's header damaged.
    bool IsHeadDamaged() const { return m_headState == HeadState::Damaged; }

    u32 GetStepCount() const { return m_nStepCount; }
    void SetStepCount(u32 count) { m_nStepCount = count; }
    u32 GetUnitNo() const { return m_nUnitNo; }
    u32 GetChlNo() const { return m_nChlNo; }
    void SetUnitChl(u32 unitNo, u32 chlNo)
    {
        m_nUnitNo = unitNo;
        m_nChlNo = chlNo;
    }
    float GetSpecCap() const { return m_fSpecCap; }
    void SetSpecCap(float value) { m_fSpecCap = value; }

    // The file's size in `*length`; false (error kept) when it cannot be read.
    bool ReadLength(u64* length);

    // The first steps of every check: false (logged under `who`, file
    // unchanged) when the length cannot be read, the file holds 2048 bytes or
    // less, or its header is damaged. Leaves the header read.
    bool ReadHeadForCheck(const char* who);
    // Cuts a trailing partial record of `recordSize` bytes; never lengthens
    // the file: one shorter than its data offset fails unchanged. The length
    // found and the length kept go to `*pLength` and `*pValidLength`.
    bool CutPartialRecord(const char* who, u64 recordSize, u64* pLength, u64* pValidLength);

protected:
    enum class HeadState { Unread, Sound, Damaged };

    // Fills magic, date, `version` and the pairs from the step count; other
    // fields keep what the image holds.
    void FillHead(u16 version);
    // Writes the 2048-byte image at offset 0.
    i32 PutHead();
    // Takes the values of a sound header that a later WriteHead writes back.
    virtual void TakeHeadExtras();
    // Drops an image read from a damaged header before a new file is made.
    void ResetDamagedHead();
    i32 WriteAt(u64 offset, const void* data, u32 size, const char* who);
    // Appends `size` bytes at the end of the file; on a short write (full
    // disk) cuts the file back so no torn record is left behind. The caller
    // holds m_lock. `size`, or 0 on failure.
    i32 AppendLocked(const void* data, u32 size, const char* who);
    // Reads up to n records of `recordSize` bytes, whole records only.
    i32 ReadWholeRecords(void* buffer, u32 recordSize, u32 n);
    u64 CountRecords(u32 recordSize);

    st_VqaHead m_head{};
    u16 m_nNewVersion = 0;  // the version a fresh image carries
    u32 m_nStepCount = kDefaultStepCount;
    u32 m_nUnitNo = 0;
    u32 m_nChlNo = 0;
    float m_fSpecCap = 0;
    HALVIK::CCriticalSection m_lock;
    HeadState m_headState = HeadState::Unread;
    bool m_bCreateFlush = true;
};

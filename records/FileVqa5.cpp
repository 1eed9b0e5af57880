/*
 * Lets callers work with one record type whatever the file's version. Appends narrow the records
 * for older files and reads widen them, both steered by the version in the header image, so for an
 * existing file the header must be read first. Checks and header writes for versions below 5 pass
 * down to the parent classes.
 */
#include "FileVqa5.h"

#include <memory>
#include <new>

#include "Crc32Dll.h"
#include "VqaCheck.h"

CFileVqa5::CFileVqa5()
{
    // m_nNewVersion serves ResetDamagedHead, while m_head.nVersion makes a new object's first
    // WriteHead take the version 5 path.
    m_nNewVersion = 5;
    m_head.nVersion = 5;
}

bool CFileVqa5::CheckVqa()
{
    if (!ReadHeadForCheck("CFileVqa5::CheckVqa()")) return false;
    if (GetVersion() < 5) return CFileVqa4::CheckVqa();
    return VqaCheck::CheckRecords(*this, "CFileVqa5::CheckVqa()", Vqa::kLayoutV5, m_bCheckData);
}

u64 CFileVqa5::GetRecordCount() { return CountRecords(Vqa::LayoutOfVersion(GetVersion()).nRecordSize); }

i32 CFileVqa5::WriteHead()
{
    if (GetVersion() < 5) return CFileVqa4::WriteHead();
    FillHead(5);
    return PutHead();
}

bool CFileVqa5::CopyData(CFileVqa& source) { return VqaCheck::Rebuild(*this, source, nullptr, "CopyData", true); }

bool CFileVqa5::FixError(CFileVqa& source) { return VqaCheck::Rebuild(*this, source, nullptr, "FixError", false); }

i32 CFileVqa5::AppendStamped(const st_VqaData* records, u32 n, const char* who)
{
    if (!IsOpen() || n == 0) return 0;
    if (GetVersion() == 2) {
        std::unique_ptr<st_VqaDataV2[]> narrow(new (std::nothrow) st_VqaDataV2[n]);
        if (!narrow) return 0;
        for (u32 i = 0; i < n; ++i) Vqa::NarrowRecord(records[i], narrow[i]);
        // The base method takes m_lock itself, flushes, and logs under its own name rather than
        // `who`.
        return CFileVqa::WriteRecords(narrow.get(), n);
    }
    if (GetVersion() < 5) {
        std::unique_ptr<st_VqaDataV3[]> narrow(new (std::nothrow) st_VqaDataV3[n]);
        if (!narrow) return 0;
        for (u32 i = 0; i < n; ++i) Vqa::NarrowRecord(records[i], narrow[i]);
        return CFileVqa3::WriteRecords(narrow.get(), n);
    }
    // A single record is stamped on the stack, so the usual one-record append needs no heap memory
    // and cannot fail for lack of it.
    st_VqaData one;
    std::unique_ptr<st_VqaData[]> many;
    st_VqaData* stamped = &one;
    if (n > 1) {
        many.reset(new (std::nothrow) st_VqaData[n]);
        if (!many) return 0;
        stamped = many.get();
    }
    for (u32 i = 0; i < n; ++i) {
        stamped[i] = records[i];
        StampRecordCrc(&stamped[i], sizeof(st_VqaData), offsetof(st_VqaData, nCrc));
    }
    HALVIK::CLockGuard guard(m_lock);
    return AppendLocked(stamped, n * static_cast<u32>(sizeof(st_VqaData)), who);
}

i32 CFileVqa5::WriteVqaData(const st_VqaData* records, u32 n)
{
    return AppendStamped(records, n, "CFileVqa5::WriteVqaData()");
}

// The result counts bytes in the file's own layout, not in st_VqaData: three version 2 records
// return 3 * 39 = 117. Callers must divide by the file's record size to get the number of records.
i32 CFileVqa5::ReadRecords(st_VqaData* records, u32 n)
{
    const u16 version = GetVersion();
    if (version >= 5 || IsHeadDamaged()) return ReadWholeRecords(records, sizeof(st_VqaData), n);
    if (version == 2) {
        std::unique_ptr<st_VqaDataV2[]> old(new (std::nothrow) st_VqaDataV2[n]);
        if (!old) return -1;
        const i32 got = ReadWholeRecords(old.get(), sizeof(st_VqaDataV2), n);
        // After a failed read got is -1, and -1 / 39 is 0 in integer division, so nothing is
        // converted and -1 is returned.
        for (i32 i = 0; i < got / static_cast<i32>(sizeof(st_VqaDataV2)); ++i) Vqa::WidenRecord(old[i], records[i]);
        return got;
    }
    std::unique_ptr<st_VqaDataV3[]> old(new (std::nothrow) st_VqaDataV3[n]);
    if (!old) return -1;
    const i32 got = ReadWholeRecords(old.get(), sizeof(st_VqaDataV3), n);
    for (i32 i = 0; i < got / static_cast<i32>(sizeof(st_VqaDataV3)); ++i) Vqa::WidenRecord(old[i], records[i]);
    return got;
}

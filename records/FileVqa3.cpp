/*
 * Adds a CRC to each record and picks the record size by the version in the header image, handing
 * version 2 files to the base class. Appends stamp a private copy before taking the lock, while
 * checks and rebuilds go through VqaCheck.
 */
#include "FileVqa3.h"

#include <memory>
#include <new>

#include "Crc32Dll.h"
#include "VqaCheck.h"

bool CFileVqa3::CheckVqa()
{
    // Has to run before GetVersion, which would otherwise return the version of an earlier image
    // instead of the file's.
    if (!ReadHeadForCheck("CFileVqa3::CheckVqa()")) return false;
    if (GetVersion() == 2) return CFileVqa::CheckVqa();
    // Version 3 files are always verified record by record.
    return VqaCheck::CheckRecords(*this, "CFileVqa3::CheckVqa()", Vqa::kLayoutV3, true);
}

u64 CFileVqa3::GetRecordCount()
{
    return CountRecords(GetVersion() == 2 ? sizeof(st_VqaDataV2) : sizeof(st_VqaDataV3));
}

i32 CFileVqa3::WriteHead()
{
    // A version 2 file keeps its 39-byte records and so its version.
    if (GetVersion() == 2) return CFileVqa::WriteHead();
    FillHead(3);
    return PutHead();
}

i32 CFileVqa3::WriteRecords(const st_VqaDataV3* records, u32 n)
{
    if (!IsOpen() || n == 0) return 0;
    std::unique_ptr<st_VqaDataV3[]> stamped(new (std::nothrow) st_VqaDataV3[n]);
    if (!stamped) return 0;
    for (u32 i = 0; i < n; ++i) {
        // The caller's array is const, so the CRC goes into a copy.
        stamped[i] = records[i];
        StampRecordCrc(&stamped[i], sizeof(st_VqaDataV3), offsetof(st_VqaDataV3, nCrc));
    }
    // Taken only once the copies are stamped, to keep it short. Unlike the version 2 append, this
    // one does not flush.
    HALVIK::CLockGuard guard(m_lock);
    return AppendLocked(stamped.get(), n * static_cast<u32>(sizeof(st_VqaDataV3)), "CFileVqa3::WriteRecords()");
}

i32 CFileVqa3::ReadRecords(st_VqaDataV3* records, u32 n) { return ReadWholeRecords(records, sizeof(st_VqaDataV3), n); }

bool CFileVqa3::CopyData(CFileVqa& source) { return VqaCheck::Rebuild(*this, source, "CFileVqa3", "CopyData", true); }

bool CFileVqa3::FixError(CFileVqa& source) { return VqaCheck::Rebuild(*this, source, "CFileVqa3", "FixError", false); }

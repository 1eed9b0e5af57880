#pragma once
#include "FileVqa.h"

// Version 3: 43-byte records, each with its CRC-32.
class CFileVqa3 : public CFileVqa {
public:
    using CFileVqa::ReadRecords;
    using CFileVqa::WriteRecords;

    bool CheckVqa() override;
    u64 GetRecordCount() override;
    i32 WriteHead() override;

    // Stamps each record's CRC and appends them in one write, under the lock.
    virtual i32 WriteRecords(const st_VqaDataV3* records, u32 n);
    virtual i32 ReadRecords(st_VqaDataV3* records, u32 n);
    // Rebuild the records of this file from this file and `source` (its
    // backup); CopyData logs every record lost. Both objects open.
    virtual bool CopyData(CFileVqa& source);
    virtual bool FixError(CFileVqa& source);
};

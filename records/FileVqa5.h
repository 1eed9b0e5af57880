#pragma once
#include "FileVqa4.h"

// Version 5: 59-byte records. Reads, appends to, checks and repairs files of
// every older version too, widening or narrowing their records.
class CFileVqa5 : public CFileVqa4 {
public:
    using CFileVqa3::ReadRecords;
    using CFileVqa3::WriteRecords;

    CFileVqa5();

    bool CheckVqa() override;
    u64 GetRecordCount() override;
    i32 WriteHead() override;
    bool CopyData(CFileVqa& source) override;
    bool FixError(CFileVqa& source) override;

    // Stamps each record's CRC and appends the n records in one write, under
    // the lock; records for an older file are narrowed to its layout. The
    // bytes written, 0 on failure (the file then ends as it did before).
    virtual i32 WriteVqaData(const st_VqaData* records, u32 n);
    // Reads up to n records at the current position; those of older files
    // are widened. The bytes read from the file, 0 at the end, -1 on failure.
    virtual i32 ReadRecords(st_VqaData* records, u32 n);

protected:
    i32 AppendStamped(const st_VqaData* records, u32 n, const char* who);
};

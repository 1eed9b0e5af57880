#pragma once
#include "FileVqa5.h"

// Version 6: adds the specific-capacity value to the header, and the
// one-record append the channel uses for its data file and its backup.
class CFileVqa6 : public CFileVqa5 {
public:
    using CFileVqa::CreateVqa;
    using CFileVqa5::WriteVqaData;

    CFileVqa6();

    i32 WriteHead() override;
    virtual i32 CreateVqa(const st_ChlInfo& chl, const st_TestInfo& test, const st_StepInfoVer1* steps, u32 n,
                          float specCap);
    // Appends one record with its CRC; 59 bytes, or 0 on failure.
    virtual i32 WriteVqaData(const st_VqaData& record);
};

/*
 * Carries one more value, m_fSpecCap, into the header of files of version 6 and up, and leaves
 * older versions to the parent class.
 */
#include "FileVqa6.h"

#include <cstring>

CFileVqa6::CFileVqa6()
{
    m_nNewVersion = 6;
    m_head.nVersion = 6;
}

i32 CFileVqa6::WriteHead()
{
    if (GetVersion() < 6) return CFileVqa5::WriteHead();
    FillHead(6);
    std::memcpy(reinterpret_cast<u8*>(&m_head) + Vqa::kV6SpecCapOffset, &m_fSpecCap, sizeof(m_fSpecCap));
    return PutHead();
}

i32 CFileVqa6::CreateVqa(const st_ChlInfo& chl, const st_TestInfo& test, const st_StepInfoVer1* steps, u32 n,
                         float specCap)
{
    // Set before the base call, because that call reaches the virtual WriteHead, which copies it
    // into the header.
    m_fSpecCap = specCap;
    return CFileVqa::CreateVqa(chl, test, steps, n);
}

i32 CFileVqa6::WriteVqaData(const st_VqaData& record) { return AppendStamped(&record, 1, "CFileVqa6::WriteVqaData()"); }

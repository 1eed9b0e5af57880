#include "FileVqa4.h"

#include "VqaCheck.h"

CFileVqa4::CFileVqa4() { m_bCheckData = false; }

bool CFileVqa4::CheckVqa()
{
    if (!ReadHeadForCheck("CFileVqa4::CheckVqa()")) return false;
    if (GetVersion() <= 3) return CFileVqa3::CheckVqa();
    return VqaCheck::CheckRecords(*this, "CFileVqa4::CheckVqa()", Vqa::kLayoutV3, m_bCheckData);
}

i32 CFileVqa4::WriteHead()
{
    // Versions 3 and 4 share their records, so a version 3 file is rewritten
    // as version 4; a version 2 file keeps its own.
    if (GetVersion() == 2) return CFileVqa::WriteHead();
    FillHead(4);
    return PutHead();
}

bool CFileVqa4::CopyData(CFileVqa& source) { return VqaCheck::Rebuild(*this, source, "CFileVqa4", "CopyData", true); }

bool CFileVqa4::FixError(CFileVqa& source) { return VqaCheck::Rebuild(*this, source, "CFileVqa4", "FixError", false); }

/*
 * Stores two texts and the specific capacity in the header and takes them back when a version 8
 * header is read. Both directions go through members, so a header that is read and then rewritten
 * keeps its texts.
 */
#include "FileVqa8.h"

#include <cstring>

#include "GbkText.h"

// The image starts as version 6 from the parent, which is enough for WriteHead to choose the
// version 8 path.
CFileVqa8::CFileVqa8() = default;

i32 CFileVqa8::WriteHead()
{
    if (GetVersion() < 6) return CFileVqa5::WriteHead();
    FillHead(8);
    u8* raw = reinterpret_cast<u8*>(&m_head);
    std::memcpy(raw + Vqa::kV8SpecCapOffset, &m_fSpecCap, sizeof(m_fSpecCap));
    char* text1 = reinterpret_cast<char*>(raw + Vqa::kV8Text1Offset);
    char* text2 = reinterpret_cast<char*>(raw + Vqa::kV8Text2Offset);
    // Clears the whole field, since ToField clears only the part it is given and an older text
    // could remain behind it.
    std::memset(text1, 0, Vqa::kV8TextField);
    std::memset(text2, 0, Vqa::kV8TextField);
    // The field holds at most 30 bytes and a terminator.
    GbkText::ToField(text1, Vqa::kV8TextMax + 1, m_strText1);
    GbkText::ToField(text2, Vqa::kV8TextMax + 1, m_strText2);
    return PutHead();
}

i32 CFileVqa8::CreateVqa(const st_ChlInfo& chl, const st_TestInfo& test, const st_StepInfoVer1* steps, u32 n,
                         float specCap, const std::string& text1, const std::string& text2)
{
    m_strText1 = text1;
    m_strText2 = text2;
    return CFileVqa6::CreateVqa(chl, test, steps, n, specCap);
}

void CFileVqa8::TakeHeadExtras()
{
    CFileVqa6::TakeHeadExtras();
    if (GetVersion() != 8) return;
    const char* raw = reinterpret_cast<const char*>(&m_head);
    m_strText1 = GbkText::FromField(raw + Vqa::kV8Text1Offset, Vqa::kV8TextField);
    m_strText2 = GbkText::FromField(raw + Vqa::kV8Text2Offset, Vqa::kV8TextField);
}

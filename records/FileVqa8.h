#pragma once
#include <string>

#include "FileVqa6.h"

// Version 8, the one the station writes: the header carries two texts (the
// second is the unit's firmware version) and the specific-capacity value.
// The only class of the family the station constructs.
class CFileVqa8 : public CFileVqa6 {
public:
    using CFileVqa6::CreateVqa;

    CFileVqa8();

    // Files of version 6 and later are written as version 8.
    i32 WriteHead() override;
    // Texts in UTF-8; each is stored as at most 30 GBK bytes.
    virtual i32 CreateVqa(const st_ChlInfo& chl, const st_TestInfo& test, const st_StepInfoVer1* steps, u32 n,
                          float specCap, const std::string& text1, const std::string& text2);

    const std::string& GetText1() const { return m_strText1; }
    const std::string& GetText2() const { return m_strText2; }

protected:
    void TakeHeadExtras() override;

    std::string m_strText1;
    std::string m_strText2;
};

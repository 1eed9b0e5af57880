#pragma once
#include "FileVqa3.h"

// Version 4: the layout of version 3; its check verifies the record CRCs only
// when the check-data flag is set.
class CFileVqa4 : public CFileVqa3 {
public:
    CFileVqa4();

    bool CheckVqa() override;
    i32 WriteHead() override;
    bool CopyData(CFileVqa& source) override;
    bool FixError(CFileVqa& source) override;

    // Set by the start-up recovery from the CHECKDATA setting.
    void SetCheckData(bool check) { m_bCheckData = check; }
    bool GetCheckData() const { return m_bCheckData; }

protected:
    bool m_bCheckData = false;
};

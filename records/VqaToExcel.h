#pragma once
#include <string>

#include "Types.h"

class CExcel;
class CFileVqa8;

// Turns a test data file into a workbook: the Info sheet, detail sheets of
// one row per data record (at most kRowsPerSheet rows each), and the cycle
// sheet of one row per charge and discharge cycle. Values are cells holding
// numbers and date-times in their columns' formats, so the spreadsheet can
// calculate with them.
class CVqaToExcel {
public:
    static constexpr u64 kRowsPerSheet = 60000;

    CVqaToExcel() = default;
    virtual ~CVqaToExcel() = default;

    // unitNo: the unit's bus address + 1; chlNo: 1 to 8; batchNo: the test's
    // battery batch number (UTF-8), part of the sheet names; multiplier: the
    // channel's current multiplier. Reads `file` from its header on. True
    // when the workbook was stored as `path`, or as `clashPath` when a file
    // of `path` exists (no file is ever replaced); `savedPath` (if given)
    // then gets the one it was stored as. On failure nothing is left under
    // either name, and the debug log says why.
    bool Run(u32 unitNo, u32 chlNo, const std::string& batchNo, CFileVqa8& file, const std::string& path,
             u32 multiplier, const std::string& clashPath = {}, std::string* savedPath = nullptr);

    // The name of a step type in the detail rows.
    static const char* StepName(u8 type);
    // The step types whose capacities make a cycle's charge or discharge.
    // A CC-CV charge is a charge.
    static bool IsChargeStep(u8 type);
    static bool IsDischargeStep(u8 type);

private:
    bool WriteDetailSheet(CExcel& excel, const std::string& sheetName, CFileVqa8& file, u32 multiplier);
    bool WriteCycleSheet(CExcel& excel, const std::string& sheetName, u32 chlNo, CFileVqa8& file, u32 multiplier);
};

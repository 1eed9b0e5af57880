/*
 * Formats a channel's program and reported state into pairs of texts for a table, and picks the
 * step to mark. Both methods accept the same range of working steps, so a step outside it gives an
 * empty name and no mark.
 */
#include "ChannelInfoRows.h"

#include <cstdio>

#include "records/GbkText.h"
#include "records/NumberText.h"
#include "records/StepTypes.h"

namespace {

std::string Field(const char* field, std::size_t size) { return GbkText::FromField(field, size); }

} // namespace

std::array<CChannelInfoRows::SRow, CChannelInfoRows::kRows> CChannelInfoRows::Build(const SFacts& f)
{
    using NumberText::FormatFixed;
    std::array<SRow, kRows> rows;
    char unit[32];
    // Unit 5, channel 3 reads "05-3".
    std::snprintf(unit, sizeof(unit), "%02d-%d", f.nUnitNo, f.nChlNo);
    rows[0] = {unit, f.strStartTime};
    rows[1] = {Field(f.job.szCreator, sizeof(f.job.szCreator)), Field(f.job.szBatchNo, sizeof(f.job.szBatchNo))};
    std::string stepName;
    // The bounds protect the index into Steps, since the reported step comes from outside the
    // program copy.
    if (f.nWorkingStep >= 0 && f.nWorkingStep < st_StepJob::kMaxSteps)
        stepName = CStepTypes::Name(f.job.Steps[f.nWorkingStep].nType);
    rows[2] = {stepName, f.cycle ? NumberText::FormatInt(*f.cycle) : std::string("---")};
    rows[4] = {NumberText::FormatInt(f.job.nRecTime) + " S", FormatFixed(f.job.fVolLow, 4) + " V"};
    rows[5] = {FormatFixed(f.job.fRecVol, 2) + " mV", FormatFixed(f.job.fVolHigh, 4) + " V"};
    // The range is symmetric, so one text serves both ends: 100 gives "+100.00/-100.00 mA".
    const std::string range = FormatFixed(f.job.fCurRange, 2);
    rows[6] = {FormatFixed(f.job.fRecCur, 2) + " mA", "+" + range + "/-" + range + " mA"};
    rows[7] = {f.strJobFile, f.strBackupPath};
    // Row 8 is labelled as the remark: it shows the program's remark.
    rows[8] = {Field(f.job.szRemark, sizeof(f.job.szRemark)), f.strVersion};
    return rows;
}

int CChannelInfoRows::MarkedRow(const SFacts& facts)
{
    return facts.nWorkingStep >= 0 && facts.nWorkingStep < st_StepJob::kMaxSteps ? facts.nWorkingStep : -1;
}

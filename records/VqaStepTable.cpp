/*
 * Two passes over the program build the table: the first counts the entries, the second fills a
 * zeroed vector of exactly that size, so the references taken into it stay valid throughout.
 */
#include "VqaStepTable.h"

#include "ZorStep.h"

std::vector<st_StepInfoVer1> BuildStepInfoTable(const CStepList& steps, u32 curMultiplier)
{
    using namespace ZorStep;
    size_t count = steps.Count();
    // Must name the same types as the test that adds the extra entry below, or table[entry] would
    // run past the end. Steps rest, CP discharge, rest give count 4 and entries 1, 2, 3 (extra)
    // and 4.
    for (size_t i = 0; i < steps.Count(); ++i)
        if (steps[i].Type() == stCP_DChg || steps[i].Type() == stCR_DChg) ++count;

    std::vector<st_StepInfoVer1> table(count, st_StepInfoVer1{});
    size_t entry = 0;
    for (size_t i = 0; i < steps.Count(); ++i) {
        const st_Step& step = steps[i];
        st_StepInfoVer1& e = table[entry];
        // A byte holds the numbers 1 to 255, which bounds the table's length.
        e.byEntry = static_cast<u8>(entry + 1);
        e.byType = step.Type();
        ++entry;
        switch (step.Type()) {
        case stChargeCurrent:
        case stDischargeCurrent:
        case CC_CV_CHG: // value 5 is its cut-off current
        case stCP_DChg:
        case stCR_DChg: // value 1 is their cut-off current
            e.nValue[0] = step.nCurrent;
            e.nValue[1] = step.GetTimeLimit();
            e.nValue[2] = step.nVoltage;
            e.nValue[3] = step.nCapacity;
            e.nValue[4] = step.nDeltaV;
            break;
        case stChargeVoltage:
            // Voltage and current change places against the group above.
            e.nValue[0] = step.nVoltage;
            e.nValue[1] = step.GetTimeLimit();
            e.nValue[2] = step.nCurrent;
            e.nValue[3] = step.nCapacity;
            e.nValue[4] = step.nDeltaV;
            break;
        case stRest:
            e.nValue[0] = step.GetTimeLimit();
            break;
        case stCycle:
            e.nValue[0] = step.nCurrent; // the step the cycle returns to
            e.nValue[1] = step.nTime;    // passes
            break;
        default:
            break;
        }
        if (step.Type() == stCP_DChg || step.Type() == stCR_DChg) {
            st_StepInfoVer1& extra = table[entry];
            extra.byEntry = static_cast<u8>(entry + 1);
            extra.byType = Vqa::kExtraStepEntry;
            // With a multiplier of 10, a nPower of 50 is stored as 500 for CR but stays 50 for CP.
            extra.nValue[0] = step.Type() == stCP_DChg ? step.nPower : step.nPower * curMultiplier;
            ++entry;
        }
    }
    return table;
}

#pragma once
#include <vector>

#include "StepList.h"
#include "VqaRecords.h"

// The step table of a new data file: one entry per program step, numbered
// from 1 in program order, with the values of its type; a CP or CR discharge
// step is followed by an extra entry (type 0xFE) with its power or its
// resistance times the current multiplier, so the entry numbers run ahead of
// the step numbers after it.
std::vector<st_StepInfoVer1> BuildStepInfoTable(const CStepList& steps, u32 curMultiplier);

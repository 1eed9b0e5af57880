#pragma once
#include <string>

#include "engine/StationSnapshot.h"
#include "engine/UnitChlMask.h"
#include "records/StepJob.h"

// What the start commands check in an edited program before they hand it to
// the line, and the box each refusal shows.
class CStartChecks {
public:
    enum class Refusal { None, NoProgram, StartStepPast, CcCvOnOldUnit };

    // At least one step, and the first is not End.
    static bool ProgramUsable(const st_StepJob& job);
    // The start step (read as signed) lies below the step count.
    static bool StartStepWithin(const st_StepJob& job);
    // False when a unit below firmware 6.8 would get a CC-CV step.
    static bool HitNoStepCCCV(const st_StepJob& job, bool versionOk);

    // The start: usable, start step, CC-CV, in this order.
    static Refusal CheckStart(const st_StepJob& job, bool versionOk);
    // The batch start: an unusable program ends it without a word, so only
    // the start step is a refusal with a box.
    static Refusal CheckBatchStart(const st_StepJob& job);

    // The box of a refusal: text and caption (UTF-8).
    static std::string Text(Refusal refusal);
    static std::string Caption(Refusal refusal);
    // String-table entry of the start step refusal.
    static constexpr u32 kStartStepPastTextId = 610;

    // What a start tells of the selected channels it passed over because
    // they ran a test: one text naming them all as the channel list does
    // ("#001-2"), the units taken from `line` by index; empty when none.
    static std::string PassedOverText(const st_UnitChlMask& running, const SLineView& line);
    static constexpr u32 kPassedOverTextId = 612;
    static constexpr u32 kPassedOverCaptionId = 133;
};

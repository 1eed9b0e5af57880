#pragma once
#include "records/Types.h"

class CStepList;
struct st_Start;
struct st_StepJob;

// Whether a program can run on a channel at all. The step sheet and the
// start command refuse such programs, but a program also comes from files
// and tools that never passed them, and one that starts unusable leaves a
// channel whose files hold a test that cannot run: whatever hands a program
// to the channels asks here first.
class CProgramCheck {
public:
    // What makes the program unusable, as a text for the log: no step, more
    // than 64 steps, a step type outside the table, a first step End, a
    // start step that is 0 or beyond the last step. Null for a usable one.
    static const char* Fault(const CStepList& steps, const st_Start& start);
    // The same for an edited program, over its step count as it stands.
    static const char* Fault(const st_StepJob& job);
    // A constant-current constant-voltage step among the program's steps.
    static bool HasCcCvStep(const st_StepJob& job);
};

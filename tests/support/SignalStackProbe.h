#pragma once
#include <sys/types.h>
#include <vector>

// The threads of this process, the calling one aside, that run without an
// alternate signal stack. Each is asked in turn with a signal whose handler
// looks at the stack of the thread it runs on (SIGUSR2, whose handler stays
// installed afterwards).
std::vector<pid_t> ThreadsWithoutSignalStack();

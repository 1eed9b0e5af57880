#pragma once
#include <cstddef>

// An alternate signal stack for the calling thread, so that a fault on an
// exhausted stack still reaches the crash handler. Every thread of the
// station calls Ensure() first thing; the stack is freed when the thread
// ends. The crash report installs the one of the main thread.
class CThreadSignalStack {
public:
    // Big enough for the crash handler's first stage and the report writer
    // that runs on it; pages are only touched when a signal uses them.
    static constexpr size_t kStackSize = 256 * 1024;

    // Gives the calling thread its stack once; later calls do nothing.
    // False when the stack could not be mapped or installed.
    static bool Ensure();

    // The calling thread runs with an alternate signal stack of this class.
    static bool HasStack();
};

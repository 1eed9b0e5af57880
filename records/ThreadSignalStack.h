#pragma once
#include <cstddef>

// An alternate signal stack for the calling thread, so that a fault on an
// exhausted stack still reaches the crash handler. Every thread of the
// station calls Ensure() first thing; the stack is freed when the thread
// ends. The crash report installs the one of the main thread.
class CThreadSignalStack {
public:
    // Big enough for the crash report's writer, which runs on it in the
    // copy of the crashed process (the demangler alone may take tens of
    // kilobytes for a long name); pages are only touched when used.
    static constexpr size_t kStackSize = 1024 * 1024;

    // Gives the calling thread its stack once; later calls do nothing.
    // False when the stack could not be mapped or installed.
    static bool Ensure();

    // The calling thread runs with an alternate signal stack of this class.
    static bool HasStack();
};

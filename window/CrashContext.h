#pragma once
#include <csignal>
#include <cstdint>
#include <sys/types.h>
#include <ucontext.h>

// What the crash handler's first stage keeps of a fault, in memory set aside
// before the fault: plain values only, copied with async-signal-safe means.
struct SCrashContext {
    int nSignal = 0;
    siginfo_t info{};
    // The faulting thread's registers (the general registers of the signal
    // context; the floating-point state is not kept).
    mcontext_t regs{};
    uint16_t wDs = 0; // the data segment registers are not in the context
    uint16_t wEs = 0;
    pid_t nPid = 0;
    pid_t nTid = 0;
    char szThreadName[16] = {};
    // An uncaught C++ exception that ended the thread: its type and text.
    char szException[512] = {};
    // The program's path, as the report names it.
    const char* pszProgramPath = "";
    // The return addresses on the stack at the fault, innermost first, for
    // when the full report cannot be written.
    static constexpr int kMaxRawFrames = 64;
    void* rawFrames[kMaxRawFrames] = {};
    int nRawFrames = 0;
};

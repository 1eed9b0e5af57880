#pragma once
#include <string>

// The crash report: when a thread faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT) or an exception reaches no handler, a plain-text report is
// appended to the file beside the program named after it with ".vok"
// (ZorControl -> ZorControl.vok), and then the process ends as it would
// have without the handler, with the signal's status.
//
// The handler runs on the thread's alternate signal stack
// (records/ThreadSignalStack.h). Its first stage takes only
// async-signal-safe steps: it copies the context and the raw return
// addresses into memory set aside at install, opens the report file and
// forks; the copy of the process then walks the stack and looks up symbols
// and lines (libdw), so a heap or lock left broken by the fault can at worst
// stall the copy: the handler ends it when its report stops growing and
// adds the raw state (registers, return addresses, memory map) itself.
// Reports of threads that fault at once are written one after the other.
class CCrashReport {
public:
    // Installs the handler once for the process and the alternate signal
    // stack of the calling thread; other threads set up their own stack when
    // they start. Keeps the handlers that were there before: they are called
    // after the report.
    static void Install();
    // Puts the previous handlers back; done by itself at process exit.
    static void Remove();

    // The report's writer is ended when the report has not grown for
    // `idleMs`, or after `totalMs` (5 s and 60 s unless set); the handler
    // then adds the raw state itself. Set before any fault.
    static void SetWriterTimeouts(int idleMs, int totalMs);

    // The report file of the running program (empty before Install).
    static std::string ReportPath();

    // The report file of a program: its file name without extension, with
    // ".vok", in the program's folder. Only the file name's last dot counts:
    // a dot in a folder name is kept.
    static std::string ReportPathFor(const std::string& programPath);
};

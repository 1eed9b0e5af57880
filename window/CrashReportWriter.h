#pragma once
#include "CrashContext.h"

// The crash report between its Begin line and its End line, for the
// fault in `crash`, written to `fd` line by line (CR LF): the time, the
// machine, the signal, the faulting module and thread, the registers, the
// call stack with functions, files and lines, and the loaded modules. Each
// line goes out in one write, so a report cut short keeps what was written.
// Not async-signal-safe: it runs in the copy of the crashed process.
void WriteCrashReportBody(int fd, const SCrashContext& crash);

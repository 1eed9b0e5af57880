#pragma once
#include "CrashContext.h"

// What the crash handler writes itself when the report's writer could not
// finish (a lock or heap the fault left broken, no process to fork): the
// signal, the thread, the registers, the raw return addresses and the
// process's memory map, enough to find the functions with addr2line. Only
// async-signal-safe calls; every line ends with CR LF.
void WriteRawCrashState(int fd, const SCrashContext& crash);

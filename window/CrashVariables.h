#pragma once
#include <cstdint>
#include <string>

#include "CrashLineWriter.h"

struct Dwfl;

// The variables of the crash report: the parameters and locals of a frame
// and the global variables of a module, with their values read from the
// process's memory, as the debug information describes them. Variables
// the information places in a register, or in pieces, are left out.
class CCrashVariables {
public:
    explicit CCrashVariables(Dwfl* session) : m_pDwfl(session) {}

    // The variables of the function at `pc` (the address looked up: a return
    // address less one) whose frame has the canonical frame address `cfa`
    // (0 when unknown: frame-relative variables are then left out).
    void WriteFrame(CCrashLineWriter& out, uint64_t pc, uint64_t cfa);

    // The global and static variables of the module that holds `address`.
    void WriteGlobals(CCrashLineWriter& out, uint64_t address);

    // At most this many members of one type are listed.
    static constexpr int kMaxMembers = 1025;

private:
    Dwfl* m_pDwfl;
};

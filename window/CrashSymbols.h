#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <ucontext.h>
#include <vector>

struct Dwfl;

// One frame of a crashed thread's stack.
struct SCrashFrame {
    uint64_t nPc = 0;         // instruction address (a return address above the first frame)
    uint64_t nSp = 0;         // the frame's stack pointer
    bool bActivation = false; // nPc is the faulting instruction itself
};

// What the debug information says about an address.
struct SCrashSymbol {
    std::string strFunction; // demangled
    uint64_t nOffset = 0;    // from the function's start
    std::string strFile;     // empty when no line is known
    int nLine = 0;
};

// Where an address lies in a loaded module: the module's path, the 1-based
// number of its ELF section that holds it and the offset in that section.
struct SCrashSection {
    std::string strModule;
    int nSection = 0;
    uint64_t nOffset = 0;
};

// Stack walk and symbol look-up over the process's own modules (libdw).
// Used by the copy of a crashed process: it reads its own memory, which is
// the crashed process's memory at the fault.
class CCrashSymbols {
public:
    CCrashSymbols() = default;
    ~CCrashSymbols();
    CCrashSymbols(const CCrashSymbols&) = delete;
    CCrashSymbols& operator=(const CCrashSymbols&) = delete;

    // Reports the modules of the running process; false when libdw cannot.
    bool Open();

    // The frames from the context `regs` outwards, at most `maxFrames`.
    std::vector<SCrashFrame> Walk(const mcontext_t& regs, size_t maxFrames);

    bool Symbol(uint64_t address, SCrashSymbol& symbol);
    // The functions inlined at `address`, innermost first, each with the
    // file and line it stands at; then the function of `address` itself
    // (Symbol), its line being where the outermost inlined call is.
    // Empty when nothing is known.
    std::vector<SCrashSymbol> SymbolsWithInlines(uint64_t address);
    // Nothing found: module empty, section and offset 0.
    SCrashSection Section(uint64_t address);
    // The module's build id in hexadecimal; empty when it has none.
    std::string BuildId(uint64_t address);

    // The libdw session, for the variables of the frames.
    Dwfl* Session() const { return m_pDwfl; }

private:
    Dwfl* m_pDwfl = nullptr;
};

/*
 * Writes the readable body of a crash report: system, exception, registers, call stack, variables
 * and modules. WriteCrashReportBody runs the sections in order, and they share one
 * CCrashLineWriter for output and one CCrashSymbols for look-ups. It uses the heap, streams and
 * stdio, so it has to run in the forked copy of the process and not in the signal handler itself;
 * a copy that stalls or dies here is replaced by the raw dump. Facts about the crash come from the
 * SCrashContext captured before the fork, since the copy's own process id and registers are
 * different ones.
 */
#include "CrashReportWriter.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "CrashLineWriter.h"
#include "CrashModuleList.h"
#include "CrashSymbols.h"
#include "CrashVariables.h"

namespace {

// The limit handed to the stack walk, so that a runaway recursion does not fill the report with
// thousands of frames.
constexpr size_t kMaxFrames = 128;
constexpr uint64_t kMiB = 1024 * 1024;

const char kSeparator[] = "========================";

// Times as the report has always shown them; the seconds go down to an even
// number, as in the file time form the report used to pass them through.
std::string ReportTime(time_t when)
{
    tm local{};
    if (!localtime_r(&when, &local)) return {};
    char text[64];
    // tm counts years from 1900 and months from 0. Clearing the lowest bit of the seconds turns 37
    // into 36 and leaves 36 as it is.
    std::snprintf(text, sizeof(text), "%d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec & ~1);
    return text;
}

std::string UserName()
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user id has no entry, and then leaves `found` null; both
    // that and an entry too long for the buffer end as "Unknown". The strings of the entry lie in
    // `buffer`, so the name is copied into the returned string before the buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) != 0 || !found || !found->pw_name)
        return "Unknown";
    return found->pw_name;
}

// The distribution's name ("Debian GNU/Linux 12 (bookworm)"), else the
// kernel's ("Linux").
std::string SystemName(const utsname& uts)
{
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        // "PRETTY_NAME=" is 12 characters long. If the value starts with a quote, its first and
        // last characters are cut off; an empty value lets the search go on, and in the end the
        // kernel's name is used.
        std::string name = line.substr(12);
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'')) name = name.substr(1, name.size() - 2);
        if (!name.empty()) return name;
    }
    return uts.sysname;
}

// The value of a "Key:   123 kB" line of a /proc status file, in bytes.
uint64_t ProcValue(const char* file, const char* key)
{
    std::ifstream in(file);
    std::string line;
    const size_t keyLength = std::strlen(key);
    while (std::getline(in, line)) {
        // The colon must follow the key directly, so that a longer key with the same beginning
        // does not match.
        if (line.compare(0, keyLength, key) != 0 || line.size() <= keyLength || line[keyLength] != ':') continue;
        // strtoull skips the blanks after the colon and stops at the unit: "MemTotal:   2048 kB"
        // gives 2048, returned as 2097152 bytes. A missing file or key gives 0, which the callers
        // print as a plain zero.
        const uint64_t value = std::strtoull(line.c_str() + keyLength + 1, nullptr, 10);
        return line.find("kB") != std::string::npos ? value * 1024 : value;
    }
    return 0;
}

// Any started MiB counts as a whole one: 0 bytes give 0, 1 byte gives 1 and 1048577 bytes give 2.
int RoundUpMiB(uint64_t bytes) { return static_cast<int>((bytes + kMiB - 1) / kMiB); }

// The number of the processor type, as the system has always named it
// (8664 for x86-64).
int ProcessorType()
{
#if defined(__x86_64__)
    return 8664;
#elif defined(__aarch64__)
    return 12;
#else
    return 0;
#endif
}

void WriteSystem(CCrashLineWriter& out, const SCrashContext& crash)
{
    // This is the time of writing, not of the fault: a report that had to wait for another one
    // shows the later time.
    out.Line("Error occurred at %s.", ReportTime(time(nullptr)).c_str());
    const char* program = crash.pszProgramPath && *crash.pszProgramPath ? crash.pszProgramPath : "Unknown";
    out.Line("%s, run by %s.", program, UserName().c_str());
    utsname uts{};
    if (uname(&uts) == 0)
        out.Line("Operating system:  %s (%s).", SystemName(uts).c_str(), uts.release);
    else
        out.Line("Operating system:  %s (%s).", "Unknown", "");
    out.Line("%d processor(s), type %d.", static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), ProcessorType());

    const uint64_t total = ProcValue("/proc/meminfo", "MemTotal");
    const uint64_t available = ProcValue("/proc/meminfo", "MemAvailable");
    const uint64_t commitLimit = ProcValue("/proc/meminfo", "CommitLimit");
    const uint64_t committed = ProcValue("/proc/meminfo", "Committed_AS");
    // "self" is the forked copy here, whose address space began as a duplicate of the faulting
    // process's.
    const uint64_t used = ProcValue("/proc/self/status", "VmSize");
#if defined(__x86_64__) || defined(__aarch64__)
    // The lower 47 bits of addresses, 134217728 MiB, which still fits the int that RoundUpMiB
    // returns.
    const uint64_t addressSpace = uint64_t(1) << 47;
#else
    const uint64_t addressSpace = uint64_t(3) << 30;
#endif
    // The check of `total` avoids a division by zero when /proc/meminfo could not be read. With
    // 8000 in total and 6000 available the line says 25%.
    out.Line("%d%% memory in use.", total ? static_cast<int>((total - available) * 100 / total) : 0);
    out.Line("%d MBytes physical memory.", RoundUpMiB(total));
    out.Line("%d MBytes physical memory free.", RoundUpMiB(available));
    out.Line("%d MBytes paging file.", RoundUpMiB(commitLimit));
    // With overcommit the kernel may promise more memory than the limit; the comparison keeps the
    // unsigned difference from wrapping to a huge number.
    out.Line("%d MBytes paging file free.", RoundUpMiB(commitLimit > committed ? commitLimit - committed : 0));
    out.Line("%d MBytes user address space.", RoundUpMiB(addressSpace));
    out.Line("%d MBytes user address space free.", RoundUpMiB(addressSpace > used ? addressSpace - used : 0));
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "SIGNAL";
    }
}

// What the signal's code says: a fault's kind, or who sent it.
std::string SignalCause(const SCrashContext& crash)
{
    const siginfo_t& info = crash.info;
    const char* kind = nullptr;
    // The signal has to be checked before the code, because the code numbers are reused:
    // SEGV_MAPERR, BUS_ADRALN and FPE_INTDIV are all 1 on Linux. A code not listed leaves `kind`
    // null and falls through to the sender check below.
    switch (crash.nSignal) {
    case SIGSEGV:
        if (info.si_code == SEGV_MAPERR) kind = "address not mapped";
        if (info.si_code == SEGV_ACCERR) kind = "access not allowed";
        break;
    case SIGBUS:
        if (info.si_code == BUS_ADRALN) kind = "misaligned address";
        if (info.si_code == BUS_ADRERR) kind = "address does not exist";
        if (info.si_code == BUS_OBJERR) kind = "object-specific hardware error";
        break;
    case SIGFPE:
        if (info.si_code == FPE_INTDIV) kind = "integer divide by zero";
        if (info.si_code == FPE_INTOVF) kind = "integer overflow";
        if (info.si_code == FPE_FLTDIV) kind = "floating-point divide by zero";
        if (info.si_code == FPE_FLTOVF) kind = "floating-point overflow";
        if (info.si_code == FPE_FLTUND) kind = "floating-point underflow";
        if (info.si_code == FPE_FLTRES) kind = "floating-point inexact result";
        if (info.si_code == FPE_FLTINV) kind = "floating-point invalid operation";
        if (info.si_code == FPE_FLTSUB) kind = "subscript out of range";
        break;
    case SIGILL:
        if (info.si_code == ILL_ILLOPC) kind = "illegal opcode";
        if (info.si_code == ILL_ILLOPN) kind = "illegal operand";
        if (info.si_code == ILL_ILLADR) kind = "illegal addressing mode";
        if (info.si_code == ILL_ILLTRP) kind = "illegal trap";
        if (info.si_code == ILL_PRVOPC) kind = "privileged opcode";
        if (info.si_code == ILL_PRVREG) kind = "privileged register";
        if (info.si_code == ILL_COPROC) kind = "coprocessor error";
        if (info.si_code == ILL_BADSTK) kind = "internal stack error";
        break;
    default: break;
    }
    char text[128];
    if (kind) {
        std::snprintf(text, sizeof(text), "%s, data address %016" PRIX64, kind,
                      static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info.si_addr)));
        return text;
    }
    if (info.si_code == SI_USER || info.si_code == SI_TKILL || info.si_code == SI_QUEUE) {
        // nPid was captured before the fork, so it is the crashed process's id; getpid() would
        // give the copy's here. An abort() ends up in this branch, as it sends the signal from
        // within the process.
        if (info.si_pid == crash.nPid) return "raised by the process itself";
        std::snprintf(text, sizeof(text), "sent by process %d", static_cast<int>(info.si_pid));
        return text;
    }
    return {};
}

// Builds the exception line from up to three parts: the signal's name, its cause in parentheses if
// known, and the text the terminate handler kept. SIGSEGV is 11, so its line starts with 0000000B.
// This also runs when the symbols could not be opened, so Section must be callable in that state.
void WriteException(CCrashLineWriter& out, const SCrashContext& crash, CCrashSymbols& symbols, uint64_t pc)
{
    std::string name = SignalName(crash.nSignal);
    const std::string cause = SignalCause(crash);
    if (!cause.empty()) name += " (" + cause + ")";
    if (crash.szException[0]) name += std::string(", ") + crash.szException;
    out.Line("Exception code: %08X %s", static_cast<unsigned>(crash.nSignal), name.c_str());
    const SCrashSection section = symbols.Section(pc);
    out.Line("Fault address:  %016" PRIX64 " %02X:%016" PRIX64 " %s", pc, static_cast<unsigned>(section.nSection),
             section.nOffset, section.strModule.c_str());
    // On Linux the main thread's id equals the process id.
    out.Line("Thread:         %d \"%s\"%s", static_cast<int>(crash.nTid), crash.szThreadName,
             crash.nTid == crash.nPid ? " (main thread)" : "");
}

// The program counter at the fault, used for the fault address and for choosing the globals; 0 on
// processors without a branch here.
uint64_t InstructionAddress(const SCrashContext& crash)
{
#if defined(__x86_64__)
    return static_cast<uint64_t>(crash.regs.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return crash.regs.pc;
#else
    (void)crash;
    return 0;
#endif
}

void WriteRegisters(CCrashLineWriter& out, const SCrashContext& crash)
{
    out.Empty();
    out.Line("Registers:");
#if defined(__x86_64__)
    const greg_t* g = crash.regs.gregs;
    const auto reg = [g](int index) { return static_cast<uint64_t>(g[index]); };
    static const struct {
        const char* name;
        int index;
    } kGeneral[] = {
        {"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI},
        {"RDI", REG_RDI}, {"R8", REG_R8},   {"R9", REG_R9},   {"R10", REG_R10}, {"R11", REG_R11},
        {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14}, {"R15", REG_R15},
    };
    for (const auto& general : kGeneral) out.Line("%s:%016" PRIX64, general.name, reg(general.index));
    // cs, gs, fs and ss, 16 bits each from the low end.
    const uint64_t segments = reg(REG_CSGSFS);
    // For example, 0x002B000000000033 splits into CS 0033, GS 0000, FS 0000 and SS 002B.
    const unsigned cs = segments & 0xFFFF, gs = (segments >> 16) & 0xFFFF, fs = (segments >> 32) & 0xFFFF,
                   ss = (segments >> 48) & 0xFFFF;
    out.Line("CS:RIP:%04X:%016" PRIX64, cs, reg(REG_RIP));
    out.Line("SS:RSP:%04X:%016" PRIX64 "  RBP:%016" PRIX64, ss, reg(REG_RSP), reg(REG_RBP));
    // DS and ES are not part of the saved signal context on x86-64; the handler read them from the
    // processor itself.
    out.Line("DS:%04X  ES:%04X  FS:%04X  GS:%04X", static_cast<unsigned>(crash.wDs), static_cast<unsigned>(crash.wEs),
             fs, gs);
    out.Line("Flags:%08X", static_cast<unsigned>(reg(REG_EFL)));
#elif defined(__aarch64__)
    for (int i = 0; i < 31; ++i) out.Line("X%d:%016" PRIX64, i, static_cast<uint64_t>(crash.regs.regs[i]));
    out.Line("SP:%016" PRIX64, static_cast<uint64_t>(crash.regs.sp));
    out.Line("PC:%016" PRIX64, static_cast<uint64_t>(crash.regs.pc));
    out.Line("Flags:%08X", static_cast<unsigned>(crash.regs.pstate));
#endif
}

// The call stack; with `variables`, each frame followed by its parameters
// and locals and an empty line.
void WriteFrames(CCrashLineWriter& out, const std::vector<SCrashFrame>& frames, CCrashSymbols& symbols,
                 CCrashVariables* variables)
{
    for (size_t index = 0; index < frames.size(); ++index) {
        const SCrashFrame& frame = frames[index];
        // A return address points after the call: look up the call itself.
        const uint64_t lookup = frame.bActivation ? frame.nPc : frame.nPc - 1;
        char piece[64];
        std::snprintf(piece, sizeof(piece), "%016" PRIX64 "  %016" PRIX64 "  ", frame.nPc, frame.nSp);
        // Copied, because `piece` is used again below for the section or the offset.
        const std::string columns = piece;
        const std::vector<SCrashSymbol> chain = symbols.SymbolsWithInlines(lookup);
        // Without a symbol the frame still gets its section, offset and module, so that the
        // function can be looked up later from the module's file.
        if (chain.empty()) {
            const SCrashSection section = symbols.Section(lookup);
            std::snprintf(piece, sizeof(piece), "%04X:%016" PRIX64 " ", static_cast<unsigned>(section.nSection),
                          section.nOffset);
            out.Line("%s%s%s", columns.c_str(), piece, section.strModule.c_str());
            if (variables) out.Empty();
            continue;
        }
        // Functions inlined at the address come first, each on a line of its
        // own, then the function the code belongs to.
        for (size_t i = 0; i < chain.size(); ++i) {
            const SCrashSymbol& symbol = chain[i];
            std::string text = columns + symbol.strFunction;
            if (i + 1 == chain.size()) {
                // lookup - nOffset is the function's start, and the offset shown is that of the
                // frame's own address, not of the look-up. With nPc 0x1005, lookup 0x1004 and
                // nOffset 4 the start is 0x1000 and the line shows +5.
                std::snprintf(piece, sizeof(piece), "+%" PRIX64, frame.nPc - (lookup - symbol.nOffset));
                text += piece;
            } else {
                text += " (inlined)";
            }
            if (!symbol.strFile.empty()) text += "  " + symbol.strFile + " line " + std::to_string(symbol.nLine);
            out.Line("%s", text.c_str());
        }
        if (variables) {
            // The caller's stack pointer is this frame's canonical frame address.
            const uint64_t cfa = index + 1 < frames.size() ? frames[index + 1].nSp : 0;
            variables->WriteFrame(out, lookup, cfa);
            out.Empty();
        }
    }
}

// Walks the stack once, from the registers captured at the fault, and prints the same frames
// twice: first as a bare list, then with the variables of each frame. The variables use the
// session that `symbols` opened, so this must run only after Open has succeeded.
void WriteCallStack(CCrashLineWriter& out, const SCrashContext& crash, CCrashSymbols& symbols)
{
    const std::vector<SCrashFrame> frames = symbols.Walk(crash.regs, kMaxFrames);
    out.Empty();
    out.Line("Call stack:");
    out.Line("Address           Frame             Function            SourceFile");
    WriteFrames(out, frames, symbols, nullptr);

    CCrashVariables variables(symbols.Session());
    out.Line("%s", kSeparator);
    out.Line("Local Variables And Parameters");
    out.Empty();
    out.Line("Call stack:");
    out.Line("Address           Frame             Function            SourceFile");
    WriteFrames(out, frames, symbols, &variables);

    out.Line("%s", kSeparator);
    out.Line("Global Variables");
    variables.WriteGlobals(out, InstructionAddress(crash));
}

void WriteModules(CCrashLineWriter& out, const std::vector<SLoadedModule>& modules, CCrashSymbols& symbols)
{
    out.Line("%s", kSeparator);
    out.Line("Module list");
    int number = 0;
    for (const SLoadedModule& module : modules) {
        out.Line("Module %d", ++number);
        out.Line("%s", module.strPath.c_str());
        // The size is the span from the lowest to the highest mapping, gaps included: 0x400000 to
        // 0x452000 gives 0x00052000.
        out.Line("Image Base: 0x%016" PRIx64 "  Image Size: 0x%08" PRIx64, module.nBase, module.nEnd - module.nBase);
        out.Line("Build ID:   %s", symbols.BuildId(module.nBase).c_str());
        struct stat info {};
        // Looks at the path as it is now: a file replaced since it was loaded shows the new file's
        // size and time, and one that is gone shows 0 and no time.
        if (stat(module.strPath.c_str(), &info) == 0)
            out.Line("File Size:  %-10lld  File Time:  %s", static_cast<long long>(info.st_size),
                     ReportTime(info.st_mtime).c_str());
        else
            out.Line("File Size:  %-10d  File Time:  %s", 0, "");
        out.Empty();
    }
}

} // namespace

void WriteCrashReportBody(int fd, const SCrashContext& crash)
{
    CCrashLineWriter out(fd);
    // The modules as the fault left them, before the symbol look-up maps
    // files of its own.
    const std::vector<SLoadedModule> modules = CCrashModuleList::Read();
    WriteSystem(out, crash);
    CCrashSymbols symbols;
    const bool haveSymbols = symbols.Open();
    WriteException(out, crash, symbols, InstructionAddress(crash));
    WriteRegisters(out, crash);
    // Only the stacks, variables and globals depend on the symbols; when Open fails they are left
    // out and the module list still follows.
    if (haveSymbols) WriteCallStack(out, crash, symbols);
    WriteModules(out, modules, symbols);
}

/*
 * Walks the stack of a crashed thread and turns addresses into functions, files, lines, sections
 * and build ids, through a libdwfl session on the process's own pid. Open fills that session;
 * until it succeeds the other methods return false or empty results. Walk works by callbacks:
 * NextThread offers a thread, SetInitialRegisters loads the saved context, ReadMemory fetches
 * words of memory, and OnFrame collects frames in the SWalk they share. The look-ups first find
 * the module of an address; where they search DWARF scopes or ELF sections themselves, they
 * subtract the module's bias to get from a runtime address to one in the file.
 */
#include "CrashSymbols.h"

#include <cstdlib>
#include <cxxabi.h>
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>
#include <gelf.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// A process maps no relocatable object files, so no section address callback is given; the null
// search path leaves libdwfl's default one in force.
const Dwfl_Callbacks kProcCallbacks = {
    dwfl_linux_proc_find_elf,
    dwfl_standard_find_debuginfo,
    nullptr,
    nullptr,
};

// The state of the walk: the registers it starts from and the frames found.
struct SWalk {
    // Borrowed from the caller of Walk, so it must stay valid until the unwinding is over.
    const mcontext_t* pRegs = nullptr;
    size_t nMax = 0;
    std::vector<SCrashFrame> frames;
    bool bThreadGiven = false;
};

pid_t NextThread(Dwfl*, void* arg, void** threadArg)
{
    auto* walk = static_cast<SWalk*>(arg);
    // libdwfl keeps asking until it gets 0, so the flag makes the list one thread long. The SWalk
    // stored in threadArg comes back as the argument of SetInitialRegisters.
    if (walk->bThreadGiven) return 0;
    walk->bThreadGiven = true;
    *threadArg = walk;
    return getpid();
}

// The memory of this process, read so that a bad address fails instead of
// faulting.
bool ReadMemory(Dwfl*, Dwarf_Addr address, Dwarf_Word* result, void*)
{
    iovec local{result, sizeof(*result)};
    iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), sizeof(*result)};
    // A short read counts as a failure too: the result holds only when the whole word arrived.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof(*result));
}

bool SetInitialRegisters(Dwfl_Thread* thread, void* threadArg)
{
    const auto* walk = static_cast<const SWalk*>(threadArg);
#if defined(__x86_64__)
    const greg_t* g = walk->pRegs->gregs;
    // DWARF numbering: rax rdx rcx rbx rsi rdi rbp rsp r8..r15, then the
    // return address column.
    const Dwarf_Word regs[17] = {
        static_cast<Dwarf_Word>(g[REG_RAX]), static_cast<Dwarf_Word>(g[REG_RDX]),
        static_cast<Dwarf_Word>(g[REG_RCX]), static_cast<Dwarf_Word>(g[REG_RBX]),
        static_cast<Dwarf_Word>(g[REG_RSI]), static_cast<Dwarf_Word>(g[REG_RDI]),
        static_cast<Dwarf_Word>(g[REG_RBP]), static_cast<Dwarf_Word>(g[REG_RSP]),
        static_cast<Dwarf_Word>(g[REG_R8]),  static_cast<Dwarf_Word>(g[REG_R9]),
        static_cast<Dwarf_Word>(g[REG_R10]), static_cast<Dwarf_Word>(g[REG_R11]),
        static_cast<Dwarf_Word>(g[REG_R12]), static_cast<Dwarf_Word>(g[REG_R13]),
        static_cast<Dwarf_Word>(g[REG_R14]), static_cast<Dwarf_Word>(g[REG_R15]),
        static_cast<Dwarf_Word>(g[REG_RIP]),
    };
    if (!dwfl_thread_state_registers(thread, 0, 17, regs)) return false;
    dwfl_thread_state_register_pc(thread, static_cast<Dwarf_Word>(g[REG_RIP]));
    return true;
#elif defined(__aarch64__)
    const mcontext_t& m = *walk->pRegs;
    Dwarf_Word regs[32];
    for (int i = 0; i < 31; ++i) regs[i] = m.regs[i];
    regs[31] = m.sp;
    if (!dwfl_thread_state_registers(thread, 0, 32, regs)) return false;
    // The pc has no number among these 32 registers, so it is given apart. Slots 0 to 30 are x0 to
    // x30 and slot 31 is sp.
    dwfl_thread_state_register_pc(thread, m.pc);
    return true;
#else
    (void)walk;
    (void)thread;
    // Without a known register layout the unwinding fails before its first frame, and Walk returns
    // an empty list.
    return false;
#endif
}

// With no callback to fetch a thread by id, libdwfl looks for it through NextThread, so the id
// returned there must equal the one Walk asks for.
const Dwfl_Thread_Callbacks kThreadCallbacks = {
    NextThread, nullptr, ReadMemory, SetInitialRegisters, nullptr, nullptr,
};

int OnFrame(Dwfl_Frame* state, void* arg)
{
    auto* walk = static_cast<SWalk*>(arg);
    SCrashFrame frame;
    Dwarf_Addr pc = 0;
    bool activation = false;
    // A pc of 0 marks the end of the chain and is not stored. Aborting only stops the unwinding;
    // the frames gathered so far stay in the walk.
    if (!dwfl_frame_pc(state, &pc, &activation) || pc == 0) return DWARF_CB_ABORT;
    frame.nPc = pc;
    frame.bActivation = activation;
#if defined(__x86_64__)
    // The DWARF number of the stack pointer, matching the slot SetInitialRegisters fills: rsp is
    // the eighth entry, hence 7.
    constexpr unsigned kSpRegister = 7;
#elif defined(__aarch64__)
    constexpr unsigned kSpRegister = 31;
#else
    constexpr unsigned kSpRegister = 0;
#endif
    Dwarf_Word sp = 0;
    // A frame whose stack pointer cannot be recovered is still kept, with nSp at 0.
    if (dwfl_frame_reg(state, kSpRegister, &sp) == 0) frame.nSp = sp;
    walk->frames.push_back(frame);
    // The limit is tested after the frame is stored, so with nMax 1 one frame is kept. A limit of
    // 0 would let one through as well, which is why Walk returns early for it.
    return walk->frames.size() >= walk->nMax ? DWARF_CB_ABORT : DWARF_CB_OK;
}

std::string Demangled(const char* name)
{
    int status = 0;
    // The demangler fails on plain C names such as "main", and the name is then returned as it is.
    // The text it allocates belongs to the caller; freeing null does nothing.
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = (status == 0 && text) ? text : name;
    std::free(text);
    return result;
}

// The name of a function's DIE, its linkage name demangled when it has one.
std::string FunctionName(Dwarf_Die* die)
{
    Dwarf_Attribute attribute;
    for (int name : {DW_AT_linkage_name, DW_AT_MIPS_linkage_name}) {
        // An inlined call's DIE usually carries no name itself; the integrating look-up follows
        // its reference to the abstract function. A missing attribute gives null here, and the
        // next name is tried.
        if (const char* text = dwarf_formstring(dwarf_attr_integrate(die, name, &attribute)))
            return Demangled(text);
    }
    const char* text = dwarf_diename(die);
    return text ? text : "??";
}

bool HasDebugFunction(Dwfl_Module* module, uint64_t address)
{
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = dwfl_module_addrdie(module, address, &bias);
    if (!unit) return false;
    Dwarf_Die* scopes = nullptr;
    // The scopes come innermost first in an allocated array the caller frees. Blocks may lie
    // around the address before a function does, so the loop goes on outwards until it meets one.
    const int count = dwarf_getscopes(unit, address - bias, &scopes);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = dwarf_tag(&scopes[i]) == DW_TAG_subprogram || dwarf_tag(&scopes[i]) == DW_TAG_inlined_subroutine;
    std::free(scopes);
    return found;
}

} // namespace

CCrashSymbols::~CCrashSymbols()
{
    // This ends everything obtained from the session, so the pointer from Session() must not be
    // used after this object is gone.
    if (m_pDwfl) dwfl_end(m_pDwfl);
}

bool CCrashSymbols::Open()
{
    // A non-null session means its modules were reported, so a repeated call has nothing to do.
    // The failure path below keeps this true by resetting the pointer, which also keeps the
    // destructor from ending the session twice.
    if (m_pDwfl) return true;
    // Debug information comes from the files on this machine only: a crash
    // report never waits on the network.
    unsetenv("DEBUGINFOD_URLS");
    m_pDwfl = dwfl_begin(&kProcCallbacks);
    if (!m_pDwfl) return false;
    dwfl_report_begin(m_pDwfl);
    const int reported = dwfl_linux_proc_report(m_pDwfl, getpid());
    dwfl_report_end(m_pDwfl, nullptr, nullptr);
    if (reported != 0) {
        dwfl_end(m_pDwfl);
        m_pDwfl = nullptr;
        return false;
    }
    return true;
}

std::vector<SCrashFrame> CCrashSymbols::Walk(const mcontext_t& regs, size_t maxFrames)
{
    SWalk walk;
    walk.pRegs = &regs;
    walk.nMax = maxFrames;
    if (!m_pDwfl || maxFrames == 0) return walk.frames;
    // libdwfl accepts one attached process state per session, so Walk yields frames once per
    // opened object.
    if (!dwfl_attach_state(m_pDwfl, nullptr, getpid(), &kThreadCallbacks, &walk)) return walk.frames;
    dwfl_getthread_frames(m_pDwfl, getpid(), OnFrame, &walk);
    return walk.frames;
}

// True as soon as the ELF symbol is found; file and line are an extra that may stay empty. For a
// function starting at 0x1000, address 0x1010 gives nOffset 0x10.
bool CCrashSymbols::Symbol(uint64_t address, SCrashSymbol& symbol)
{
    symbol = SCrashSymbol{};
    if (!m_pDwfl) return false;
    Dwfl_Module* module = dwfl_addrmodule(m_pDwfl, address);
    if (!module) return false;
    GElf_Off offset = 0;
    GElf_Sym elfSymbol;
    const char* name = dwfl_module_addrinfo(module, address, &offset, &elfSymbol, nullptr, nullptr, nullptr);
    if (!name) return false;
    symbol.strFunction = Demangled(name);
    symbol.nOffset = offset;
    // Code of no function the debug information knows (start-up code,
    // hand-written assembly) has no line, whatever line lies nearest.
    Dwfl_Line* line = HasDebugFunction(module, address) ? dwfl_module_getsrc(module, address) : nullptr;
    if (line) {
        int lineNo = 0;
        const char* file = dwfl_lineinfo(line, nullptr, &lineNo, nullptr, nullptr, nullptr);
        if (file) {
            symbol.strFile = file;
            symbol.nLine = lineNo;
        }
    }
    return true;
}

SCrashSection CCrashSymbols::Section(uint64_t address)
{
    SCrashSection result;
    if (!m_pDwfl) return result;
    Dwfl_Module* module = dwfl_addrmodule(m_pDwfl, address);
    if (!module) return result;
    const char* name = dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    GElf_Addr bias = 0;
    Elf* elf = dwfl_module_getelf(module, &bias);
    if (!elf) return result;
    const uint64_t relative = address - bias;
    for (Elf_Scn* scn = elf_nextscn(elf, nullptr); scn; scn = elf_nextscn(elf, scn)) {
        GElf_Shdr header;
        // Sections that are not loaded have no place in memory, and their address field, usually
        // 0, could match by accident.
        if (!gelf_getshdr(scn, &header) || !(header.sh_flags & SHF_ALLOC)) continue;
        // Subtracting after the first test avoids the overflow that adding start and size could
        // bring. A section at 0x1000 of size 0x200 holds 0x1010 at offset 0x10, but not 0x1200.
        if (relative >= header.sh_addr && relative - header.sh_addr < header.sh_size) {
            result.strModule = name ? name : "";
            result.nSection = static_cast<int>(elf_ndxscn(scn));
            result.nOffset = relative - header.sh_addr;
            break;
        }
    }
    return result;
}

std::string CCrashSymbols::BuildId(uint64_t address)
{
    if (!m_pDwfl) return {};
    Dwfl_Module* module = dwfl_addrmodule(m_pDwfl, address);
    if (!module) return {};
    // The id is known once the module's file is read.
    GElf_Addr bias = 0;
    dwfl_module_getelf(module, &bias);
    const unsigned char* bits = nullptr;
    GElf_Addr vaddr = 0;
    const int length = dwfl_module_build_id(module, &bits, &vaddr);
    if (length <= 0 || !bits) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < length; ++i) {
        // High half first, two digits a byte: 0xA5 becomes "a5".
        text += kHex[bits[i] >> 4];
        text += kHex[bits[i] & 0xF];
    }
    return text;
}

// Shifts places outwards by one step per inlined call. If g is inlined into f at b.cpp:20 and the
// address is at a.h:10, the chain is g at a.h:10, then f at b.cpp:20.
std::vector<SCrashSymbol> CCrashSymbols::SymbolsWithInlines(uint64_t address)
{
    std::vector<SCrashSymbol> chain;
    SCrashSymbol outer;
    if (!Symbol(address, outer)) return chain;
    Dwfl_Module* module = dwfl_addrmodule(m_pDwfl, address);
    Dwarf_Addr bias = 0;
    Dwarf_Die* unit = module ? dwfl_module_addrdie(module, address, &bias) : nullptr;
    Dwarf_Die* scopes = nullptr;
    const int count = unit ? dwarf_getscopes(unit, address - bias, &scopes) : 0;
    Dwarf_Files* files = nullptr;
    size_t fileCount = 0;
    // The table belongs to libdw and is not freed here. Without it the inlined functions are still
    // listed, but places beyond the innermost have no file.
    if (count > 0 && dwarf_getsrcfiles(unit, &files, &fileCount) != 0) files = nullptr;
    // The line table gives the innermost place; each inlined call's call
    // site gives the place one level out.
    std::string file = outer.strFile;
    int line = outer.nLine;
    for (int i = 0; i < count; ++i) {
        Dwarf_Die* scope = &scopes[i];
        if (dwarf_tag(scope) != DW_TAG_inlined_subroutine) {
            // A real function ends the chain of inlined calls; blocks in between are passed over.
            if (dwarf_tag(scope) == DW_TAG_subprogram) break;
            continue;
        }
        SCrashSymbol inlined;
        inlined.strFunction = FunctionName(scope);
        inlined.strFile = file;
        inlined.nLine = line;
        chain.push_back(inlined);
        Dwarf_Attribute attribute;
        Dwarf_Word callFile = 0, callLine = 0;
        file.clear();
        line = 0;
        if (files && dwarf_formudata(dwarf_attr(scope, DW_AT_call_file, &attribute), &callFile) == 0) {
            if (const char* name = dwarf_filesrc(files, callFile, nullptr, nullptr)) file = name;
        }
        if (dwarf_formudata(dwarf_attr(scope, DW_AT_call_line, &attribute), &callLine) == 0)
            line = static_cast<int>(callLine);
    }
    std::free(scopes);
    outer.strFile = file;
    // A line number without a file would mean nothing, so both are dropped together.
    outer.nLine = file.empty() ? 0 : line;
    chain.push_back(outer);
    return chain;
}

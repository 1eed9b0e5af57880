#include "CrashReport.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <typeinfo>
#include <unistd.h>

#include "CrashContext.h"
#include "CrashRawReport.h"
#include "CrashReportWriter.h"
#include "records/ThreadSignalStack.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

// The copy of the process that writes the report is ended when its report
// has not grown for this long (a lock or heap the fault left broken stalls
// it), or at the latest after the second time.
int g_nWriterIdleMs = 5000;
int g_nWriterTotalMs = 60000;

const char kBeginLine[] = "****************************Begin"
                          "*********************************************************************\r\n";
const char kEndLine[] = "############################End"
                        "#######################################################################\r\n\r\n\r\n";

// Process-wide state, set up by Install before any fault can use it.
bool g_bInstalled = false;
struct sigaction g_previous[kSignalCount];
std::terminate_handler g_previousTerminate = nullptr;
char g_szProgramPath[PATH_MAX] = {};
char g_szReportPath[PATH_MAX] = {};

// One report at a time; the slot is the first stage's memory.
std::atomic<bool> g_bReporting{false};
std::atomic<int> g_nActive{0};
SCrashContext g_slot;

thread_local volatile sig_atomic_t t_bInHandler = 0;
// Set by the terminate handler for the SIGABRT that follows.
thread_local char t_szException[sizeof(SCrashContext::szException)] = {};

void SleepMs(long ms)
{
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void CopyText(char* to, size_t size, const char* from)
{
    size_t i = 0;
    for (; from && from[i] && i + 1 < size; ++i) to[i] = from[i];
    to[i] = '\0';
}

void WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= static_cast<size_t>(written);
    }
}

void Capture(int sig, const siginfo_t* info, const void* context)
{
    g_slot = SCrashContext{};
    g_slot.nSignal = sig;
    if (info) g_slot.info = *info;
    if (context) g_slot.regs = static_cast<const ucontext_t*>(context)->uc_mcontext;
#if defined(__x86_64__)
    unsigned short segment = 0;
    asm volatile("mov %%ds, %0" : "=r"(segment));
    g_slot.wDs = segment;
    asm volatile("mov %%es, %0" : "=r"(segment));
    g_slot.wEs = segment;
#endif
    g_slot.nPid = getpid();
    g_slot.nTid = static_cast<pid_t>(syscall(SYS_gettid));
    prctl(PR_GET_NAME, g_slot.szThreadName, 0, 0, 0);
    g_slot.szThreadName[sizeof(g_slot.szThreadName) - 1] = '\0';
    CopyText(g_slot.szException, sizeof(g_slot.szException), t_szException);
    g_slot.pszProgramPath = g_szProgramPath;

    // The return addresses from the faulting instruction out (the handler's
    // own frames left out). The unwinder was loaded at install, and the C
    // library finds the unwind tables without a lock.
    void* frames[SCrashContext::kMaxRawFrames];
    const int count = backtrace(frames, SCrashContext::kMaxRawFrames);
#if defined(__x86_64__)
    const void* faultPc = reinterpret_cast<const void*>(g_slot.regs.gregs[REG_RIP]);
#else
    const void* faultPc = nullptr;
#endif
    int first = 0;
    while (first < count && frames[first] != faultPc) ++first;
    if (first == count) first = 0;
    for (int i = first; i < count; ++i) g_slot.rawFrames[g_slot.nRawFrames++] = frames[i];
}

off_t FileSize(int fd)
{
    struct stat info {};
    return fstat(fd, &info) == 0 ? info.st_size : 0;
}

// Waits for the writer; true when it wrote its whole report.
bool WaitForWriter(pid_t writer, int fd)
{
    int status = 0;
    off_t size = FileSize(fd);
    int idle = 0;
    for (int waited = 0;; waited += 5) {
        const pid_t done = waitpid(writer, &status, WNOHANG);
        if (done == writer) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Reaped by someone else: it has ended, whichever way.
        if (done < 0 && errno != EINTR) return false;
        const off_t now = FileSize(fd);
        idle = now == size ? idle + 5 : 0;
        size = now;
        if (idle >= g_nWriterIdleMs || waited >= g_nWriterTotalMs) {
            kill(writer, SIGKILL);
            while (waitpid(writer, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        SleepMs(5);
    }
}

// Runs in the copy of the process: everything between the Begin and the End
// line. The copy ends here, with no exit handlers.
[[noreturn]] void WriteInCopy(int fd)
{
    for (int sig : kFatalSignals) signal(sig, SIG_DFL);
    WriteCrashReportBody(fd, g_slot);
    _exit(0);
}

void WriteReport()
{
    const int fd = open(g_szReportPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // Another station process on the same program folder writes its report
    // after this one.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    WriteAll(fd, kBeginLine, sizeof(kBeginLine) - 1);
    const pid_t writer = _Fork();
    if (writer == 0) WriteInCopy(fd);
    if (writer < 0 || !WaitForWriter(writer, fd)) WriteRawCrashState(fd, g_slot);
    WriteAll(fd, kEndLine, sizeof(kEndLine) - 1);
    fsync(fd);
    flock(fd, LOCK_UN);
    close(fd);
}

int IndexOf(int sig)
{
    for (int i = 0; i < kSignalCount; ++i)
        if (kFatalSignals[i] == sig) return i;
    return -1;
}

// Lets the previous handler see the signal, then ends the process with it.
void Chain(int sig, siginfo_t* info, void* context)
{
    const int index = IndexOf(sig);
    if (index >= 0) {
        const struct sigaction& previous = g_previous[index];
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(sig);
        }
    }
    // The signal is blocked in here: it ends the process when the handler
    // returns (a fault would also come again at the same instruction).
    signal(sig, SIG_DFL);
    syscall(SYS_tgkill, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), sig);
}

void OnFatalSignal(int sig, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // The longest any thread waits for the reports of other threads.
    const int othersTimeoutMs = 2 * g_nWriterTotalMs + 5000;
    if (t_bInHandler) {
        // A fault while reporting: end with it.
        signal(sig, SIG_DFL);
        syscall(SYS_tgkill, getpid(), static_cast<pid_t>(syscall(SYS_gettid)), sig);
        return;
    }
    t_bInHandler = 1;
    g_nActive.fetch_add(1);
    while (g_bReporting.exchange(true)) SleepMs(1);
    Capture(sig, info, context);
    WriteReport();
    g_bReporting.store(false);
    g_nActive.fetch_sub(1);
    for (int waited = 0; g_nActive.load() > 0 && waited < othersTimeoutMs; waited += 5) SleepMs(5);
    errno = savedErrno;
    Chain(sig, info, context);
}

// An exception that no handler caught: keep what it was for the report of
// the SIGABRT that ends the process.
void OnTerminate()
{
    std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) {
        CopyText(t_szException, sizeof(t_szException), "terminate called without an active exception");
    } else {
        int status = 0;
        char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        std::string text = "uncaught exception of type ";
        text += (status == 0 && name) ? name : type->name();
        std::free(name);
        try {
            throw;
        } catch (const std::exception& e) {
            text += ": ";
            text += e.what();
        } catch (...) {
        }
        CopyText(t_szException, sizeof(t_szException), text.c_str());
    }
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

} // namespace

std::string CCrashReport::ReportPathFor(const std::string& programPath)
{
    const size_t slash = programPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t end = programPath.size();
    const size_t dot = programPath.rfind('.');
    // A leading dot names a hidden file, not an extension.
    if (dot != std::string::npos && dot > nameStart) end = dot;
    return programPath.substr(0, end) + ".vok";
}

std::string CCrashReport::ReportPath() { return g_szReportPath; }

void CCrashReport::SetWriterTimeouts(int idleMs, int totalMs)
{
    g_nWriterIdleMs = idleMs;
    g_nWriterTotalMs = totalMs;
}

void CCrashReport::Install()
{
#ifdef ZOR_SANITIZER_BUILD
    return;
#endif
    CThreadSignalStack::Ensure();
    if (g_bInstalled) return;
    const ssize_t length = readlink("/proc/self/exe", g_szProgramPath, sizeof(g_szProgramPath) - 1);
    if (length <= 0) return;
    g_szProgramPath[length] = '\0';
    const std::string report = ReportPathFor(g_szProgramPath);
    if (report.size() >= sizeof(g_szReportPath)) return;
    CopyText(g_szReportPath, sizeof(g_szReportPath), report.c_str());
    // The first call loads the unwinder: no loading in the handler.
    void* warm[4];
    backtrace(warm, 4);

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // A second fault of another kind while reporting ends the process at once.
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals) sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &action, &g_previous[i]);
    g_previousTerminate = std::set_terminate(OnTerminate);
    g_bInstalled = true;
    // The previous handlers come back when the process-wide objects go.
    static struct SRemoveAtExit {
        ~SRemoveAtExit() { CCrashReport::Remove(); }
    } removeAtExit;
}

void CCrashReport::Remove()
{
    if (!g_bInstalled) return;
    for (int i = 0; i < kSignalCount; ++i) sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    std::set_terminate(g_previousTerminate);
    g_previousTerminate = nullptr;
    g_bInstalled = false;
}

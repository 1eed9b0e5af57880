// A program that crashes on purpose, for the crash report's tests.
// Usage: crash_target null-write|inlined-null-write|locals|divide|heap|abort|throw|overflow main|thread
//        crash_target two-threads
//        crash_target wait      (says "ready" and waits for a signal)
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "records/ThreadSignalStack.h"
#include "window/CrashReport.h"

// Globals the report lists with their values.
int g_nCrashCount = 0x5A5A;
const char* g_pszCrashTargetName = "crash target";

// A function that ends in a call keeps a frame of its own, so the report
// names it (no tail call into the callee).
#if defined(__clang__)
#define KEEP_OWN_FRAME [[gnu::noinline, clang::disable_tail_calls]]
#else
#define KEEP_OWN_FRAME [[gnu::noinline, gnu::optimize("no-optimize-sibling-calls")]]
#endif

namespace {

// The crash lines carry a marker comment: the test finds their line numbers
// by it.
[[gnu::noinline]] void WriteThroughNull()
{
    volatile int* volatile target = nullptr;
    *target = 42; // crash: null write
}

struct SCrashProbe {
    int nCode;
    double dValue;
    const char* pszName;
};

// A local in memory, for the report's variables.
[[gnu::noinline]] void CrashWithLocals()
{
    volatile SCrashProbe probe{0x1234, 2.5, g_pszCrashTargetName};
    volatile long long nTicks = 0x1122334455667788LL;
    volatile int* volatile target = nullptr;
    *target = probe.nCode + static_cast<int>(nTicks); // crash: with locals
}

// Inlined into its caller: the report still names it.
[[gnu::always_inline]] inline void StoreThroughNull(int value)
{
    volatile int* volatile target = nullptr;
    *target = value; // crash: inlined null write
}

[[gnu::noinline]] void CallInlinedStore() { StoreThroughNull(7); }

// Overwrites the size of the heap's top chunk and asks for more: the C
// library aborts inside malloc with the heap's lock held (a second thread
// makes it take the lock), so the report's writer, a copy of this thread,
// blocks on its first allocation.
[[gnu::noinline]] void CorruptHeap()
{
    CCrashReport::SetWriterTimeouts(300, 5000);
    std::thread([] {
        for (;;) pause();
    }).detach();
    char* block = static_cast<char*>(std::malloc(100000));
    std::memset(block + malloc_usable_size(block), 0xFF, sizeof(size_t)); // crash: heap
    void* volatile more = std::malloc(70000);
    std::free(more);
}

[[gnu::noinline]] void DivideByZero()
{
    volatile int zero = 0;
    volatile int numerator = 7;
    volatile int result = numerator / zero; // crash: divide by zero
    (void)result;
}

KEEP_OWN_FRAME void AbortNow()
{
    std::abort(); // crash: abort
}

KEEP_OWN_FRAME void ThrowUncaught()
{
    throw std::runtime_error("nobody catches this"); // crash: throw
}

// Runs the stack out.
[[gnu::noinline]] int Recurse(volatile char* previous)
{
    volatile char frame[512];
    frame[0] = previous ? static_cast<char>(previous[0] + 1) : 0;
    // Never true; it keeps the compiler from calling the recursion endless.
    if (reinterpret_cast<uintptr_t>(previous) == 1) return 0;
    return Recurse(frame) + frame[0];
}

[[gnu::noinline]] void Overflow() { Recurse(nullptr); }

void (*CrashFor(const char* mode))()
{
    if (std::strcmp(mode, "overflow") == 0) return Overflow;
    if (std::strcmp(mode, "locals") == 0) return CrashWithLocals;
    if (std::strcmp(mode, "divide") == 0) return DivideByZero;
    if (std::strcmp(mode, "heap") == 0) return CorruptHeap;
    if (std::strcmp(mode, "inlined-null-write") == 0) return CallInlinedStore;
    if (std::strcmp(mode, "null-write") == 0) return WriteThroughNull;
    if (std::strcmp(mode, "abort") == 0) return AbortNow;
    if (std::strcmp(mode, "throw") == 0) return ThrowUncaught;
    return nullptr;
}

void RunInThread(void (*crash)())
{
    std::thread worker([crash] {
        CThreadSignalStack::Ensure();
        pthread_setname_np(pthread_self(), "crasher");
        crash();
    });
    worker.join();
}

// Two threads fault at the same moment.
void TwoThreads()
{
    std::atomic<int> ready{0};
    auto body = [&ready](const char* name) {
        CThreadSignalStack::Ensure();
        pthread_setname_np(pthread_self(), name);
        ready.fetch_add(1);
        while (ready.load() < 2) {
        }
        WriteThroughNull();
    };
    std::thread first(body, "crasher-1");
    std::thread second(body, "crasher-2");
    first.join();
    second.join();
}

} // namespace

int main(int argc, char** argv)
{
    // No core files from the tests.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    CCrashReport::Install();

    if (argc == 2 && std::strcmp(argv[1], "wait") == 0) {
        if (write(1, "ready\n", 6) != 6) return 2;
        for (;;) pause();
    }
    if (argc == 2 && std::strcmp(argv[1], "two-threads") == 0) {
        TwoThreads();
        return 0;
    }
    if (argc != 3) return 2;
    void (*crash)() = CrashFor(argv[1]);
    if (!crash) return 2;
    if (std::strcmp(argv[2], "thread") == 0)
        RunInThread(crash);
    else
        crash();
    return 0;
}

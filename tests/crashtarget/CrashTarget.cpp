// A program that crashes on purpose, for the crash report's tests.
// Usage: crash_target null-write|abort|throw main|thread
//        crash_target two-threads
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

#include "records/ThreadSignalStack.h"
#include "window/CrashReport.h"

namespace {

// The crash lines carry a marker comment: the test finds their line numbers
// by it.
[[gnu::noinline]] void WriteThroughNull()
{
    volatile int* volatile target = nullptr;
    *target = 42; // crash: null write
}

[[gnu::noinline, gnu::optimize("no-optimize-sibling-calls")]] void AbortNow()
{
    std::abort(); // crash: abort
}

[[gnu::noinline, gnu::optimize("no-optimize-sibling-calls")]] void ThrowUncaught()
{
    throw std::runtime_error("nobody catches this"); // crash: throw
}

void (*CrashFor(const char* mode))()
{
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

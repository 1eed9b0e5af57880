#include "SignalStackProbe.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

// -1 while the asked thread has not answered, else 1 when it has a stack.
std::atomic<int> g_answer{-1};

void Answer(int)
{
    stack_t current{};
    const bool has = sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
    g_answer.store(has ? 1 : 0);
}

// The thread's answer: 1 with a stack, 0 without, -1 when it has ended.
int Ask(pid_t tid, std::chrono::steady_clock::time_point end)
{
    g_answer.store(-1);
    if (syscall(SYS_tgkill, getpid(), tid, SIGUSR2) != 0) return -1;
    while (g_answer.load() < 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return g_answer.load() == 1 ? 1 : 0;
}

} // namespace

std::vector<pid_t> ThreadsWithoutSignalStack()
{
    // The handler stays: an answer that comes late must not end the process.
    struct sigaction action {};
    action.sa_handler = Answer;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, nullptr);
    std::vector<pid_t> without;
    const pid_t self = gettid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const pid_t tid = std::stoi(entry.path().filename().string());
        if (tid == self) continue;
        // A thread just started may not have come to its first line yet: it
        // is asked again for a while.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int answer = Ask(tid, end);
        while (answer == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            answer = Ask(tid, end);
        }
        if (answer == 0) without.push_back(tid);
    }
    return without;
}

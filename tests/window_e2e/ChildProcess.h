#pragma once
// A program of the build folder started with extra environment (the given
// variables come before the inherited ones, so they win), its output
// dropped; its exit status, or -signal when a signal ended it.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

class CChildProcess {
public:
    CChildProcess() = default;
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;
    ~CChildProcess()
    {
        if (m_pid > 0) End(SIGKILL);
    }

    bool Start(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env)
    {
        std::vector<std::string> all = env;
        for (char** e = environ; *e; ++e) all.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : all) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) m_pid = 0;
        return rc == 0;
    }

    // The exit status once it ended by itself; nullopt while it runs.
    std::optional<int> Poll()
    {
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) != m_pid) return std::nullopt;
        m_pid = 0;
        return Decode(status);
    }

    // Waits for the end, calling `meanwhile` every 50 ms; killed after `limit`.
    int Wait(std::chrono::seconds limit, const std::function<void()>& meanwhile = {})
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (auto status = Poll()) return *status;
            if (meanwhile) meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return End(SIGKILL);
    }

    // Whether `done` came true while the program ran.
    bool WaitUntil(std::chrono::seconds limit, const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            if (Poll()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Sends `signal` and waits for the end; 0 when it has ended already.
    int End(int signal)
    {
        if (m_pid <= 0) return 0;
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        return Decode(status);
    }

    pid_t Pid() const { return m_pid; }

private:
    static int Decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

    pid_t m_pid = 0;
};

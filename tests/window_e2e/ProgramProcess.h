#pragma once
// A program of the build folder started by a whole-program test, with extra
// environment and its standard output thrown away; its exit status
// (-signal when a signal ended it). Killed when the test leaves it running.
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

class CProgramProcess {
public:
    CProgramProcess() = default;
    CProgramProcess(const CProgramProcess&) = delete;
    CProgramProcess& operator=(const CProgramProcess&) = delete;
    ~CProgramProcess()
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
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // Waits for its end, calling `meanwhile` every 50 ms; kills it after `limit`.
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

    int End(int signal)
    {
        ::kill(m_pid, signal);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

private:
    pid_t m_pid = 0;
};

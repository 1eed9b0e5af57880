#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "records/Types.h"

// Copies test data files into the operator's backup folder on a thread of its
// own, so that copying a file of hundreds of megabytes never holds up the
// 5 ms tick that asked for it. A copy takes the first `length` bytes of its
// source: the whole records that stood in the file when it was asked for,
// while the channel goes on appending.
class CBackupCopier {
public:
    struct Job {
        std::string source;
        u64 length = 0;
        // The first choice, which may replace an existing file when `replace`
        // is set; when it fails, `fallback` (if any) without replacing.
        std::string target;
        bool replace = false;
        std::string fallback;
        // Names the copy in the log lines: "<who>(Unit=%u,ChlID=%u): Bak is OK!".
        std::string who;
        u32 unitNo = 0;
        u32 chlNo = 0;
    };

    CBackupCopier() = default;
    // Finishes the copies already asked for, then stops the thread.
    ~CBackupCopier();
    CBackupCopier(const CBackupCopier&) = delete;
    CBackupCopier& operator=(const CBackupCopier&) = delete;

    void Queue(Job job);
    // Returns once every copy asked for so far has ended.
    void WaitIdle();

    // Copies the first `length` bytes of `source` to `target` on the calling
    // thread and flushes them to disk. With `replace` the bytes go to a
    // temporary file beside the target that is renamed over it, so a failed
    // copy never spoils an earlier one; without, an existing target makes the
    // copy fail. On failure nothing of the copy is left and `*error` holds
    // the system error.
    static bool CopyFile(const std::string& source, u64 length, const std::string& target, bool replace,
                         int* error);

private:
    void Run();
    static void Execute(const Job& job);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    bool m_bBusy = false;
    bool m_bStop = false;
    std::thread m_thread;
};

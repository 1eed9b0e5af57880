/*
 * Keeps a process-wide count of open files and the budget it is compared with, both atomics shared
 * by all threads. A budget of 0 means unset: the first Budget call then fills in half the soft
 * limit, unless RaiseSoftLimit or SetBudget has already stored a value.
 */
#include "OpenFileBudget.h"

#include <atomic>
#include <sys/resource.h>

namespace {

std::atomic<std::size_t> s_nOpen{0};
// 0 until set or first asked for.
std::atomic<std::size_t> s_nBudget{0};

std::size_t HalfSoftLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 1U << 20;
    const std::size_t half = static_cast<std::size_t>(files.rlim_cur / 2);
    // A soft limit of 1024 gives 512; one below 32 gives the floor of 16.
    return half < 16 ? 16 : half;
}

} // namespace

std::size_t COpenFileBudget::RaiseSoftLimit()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    // Must come after setrlimit, because HalfSoftLimit reads the limit anew.
    s_nBudget = HalfSoftLimit();
    return files.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(files.rlim_cur);
}

void COpenFileBudget::SetBudget(std::size_t files) { s_nBudget = files != 0 ? files : HalfSoftLimit(); }

std::size_t COpenFileBudget::Budget()
{
    std::size_t budget = s_nBudget.load(std::memory_order_relaxed);
    if (budget == 0) {
        budget = HalfSoftLimit();
        s_nBudget.store(budget, std::memory_order_relaxed);
    }
    return budget;
}

bool COpenFileBudget::IsOver() { return s_nOpen.load(std::memory_order_relaxed) > Budget(); }

std::size_t COpenFileBudget::OpenCount() { return s_nOpen.load(std::memory_order_relaxed); }

void COpenFileBudget::Opened() { s_nOpen.fetch_add(1, std::memory_order_relaxed); }

// Each call must match one earlier Opened: at 0 the unsigned count would wrap and IsOver would
// turn true.
void COpenFileBudget::Closed() { s_nOpen.fetch_sub(1, std::memory_order_relaxed); }

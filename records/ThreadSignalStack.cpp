#include "ThreadSignalStack.h"

#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One per thread: maps the stack with a guard page below it, and takes it
// down again when the thread ends.
class CStackOfThread {
public:
    CStackOfThread() = default;
    CStackOfThread(const CStackOfThread&) = delete;
    CStackOfThread& operator=(const CStackOfThread&) = delete;

    ~CStackOfThread()
    {
        if (!m_pMap) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(m_pMap, m_nMapSize);
    }

    bool Install()
    {
        if (m_pMap) return true;
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t size = CThreadSignalStack::kStackSize;
        void* map = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (map == MAP_FAILED) return false;
        // The lowest page stays inaccessible: an overrun faults instead of
        // writing into whatever lies below.
        mprotect(map, page, PROT_NONE);
        stack_t stack{};
        stack.ss_sp = static_cast<char*>(map) + page;
        stack.ss_size = size;
        stack.ss_flags = 0;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(map, size + page);
            return false;
        }
        m_pMap = map;
        m_nMapSize = size + page;
        return true;
    }

    bool Installed() const { return m_pMap != nullptr; }

private:
    void* m_pMap = nullptr;
    size_t m_nMapSize = 0;
};

thread_local CStackOfThread t_stack;

} // namespace

bool CThreadSignalStack::Ensure() { return t_stack.Install(); }

bool CThreadSignalStack::HasStack() { return t_stack.Installed(); }

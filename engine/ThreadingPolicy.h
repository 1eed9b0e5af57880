#pragma once
#include <atomic>
#include <system_error>
#include <thread>

#include "StopEvent.h"
#include "records/LogFile.h"
#include "records/ThreadSignalStack.h"

// The read thread of a line. The thread runs the owner's OnThreadProc until
// the stop event is set (or the port fails). StopMonitor signals the thread
// and waits for it to end, so the port it reads and the engine it feeds are
// never closed or destroyed under it.
template <class TOwner>
class CThreadingPolicy {
public:
    CThreadingPolicy() = default;
    ~CThreadingPolicy() { StopMonitor(); }
    CThreadingPolicy(const CThreadingPolicy&) = delete;
    CThreadingPolicy& operator=(const CThreadingPolicy&) = delete;

    bool StartMonitor()
    {
        CLogFile::Instance().WriteLog(LOG_HIT, "CThreadingPolicy::StartMonitor: Create Thread!");
        if (m_thread.joinable()) StopMonitor();
        m_StopEvent.Reset();
        m_bExited = false;
        try {
            m_thread = std::thread([this] {
                CThreadSignalStack::Ensure();
                static_cast<TOwner*>(this)->OnThreadProc();
                m_bExited = true;
            });
        } catch (const std::system_error&) {
            CLogFile::Instance().WriteLog(LOG_ERROR, "CThreadingPolicy::StartMonitor: CreateThread Fail!");
            return false;
        }
        return true;
    }

    // False when no thread was started. Must not be called by the read
    // thread itself.
    bool StopMonitor()
    {
        if (!m_thread.joinable()) return false;
        CLogFile::Instance().WriteLog(LOG_HIT, "CThreadingPolicy::StopMonitor: Close Thread!");
        m_StopEvent.Set();
        if (m_thread.get_id() == std::this_thread::get_id()) {
            m_thread.detach();
            return true;
        }
        m_thread.join();
        return true;
    }

    bool IsMonitorThread() const { return m_thread.get_id() == std::this_thread::get_id(); }
    // The thread ended (on a stop or on a port failure).
    bool HasMonitorExited() const { return m_bExited.load(); }
    bool IsMonitorRunning() const { return m_thread.joinable() && !m_bExited.load(); }

protected:
    CStopEvent m_StopEvent;

private:
    std::thread m_thread;
    std::atomic<bool> m_bExited{true};
};

#include "SimLine.h"

#include <chrono>

namespace {

// The engine never blocks in this single-threaded run, so the time spent in
// its calls is its CPU time; the monotonic clock is read far more cheaply
// than the thread's CPU clock, which would swamp what it measures.
long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CSimLine::CSimLine(unitsim::CUnitSimulator& sim) : CZorCom("COM1"), m_sim(sim) {}

CSimLine::~CSimLine()
{
    Disconnect();
}

bool CSimLine::Open(const char* name, u32 baud)
{
    SetPortName(name, baud);
    return true;
}

bool CSimLine::WriteDataToCom(u32 length, u8* sent)
{
    m_sim.Feed(m_SendBuf, length);
    m_nBytesOut += long(length);
    m_nRecvLen = 0;
    *sent = 1;
    return true;
}

bool CSimLine::ReadDataFromCom(i32* countdown)
{
    if (m_Pending.empty()) return true;
    for (u8 byte : m_Pending)
        if (m_nRecvLen < kBufferSize) m_RecvBuf[m_nRecvLen++] = byte;
    m_nBytesIn += long(m_Pending.size());
    m_Pending.clear();
    *countdown = kReplyPauseTicks;
    return true;
}

void CSimLine::Run(long ms)
{
    for (long t = 1; t <= ms; ++t) {
        m_sim.Advance(std::chrono::milliseconds(1));
        m_Pending = m_sim.TakeOutput();
        if (m_Pending.empty() && t % 5 != 0) continue;
        long long start = NowNs();
        if (!m_Pending.empty()) OnBytesArrived();
        if (t % 5 == 0) OnTimer();
        m_nEngineNs += NowNs() - start;
    }
}

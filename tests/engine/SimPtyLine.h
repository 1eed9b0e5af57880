#pragma once
// The line engine on the unit simulator's pseudo-terminal, for end-to-end
// tests that feed the ticks by hand.
#include <chrono>
#include <poll.h>
#include <string>

#include "engine/ProtocolPolicy.h"
#include "tools/unitsim/UnitSimulator.h"

// The engine on the simulator's pseudo-terminal. At each request it writes
// it notes what the simulator will have done once it has handled it: the
// simulator answers in the same step in which it takes a frame.
class CPtyLine : public CProtocolPolicy {
public:
    CPtyLine(const std::string& port, const unitsim::CUnitSimulator& sim) : CProtocolPolicy(port), m_Sim(sim) {}

    bool WriteDataToCom(u32 length, u8* sent) override
    {
        const unitsim::SLineStatistics stats = m_Sim.Statistics();
        m_nFramesHandled = stats.frames + 1;
        m_nRepliesBefore = stats.replies;
        return CProtocolPolicy::WriteDataToCom(length, sent);
    }

    // Waits until the simulator has taken the last request; true when it
    // answered it (the reply is then on its way to the line).
    bool Answered() const
    {
        const bool handled =
            m_Sim.WaitUntil([&] { return m_Sim.Statistics().frames >= m_nFramesHandled; }, std::chrono::seconds(10));
        return handled && m_Sim.Statistics().replies > m_nRepliesBefore;
    }

    // One tick; then, while a reply is awaited, the bytes of the line. An
    // unanswered request runs into its time-out at later ticks.
    void TickAndRead()
    {
        OnTimer();
        while (m_bWaitReply && Answered()) {
            pollfd pfd{GetHandle(), POLLIN, 0};
            if (poll(&pfd, 1, 10000) <= 0) break;
            OnBytesArrived();
        }
    }

private:
    const unitsim::CUnitSimulator& m_Sim;
    u64 m_nFramesHandled = 0;
    u64 m_nRepliesBefore = 0;
};

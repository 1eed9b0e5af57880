// One serial line of simulated tester units.
//
// Two ways to drive it:
// - without a pseudo-terminal (fast tests): Feed() the station's bytes,
//   Advance() the simulator's own clock, TakeOutput() the units' bytes;
// - over a pseudo-terminal: Start() opens one, SlavePath() is the device
//   the station opens, a thread serves it on the real monotonic clock.
// All members may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "UnitSimTypes.h"

namespace unitsim {

class CSimUnit;
class CSimRequestReader;
class CSimPseudoTerminal;

class CUnitSimulator {
public:
    CUnitSimulator();
    ~CUnitSimulator();
    CUnitSimulator(const CUnitSimulator&) = delete;
    CUnitSimulator& operator=(const CUnitSimulator&) = delete;

    // Units. Adding a unit at an address already taken replaces it.
    void AddUnit(const SUnitConfig& config);
    bool HasUnit(std::uint8_t address) const;
    void SetBattery(std::uint8_t address, int channel, const SBatteryConfig& battery);
    void SetChannelDisabled(std::uint8_t address, int channel, bool disabled);
    // Scripted channel: each sample request to the unit takes one entry.
    void SetScript(std::uint8_t address, int channel, std::vector<SScriptSample> script);
    void ClearScript(std::uint8_t address, int channel);
    std::size_t ScriptPosition(std::uint8_t address, int channel) const;

    // Model seconds per simulated second of the battery model (1 = real time).
    void SetTimeScale(double scale);
    // Delay between the end of a request and the start of each reply.
    void SetReplyDelay(SimTime delay);
    // Release reply bytes at the pace of 9600 baud, 8 data bits, 2 stop
    // bits (11 bits a byte), with the request's own wire time first.
    void SetWirePacing(bool on);
    // Over a pseudo-terminal: the serving thread wakes a little ahead of
    // each reply that falls due and waits out the rest awake, so that the
    // reply leaves when its last byte is due instead of a wake-up later
    // (about 0.1 ms, which a measurement of the wire would count as idle);
    // costs that much CPU a reply. Set before Start().
    void SetExactRelease(bool on);
    void SetStationTiming(const SStationTiming& timing);

    // Faults.
    void InjectFault(const SFault& fault);
    void ClearFaults();
    void ResetUnit(std::uint8_t address, SimTime silence = SimTime{0}); // at once
    void SetSilent(std::uint8_t address, bool silent);                 // at once
    void HangUp();                                                      // at once

    // What the station did.
    std::vector<SReceivedFrame> ReceivedFrames() const;
    std::vector<SViolation> Violations() const;
    std::string ViolationReport() const; // one line per violation; empty if none
    void ClearRecords();                 // forget frames, violations and statistics
    std::size_t CommandCount(std::uint8_t address, std::uint8_t command) const;
    SChannelState ChannelState(std::uint8_t address, int channel) const;
    std::uint32_t LastSampleFlag(std::uint8_t address) const; // 0..3, or 0xFF before any
    bool HungUp() const;
    SLineStatistics Statistics() const;
    // Bytes both ways that have passed the line by now. With wire pacing a
    // request's and a reply's bytes count as they pass, one by one at the
    // line rate, not all at once when they arrive or are released.
    double WireBytesPassed() const;
    // Long runs may stop keeping every frame (violations are always kept).
    void SetKeepFrames(bool keep);

    // Called (on the simulator's thread, without its lock) for every frame
    // and every violation; set before Start().
    void SetFrameObserver(std::function<void(const SReceivedFrame&)> observer);
    void SetViolationObserver(std::function<void(const SViolation&)> observer);

    // Without a pseudo-terminal.
    void Feed(const std::uint8_t* data, std::size_t length);
    void Feed(const std::vector<std::uint8_t>& bytes) { Feed(bytes.data(), bytes.size()); }
    void Advance(SimTime duration);
    SimTime Now() const;
    std::vector<std::uint8_t> TakeOutput();  // bytes due by Now()
    bool HasPendingOutput() const;           // bytes scheduled for later
    SimTime NextOutputTime() const;          // when the next scheduled bytes are due

    // Over a pseudo-terminal (raw mode). Start() fails when one cannot be made.
    bool Start(std::string* error = nullptr);
    void Stop();
    bool Running() const;
    std::string SlavePath() const;
    // Waits until at least count frames were received (true) or timeout.
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until pred() holds (called without the simulator's lock), re-tested
    // after every change of the simulator and every few milliseconds.
    bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;

private:
    struct SOutChunk {
        SimTime due{0};
        std::vector<std::uint8_t> bytes;
        bool endsReply = false;
    };
    struct SActiveFault {
        SFault fault;
        int skipLeft = 0;
        int countLeft = 0;
    };
    // The request the station is waiting on, for the early-frame test.
    struct SOutstanding {
        bool active = false;
        std::uint8_t address = 0;
        std::uint8_t command = 0;
        SimTime received{0};
        // No later than the station wrote the request; none when nothing tells.
        std::optional<SimTime> earliest;
        SimTime timeout{0};            // countdown of the request
        std::vector<SimTime> chunkDue; // release times of the reply's pieces
    };

    // Members ending in Locked expect m_Lock held.
    void FeedLocked(const std::uint8_t* data, std::size_t length, SimTime now);
    void HandleFrameLocked(const SReceivedFrame& frame);
    void CheckTimingLocked(const SReceivedFrame& frame);
    void AwaitLocked(const SReceivedFrame& frame, bool active);
    std::optional<SimTime> WaitEndLocked(SimTime seen) const;
    void CountFrameLocked(const SReceivedFrame& frame);
    void AnswerLocked(const SReceivedFrame& frame, const CSimUnit& unit,
                      std::vector<std::uint8_t> reply, const std::vector<SFault>& faults);
    void ScheduleLocked(std::vector<std::uint8_t> bytes, SimTime due, bool endsReply);
    void AddViolationLocked(SimTime time, EViolationKind kind, std::string text,
                            std::vector<std::uint8_t> bytes);
    SimTime TimeoutOf(std::uint8_t command) const;
    CSimUnit* FindUnitLocked(std::uint8_t address) const;
    std::vector<SFault> FireFaultsLocked(std::uint8_t address, std::uint8_t command);
    std::vector<std::uint8_t> ReleaseDueLocked(SimTime now);
    SimTime ClockNowLocked() const;
    double ModelNowLocked(SimTime now) const;
    void FlushObservers();
    void Wake();
    void ThreadMain();

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;
    std::map<std::uint8_t, std::unique_ptr<CSimUnit>> m_Units;
    std::unique_ptr<CSimRequestReader> m_pReader;
    std::vector<SActiveFault> m_Faults;
    std::vector<SOutChunk> m_Out;       // sorted by due time
    std::vector<SReceivedFrame> m_Frames;
    std::vector<SViolation> m_Violations;
    std::vector<SReceivedFrame> m_NewFrames;     // for the observers
    std::vector<SViolation> m_NewViolations;
    std::function<void(const SReceivedFrame&)> m_FrameObserver;
    std::function<void(const SViolation&)> m_ViolationObserver;
    SOutstanding m_Outstanding;
    SLineStatistics m_Stats;
    bool m_bKeepFrames = true;
    SStationTiming m_Timing;
    double m_dTimeScale = 1.0;
    SimTime m_ReplyDelay{0};
    bool m_bWirePacing = false;
    bool m_bExactRelease = false;
    static constexpr SimTime kReleaseLead{300};
    SimTime m_LineFreeAt{0};
    SimTime m_InPassedAt{0}; // when the station's bytes received so far have passed the line
    SimTime m_ManualNow{0};
    double m_dModelBase = 0.0;   // model seconds at m_ScaleSince
    SimTime m_ScaleSince{0};
    bool m_bHungUp = false;
    std::uint64_t m_nGeneration = 0; // bumped on every change that waiters may test

    // Pseudo-terminal mode.
    std::unique_ptr<CSimPseudoTerminal> m_pPty;
    std::thread m_Thread;
    bool m_bRunning = false;
    int m_nWakeFd = -1;
    std::chrono::steady_clock::time_point m_Epoch;
    std::vector<std::uint8_t> m_Unwritten; // bytes the pty did not take yet
};

} // namespace unitsim

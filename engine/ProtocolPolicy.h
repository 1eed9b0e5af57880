#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FoundUnitFactory.h"
#include "ILineUnit.h"
#include "ILineUnitFactory.h"
#include "IUnitCommandLink.h"
#include "SerialsPolicy.h"
#include "ThreadingPolicy.h"
#include "UnitRequestFrame.h"
#include "UnitsCtrl.h"
#include "UnitSeg.h"
#include "records/CriticalSection.h"
#include "records/Types.h"

// The request/response engine of one line. At most one request is
// outstanding; the 5 ms tick (OnTimer) counts it down and decides what to
// send next, the read step (OnBytesArrived) feeds replies to the state
// machine (OnResponse). Both, and StartQuery, run wholly under the engine
// lock, so a test can drive the engine from one thread with hand-fed ticks
// and a fake transport (override the IComm operations).
class CProtocolPolicy : public CSerialsPolicy,
                        public CThreadingPolicy<CProtocolPolicy>,
                        public CUnitsCtrl<CUnitSeg>,
                        public IUnitCommandLink {
public:
    // m_nReqCmd when nothing is outstanding.
    static constexpr u8 kStateIdle = 0xF0;
    static constexpr int kChannels = 8;

    explicit CProtocolPolicy(const std::string& portName);
    ~CProtocolPolicy() override;

    // Body of the read thread (the COM variant: poll on the port and the
    // stop event).
    virtual void OnThreadProc();
    // 1 for a COM line, 2 for an FTDI line.
    virtual int GetDeviceType() const { return 1; }

    // Begins the unit search of the line: forgets the units and probes
    // address 0.
    void StartQuery();
    // The read step: appends the pending bytes and runs the state machine.
    void OnBytesArrived();
    // The tick.
    void OnTimer();
    // Periods the timer may sleep after the last tick: more than one only
    // while the line is idle (nothing outstanding, running or asked for).
    int GetTickPeriods() const { return m_nTickPeriods; }
    // Ticks in a second of the line.
    static constexpr int kTicksPerSecond = 200;
    // Ticks an idle line sleeps, a second: it wakes at once for the window's
    // walks.
    static constexpr int kIdleTickPeriods = kTicksPerSecond;
    // One step of the state machine: arrived true after bytes were appended,
    // false on a time-out.
    void OnResponse(bool arrived);
    void OnSampleResponse(bool arrived);
    // Scans the units from `start` for the next request to send.
    void SampleUnitIfNecessary(int start);
    // Sends the detail-version or sample request of the first unit from
    // `start` on that needs one; false when none does.
    bool AskNextUnit(int start);
    // The step walk of a sample cycle over the current unit's channels.
    void NextChannelStep(int chl);
    // The control walk over all units and channels.
    void ControlWalk(int unitIndex, int chl);
    // The units' periodic work due at this tick.
    void TickUnits();
    void SaveRunningUnits();

    // Frame builders: each records the request and writes the frame; the
    // result of the write.
    bool SendQueryUnit(int address);
    bool SendGetDetailVersion(int unitIndex);
    bool SendSample(int unitIndex, u32 firmwareVersion, bool previousFailed);
    bool SendCCDischarge(int unitIndex, int chl, u16 code);
    bool SendCCCharge(int unitIndex, int chl, u16 code);
    bool SendCVCharge(int unitIndex, int chl, u16 code);
    bool SendCPDischarge(int unitIndex, int chl, u16 code);
    bool SendCPCharge(int unitIndex, int chl, u16 code);
    bool SendCRDischarge(int unitIndex, int chl, u16 code);
    bool SendCRCharge(int unitIndex, int chl, u16 code);
    bool SendCCCVCharge(int unitIndex, int chl, u16 currentCode, u16 voltageCode);
    bool SendStop(int unitIndex, int chl) override;
    // The command of a step type (a cycle step sends nothing and counts as
    // sent).
    bool SendStepCommand(int unitIndex, int chl, u8 stepType, u16 code1, u16 code2) override;
    // Stops every channel of every unit; no unit answers, so nothing stays
    // outstanding. Takes the engine lock.
    bool BroadcastStopAll();
    // The broadcast stop of an orderly close, after the tick and the read
    // thread were stopped. The line is half-duplex: the stop goes out once
    // the reply of the request still outstanding is in whole or its time-out
    // has run out (bytes that come meanwhile are read, not acted on), so it
    // cannot collide with that reply and be lost. Takes the engine lock.
    bool StopAllForClose();

    HALVIK::CCriticalSection& GetEngineLock() { return m_EngineLock; }
    // The factory of the units the search finds (null: plain found units).
    // Set it before the search; not owned.
    void SetUnitFactory(ILineUnitFactory* factory);
    // The line's time that the units' channels read.
    const u64* GetTimeBase() const { return &m_tNow; }

    // The request record.
    u8 m_bWaitReply = 0;
    i32 m_nReqUnit = 0;
    i32 m_nReqChl = 0;
    u8 m_nReqCmd = 0;
    i32 m_nCountdown = 300;
    i32 m_nCmdTimeout = 300;
    i32 m_nQueryTimeout = 60;

    // Called when a search ends, with the port name and the units found.
    std::function<void(const std::string& portName, int unitCount)> m_pfnUnitsFound;
    // Called after a search that found units: names, configuration, data-file
    // check and status restore of the units from index `firstUnit` on.
    std::function<void(CProtocolPolicy& engine, int firstUnit)> m_pfnRestoreUnits;
    // After a search: true when the line's files say that the unit at
    // `address`, which did not answer, runs a test. Such a unit is asked again
    // at every search pass until it answers; it is then restored like the
    // units the search found.
    std::function<bool(CProtocolPolicy& engine, u8 address)> m_pfnIsUnitRunning;

    // Ticks from one search pass for the running units that did not answer to
    // the next.
    static constexpr i32 kSearchPassTicks = 1000;
    // Running units that did not answer the search are still asked for.
    bool IsAwaitingUnits() const { return !m_vAwaited.empty(); }

protected:
    // Records the request and writes the frame. A request that cannot be
    // written stays outstanding and runs into its time-out, like one the
    // unit did not answer.
    bool WriteRequest(const CUnitRequestFrame& frame, int reqUnit, int reqChl, i32 timeout);
    bool SendChannelFrame(int unitIndex, int chl, const CUnitRequestFrame& frame);
    void OnQueryResponse(bool arrived);
    void OnDetailVersionResponse(bool arrived);
    void OnCommandResponse(bool arrived);
    void QueryComplete();
    // The running units the search missed: asked for again, the operator told.
    void FindAwaitedUnits();
    // A search pass asks the next running unit that has not answered; true
    // when it sent the query.
    bool AskAwaitedUnit();
    // A running unit answered a search pass: it joins the list and is restored.
    void AwaitedUnitFound();
    // Asks the first unit from `start` on that still needs its detail
    // version; true when one was asked.
    bool AskNextDetailVersion(int start);

    HALVIK::CCriticalSection m_EngineLock;

private:
    // The outstanding request's reply has come in whole (or, for a query,
    // as far as it can be judged).
    bool ReplyInWhole() const;
    // Waits, reading the line without acting on what comes, until no request
    // is outstanding any more: its reply is in whole or its time-out ran out.
    void WaitForQuietLine();

    // Bytes of the outstanding reply still to come, where its length is
    // known (0: none, or not known).
    u32 BytesAwaited() const;
    // The read thread's: what the last read step left awaited.
    u32 m_nBytesAwaited = 0;
    // Requests written so far, and when the last one was.
    u64 m_nRequestsWritten = 0;
    std::chrono::steady_clock::time_point m_tRequestWritten;
    // One byte at 9600 baud with start, eight data and two stop bits.
    static constexpr long kByteNanoseconds = 11L * 1'000'000'000L / 9600L;

    // After a reply in whole: the next sample request, when sampling is what
    // the next tick would do.
    void SampleAfterReply();
    // A search pass would ask a running unit that has not answered.
    bool AwaitedUnitDue() const;

    // The outstanding query got a reply that cannot be its unit's: the rest
    // of it is ignored and the probe ends at its time-out.
    u8 m_bReplyRejected = 0;
    // Addresses of running units that did not answer the search, the next
    // one a pass asks (past the end: between passes), and the ticks until the
    // next pass.
    std::vector<u8> m_vAwaited;
    size_t m_nAwaitedNext = 0;
    i32 m_nSearchPassCountdown = kSearchPassTicks;
    // The outstanding query belongs to a search pass.
    u8 m_bSearchPass = 0;
    // Countdowns kept while a control walk has a command outstanding.
    i32 m_nWalkSampleCountdown = 1;
    i32 m_nWalkSaveCountdown = kSaveTicks;
    // Whether nothing of the line needs the next period's tick.
    bool IsIdle() const;
    // The work of one tick, under the engine lock.
    void Tick();
    int m_nTickPeriods = 1;
    // Whether a reply, time-out or walk reached a unit since the last tick,
    // and the next unit whose turn for its second's work comes.
    bool m_bUnitsReached = true;
    size_t m_nUnitTurn = 0;
    CFoundUnitFactory m_FoundUnitFactory;
    ILineUnitFactory* m_pUnitFactory = &m_FoundUnitFactory;
};

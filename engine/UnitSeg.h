#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "ILineUnit.h"
#include "records/CriticalSection.h"
#include "records/Types.h"

// The units of one line and the counters of their polling.
class CUnitSeg {
public:
    static constexpr i32 kSaveTicks = 100;
    static constexpr i32 kDefaultMaxAddress = 20;

    CUnitSeg() = default;
    virtual ~CUnitSeg();
    CUnitSeg(const CUnitSeg&) = delete;
    CUnitSeg& operator=(const CUnitSeg&) = delete;

    // Deletes every unit (last first) and resets the counters. The caller
    // holds m_UnitListLock (and the engine lock, or the engine is stopped).
    // Refused (false, the units kept) while a walk holds the list.
    bool Clear();
    // A walk of the window over the units (CUnitListWalk) holds the list.
    bool IsListWalked() const { return m_nListWalks.load() > 0; }
    // The unit search has ended and the line samples its units.
    bool IsSampling() const { return m_bSampling.load() != 0; }
    // A walk of the window begins: the line's time is brought up to date,
    // since an idle line ticks seldom. It ends: the tick comes at once, to
    // act on what the walk asked of the channels.
    void OnWalkBegins();
    virtual void OnWalkEnded() {}
    // The lock of m_Units, for readers outside the engine.
    HALVIK::CCriticalSection& GetUnitListLock() { return m_UnitListLock; }

    // Units found on the line, in the order of their addresses; owned.
    std::vector<std::unique_ptr<ILineUnit>> m_Units;
    // Where the next sampling scan and the step walk of a sample cycle go on.
    i32 m_nCurUnit = 0;
    i32 m_nSampleCountdown = 1;
    i32 m_nSaveCountdown = kSaveTicks;
    // The outstanding channel command was sent by the control walk.
    u8 m_bWalkCommand = 0;
    // The search limit: the highest address probed. The user interface may
    // change it while the line runs.
    std::atomic<i32> m_nMaxAddress{kDefaultMaxAddress};
    // Set when the unit search has ended; read by the window's thread too.
    std::atomic<u8> m_bSampling{0};
    u8 m_bControl = 0;
    // The line's time in seconds since 1970, set at every tick; the units'
    // channels read it through a pointer, also from the window's thread: it
    // is written and read through std::atomic_ref.
    alignas(std::atomic_ref<u64>::required_alignment) u64 m_tNow = 0;
    // The line's folder.
    std::string m_strDevicePath;
    // Guards m_Units against the user interface's walks.
    HALVIK::CCriticalSection m_UnitListLock;
    // Walks in progress; changed only under m_UnitListLock.
    std::atomic<i32> m_nListWalks{0};
};

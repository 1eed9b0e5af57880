#pragma once
#include "UnitSeg.h"

// Holds a line's unit list for a walk of the window over its units: the
// unit-list lock, and the mark that refuses the deletion of the units
// (a requery) until the walk ends, also from an event the walk lets the
// window handle on the same thread.
class CUnitListWalk {
public:
    explicit CUnitListWalk(CUnitSeg& list) : m_List(list)
    {
        m_List.m_UnitListLock.Lock();
        ++m_List.m_nListWalks;
        m_List.OnWalkBegins();
    }
    ~CUnitListWalk()
    {
        --m_List.m_nListWalks;
        m_List.m_UnitListLock.Unlock();
        m_List.OnWalkEnded();
    }
    CUnitListWalk(const CUnitListWalk&) = delete;
    CUnitListWalk& operator=(const CUnitListWalk&) = delete;

private:
    CUnitSeg& m_List;
};

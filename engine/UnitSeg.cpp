#include "UnitSeg.h"

CUnitSeg::~CUnitSeg()
{
    Clear();
}

void CUnitSeg::Clear()
{
    while (!m_Units.empty()) m_Units.pop_back();
    m_nSaveCountdown = kSaveTicks;
    m_nSampleCountdown = 1;
    m_nCurUnit = 0;
    m_bSampling = 0;
    m_bControl = 0;
}

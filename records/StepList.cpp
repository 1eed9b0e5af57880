/*
 * Deep-copies, appends and frees steps; assignment and Free both empty the list through Clear.
 */
#include "StepList.h"

CStepList& CStepList::operator=(const CStepList& other)
{
    // Without this test, Clear would destroy the source before the copy.
    if (this == &other) return *this;
    Clear();
    m_Steps.reserve(other.m_Steps.size());
    for (const auto& step : other.m_Steps) Add(*step);
    return *this;
}

void CStepList::Clear()
{
    // Last to first, as the steps were added.
    while (!m_Steps.empty()) m_Steps.pop_back();
}

void CStepList::Free()
{
    Clear();
    // Popping leaves the capacity; the swap releases it.
    std::vector<std::unique_ptr<st_Step>>().swap(m_Steps);
}

st_Step& CStepList::Add(const st_Step& step)
{
    m_Steps.push_back(std::make_unique<st_Step>(step));
    return *m_Steps.back();
}

/*
 * Counts samples and marks a command due at every m_nCommandEvery-th one; the next ChannelNextStep
 * call for the matching channel sends it and clears the mark.
 */
#include "BenchUnit.h"

#include "engine/IUnitCommandLink.h"

long CBenchUnit::s_nSamples = 0;

CBenchUnit::CBenchUnit(int line, const st_UnitQueryInfo& info, int commandEvery)
    : CFoundUnit(line, info), m_nCommandEvery(commandEvery)
{
}

void CBenchUnit::UpdateSample(const st_UnitSample& sample)
{
    CFoundUnit::UpdateSample(sample);
    ++s_nSamples;
    m_bCommandDue = m_nCommandEvery > 0 && ++m_nSampleCount % m_nCommandEvery == 0;
}

bool CBenchUnit::ChannelNextStep(IUnitCommandLink& link, int unitIndex, int chl)
{
    // Testing the mark first keeps a zero m_nCommandEvery from the division. With 10, sample 30
    // picks channel 3.
    if (!m_bCommandDue || chl != m_nSampleCount / m_nCommandEvery % 8) return false;
    m_bCommandDue = false;
    // A constant-current charge of 100 codes.
    return link.SendStepCommand(unitIndex, chl, 1, 100, 0);
}

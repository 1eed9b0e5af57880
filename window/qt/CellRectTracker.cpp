#include "CellRectTracker.h"

#include "WatchUnitView.h"

CCellRectTracker::CCellRectTracker(CWatchUnitView* view)
    : m_pView(view)
{
    m_nStyle = dottedLine;
    // A click that does not move must stay an empty band (it selects
    // nothing), so the band has no minimum size.
    m_sizeMin = QSize(0, 0);
}

void CCellRectTracker::AdjustRect(int, SGridRect&) {}

void CCellRectTracker::OnChangedRect(const SGridRect&)
{
    if (m_pView) m_pView->OnBandChanged(m_rect);
}

void CCellRectTracker::OnTrackEnd(bool)
{
    if (m_pView) m_pView->OnTrackEnd();
}

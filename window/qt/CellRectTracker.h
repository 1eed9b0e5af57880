#pragma once
#include "RectTracker.h"

class CWatchUnitView;

// The grid's rubber band: every change of the band reselects the cells it
// touches; a press without movement is an empty band.
class CCellRectTracker : public CRectTracker {
    Q_OBJECT
public:
    explicit CCellRectTracker(CWatchUnitView* view = nullptr);
    void SetView(CWatchUnitView* view) { m_pView = view; }

protected:
    void AdjustRect(int handle, SGridRect& rect) override;
    void OnChangedRect(const SGridRect& previous) override;
    void OnTrackEnd(bool changed) override;

private:
    CWatchUnitView* m_pView;
};

#pragma once
#include <QObject>

#include "engine/IUnitWalkEvents.h"

// What the window does between the units of a long walk over a line's units
// (a start of many channels): it handles the events that are waiting
// (timers, repaints, the station's news, a close request), so the grid
// keeps refreshing and the close can be asked for. The operator's input
// (mouse, keys, menus) is dropped meanwhile: a click must not act on the
// line the walk holds. A dialog that opens meanwhile (an alert) gets its
// input as usual.
class CWalkEventPump : public QObject, public IUnitWalkEvents {
public:
    explicit CWalkEventPump(QObject* parent = nullptr);

    void DispatchPendingEvent() override;
    // True while the events of a walk are being handled: the walk holds a
    // line's units, so nothing may close the lines now.
    bool IsDispatching() const { return m_nDepth > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_nDepth = 0;
};

/*
 * Runs the waiting events of the application while filtering out the operator's input.
 * DispatchPendingEvent installs this object as an application-wide filter around processEvents,
 * and eventFilter swallows the input events that IsOperatorInput names. The depth counter ties the
 * two together.
 */
#include "WalkEventPump.h"

#include <QApplication>
#include <QEvent>

namespace {

bool IsOperatorInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // A key can also trigger an action as a shortcut, so these two are listed beside the plain key
    // events.
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

CWalkEventPump::CWalkEventPump(QObject* parent) : QObject(parent) {}

// A handler run from processEvents may call this again. The depth then goes from 1 to 2 and back,
// and the filter stays installed until the outermost call returns.
void CWalkEventPump::DispatchPendingEvent()
{
    // The filter is on only while the walk's events are handled.
    if (m_nDepth++ == 0) QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (--m_nDepth == 0) QCoreApplication::instance()->removeEventFilter(this);
}

bool CWalkEventPump::eventFilter(QObject* watched, QEvent* event)
{
    // A modal dialog opened meanwhile takes its input (Qt keeps it from the
    // windows behind it).
    if (m_nDepth > 0 && IsOperatorInput(event->type()) && !QApplication::activeModalWidget() &&
        !QApplication::activePopupWidget())
        return true;
    // Timers, paints and other events pass through unchanged.
    return QObject::eventFilter(watched, event);
}

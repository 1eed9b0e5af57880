/*
 * Lets the user move or resize a rectangle on a widget with the mouse, and paints its border,
 * handles and drag frame. Track or TrackRubberBand starts a drag through TrackHandle, which
 * installs an event filter on the application and returns at once. The filter then feeds mouse
 * moves to MoveTo, which shifts edges of m_rect and applies the minimum size through AdjustRect.
 * Release, Escape, a right click or Cancel leads to Finish, which keeps or restores the rectangle
 * and reports through OnTrackEnd. A non-null m_pWidget marks a drag in progress.
 */
#include "RectTracker.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

namespace {

// Which edges a handle moves: 0 none, else left/right or top/bottom.
enum Edge { None, Left, Right, Top, Bottom };

// Entries 0 to 3 are the corners clockwise from top left, 4 to 7 the sides clockwise from the top.
// Entry 8, the middle, moves left and top; MoveTo then rebuilds the other two edges from the saved
// size.
void HandleEdges(int handle, Edge& x, Edge& y)
{
    static const Edge xs[] = {Left, Right, Right, Left, None, Right, None, Left, Left};
    static const Edge ys[] = {Top, Top, Bottom, Bottom, Top, None, Bottom, None, Top};
    x = handle >= 0 && handle <= 8 ? xs[handle] : None;
    y = handle >= 0 && handle <= 8 ? ys[handle] : None;
}

// Gives null for None, so callers test the edge before they dereference the result.
int* EdgeOf(SGridRect& r, Edge e)
{
    switch (e) {
    case Left: return &r.left;
    case Right: return &r.right;
    case Top: return &r.top;
    case Bottom: return &r.bottom;
    case None: break;
    }
    return nullptr;
}

QRect ToQt(const SGridRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

SGridRect Inflated(const SGridRect& r, int by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

} // namespace

CRectTracker::CRectTracker() { m_sizeMin = QSize(2 * m_nHandleSize, 2 * m_nHandleSize); }

CRectTracker::~CRectTracker()
{
    // Only a drag still running has the filter installed.
    if (m_pWidget) qApp->removeEventFilter(this);
}

unsigned CRectTracker::GetHandleMask() const
{
    // Bit numbers are handle numbers: 0x0F is the corners, 0x50 top and bottom, 0xA0 right and
    // left. A side's middle handle needs room for three handles and 5 pixels more: with handles of
    // 5, a width of 20 shows top and bottom, 19 does not.
    unsigned mask = 0x0F;
    const int size = m_nHandleSize * 3;
    if (std::abs(m_rect.Width()) - size >= 5) mask |= 0x50;
    if (std::abs(m_rect.Height()) - size >= 5) mask |= 0xA0;
    return mask;
}

int CRectTracker::GetHandleSize(const SGridRect* rect) const
{
    const SGridRect r = rect ? *rect : m_rect;
    int size = m_nHandleSize;
    if (!(m_nStyle & resizeOutside)) {
        const int smaller = std::min(std::abs(r.Width()), std::abs(r.Height()));
        // Inside handles shrink so that two fit along the shorter side: with handles of 5 and a
        // side of 8, the size becomes 4.
        if (size * 2 > smaller) size = smaller / 2;
    }
    return size;
}

// The outer bounds of all that is drawn. With outside handles of 5 and a line, it grows by 4 + 1 =
// 5 on each side.
SGridRect CRectTracker::GetTrueRect() const
{
    SGridRect r = m_rect.Normalized();
    int grow = (m_nStyle & (resizeOutside | hatchedBorder)) ? GetHandleSize() - 1 : 0;
    if (m_nStyle & (solidLine | dottedLine)) ++grow;
    return Inflated(r, grow);
}

// Takes handles 0 to 7, the range of the swap tables. Outside handles use the same growth as
// GetTrueRect; the two must agree, because HitTest rejects points beyond that rectangle before it
// looks at handles.
SGridRect CRectTracker::GetHandleRect(int handle) const
{
    SGridRect r = m_rect.Normalized();
    if (m_nStyle & (solidLine | dottedLine)) r = Inflated(r, 1);
    const int size = GetHandleSize();
    if (m_nStyle & resizeOutside) r = Inflated(r, size - 1);

    // An inverted rectangle puts each handle where its mirror would be.
    if (m_rect.right < m_rect.left) {
        static const int swapX[] = {1, 0, 3, 2, 4, 7, 6, 5};
        handle = swapX[handle];
    }
    if (m_rect.bottom < m_rect.top) {
        static const int swapY[] = {3, 2, 1, 0, 6, 5, 4, 7};
        handle = swapY[handle];
    }
    int x = r.left;
    int y = r.top;
    const int midX = r.left + (r.Width() - size) / 2;
    const int midY = r.top + (r.Height() - size) / 2;
    const int farX = r.right - size;
    const int farY = r.bottom - size;
    switch (handle) {
    case hitTopLeft: break;
    case hitTopRight: x = farX; break;
    case hitBottomRight: x = farX; y = farY; break;
    case hitBottomLeft: y = farY; break;
    case hitTop: x = midX; break;
    case hitRight: x = farX; y = midY; break;
    case hitBottom: x = midX; y = farY; break;
    case hitLeft: y = midY; break;
    default: break;
    }
    return {x, y, x + size, y + size};
}

int CRectTracker::HitTest(QPoint point) const
{
    const SGridPoint p{point.x(), point.y()};
    if (!GetTrueRect().Contains(p)) return hitNothing;
    if (m_nStyle & (resizeInside | resizeOutside)) {
        const unsigned mask = GetHandleMask();
        // Handles come before the middle, and where two overlap the lower number wins, so corners
        // beat sides.
        for (int i = 0; i < 8; ++i)
            if ((mask & (1u << i)) && GetHandleRect(i).Contains(p)) return i;
    }
    // The hatched border counts as middle, so it can be grabbed to move the rectangle.
    if (m_nStyle & hatchedBorder) return hitMiddle;
    return Inflated(m_rect.Normalized(), 1).Contains(p) ? hitMiddle : hitNothing;
}

void CRectTracker::Draw(QPainter& painter) const
{
    painter.save();
    const SGridRect r = m_rect.Normalized();
    if (m_nStyle & (solidLine | dottedLine)) {
        QPen pen(Qt::black, 0, (m_nStyle & dottedLine) ? Qt::DotLine : Qt::SolidLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const SGridRect line = Inflated(r, 1);
        // An outline drawn by Qt covers one pixel more than the given width and height, hence the
        // -1.
        painter.drawRect(line.left, line.top, line.Width() - 1, line.Height() - 1);
    }
    if (m_nStyle & hatchInside) painter.fillRect(QRect(r.left + 1, r.top + 1, r.Width() - 1, r.Height() - 1), QBrush(Qt::black, Qt::BDiagPattern));
    if (m_nStyle & hatchedBorder) {
        const SGridRect t = GetTrueRect();
        const QBrush hatch(Qt::black, Qt::BDiagPattern);
        // Top and bottom strips take the full width and the side strips only the height between
        // them, so no corner is hatched twice.
        painter.fillRect(QRect(t.left, t.top, t.Width(), r.top - t.top), hatch);
        painter.fillRect(QRect(t.left, r.bottom, t.Width(), t.bottom - r.bottom), hatch);
        painter.fillRect(QRect(t.left, r.top, r.left - t.left, r.Height()), hatch);
        painter.fillRect(QRect(r.right, r.top, t.right - r.right, r.Height()), hatch);
    }
    if (m_nStyle & (resizeInside | resizeOutside)) {
        const unsigned mask = GetHandleMask();
        for (int i = 0; i < 8; ++i)
            if (mask & (1u << i)) painter.fillRect(ToQt(GetHandleRect(i)), Qt::black);
    }
    painter.restore();
}

void CRectTracker::DrawDragFrame(QPainter& painter) const
{
    // A press without movement shows no frame.
    if (!IsTracking() || !m_bMoved) return;
    const SGridRect r = m_rect.Normalized();
    if (r.Width() < 1 && r.Height() < 1) return;
    painter.save();
    const QRect frame(r.left, r.top, std::max(r.Width() - 1, 0), std::max(r.Height() - 1, 0));
    // Black dots over white: the frame shows on any background.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 0, Qt::SolidLine));
    painter.drawRect(frame);
    painter.setPen(QPen(Qt::black, 0, Qt::DotLine));
    painter.drawRect(frame);
    painter.restore();
}

// Pushes the dragged edge out to the minimum size while the opposite edge stays put. With minimum
// 10, left 100 and right dragged to 96, right becomes 90 if inverting is allowed, else 110.
void CRectTracker::AdjustRect(int handle, SGridRect& rect)
{
    if (handle == hitMiddle) return;
    Edge ex;
    Edge ey;
    HandleEdges(handle, ex, ey);
    if (ex != None) {
        const int width = rect.Width();
        const int measured = m_bAllowInvert ? std::abs(width) : width;
        if (measured < m_sizeMin.width()) {
            const int sign = m_bAllowInvert && width < 0 ? -1 : 1;
            if (ex == Right)
                rect.right = rect.left + sign * m_sizeMin.width();
            else
                rect.left = rect.right - sign * m_sizeMin.width();
        }
    }
    if (ey != None) {
        const int height = rect.Height();
        const int measured = m_bAllowInvert ? std::abs(height) : height;
        if (measured < m_sizeMin.height()) {
            const int sign = m_bAllowInvert && height < 0 ? -1 : 1;
            if (ey == Bottom)
                rect.bottom = rect.top + sign * m_sizeMin.height();
            else
                rect.top = rect.bottom - sign * m_sizeMin.height();
        }
    }
}

// Called by MoveTo with the rectangle before the step; m_rect already holds the new one. The
// release calls it even when nothing changed.
void CRectTracker::OnChangedRect(const SGridRect&) {}

void CRectTracker::OnTrackEnd(bool) {}

// True means that a drag has begun, not that it is over; the outcome comes later through
// OnTrackEnd.
bool CRectTracker::Track(QWidget* widget, QPoint point, bool allowInvert)
{
    const int hit = HitTest(point);
    if (hit < 0) return false;
    m_bAllowInvert = allowInvert;
    return TrackHandle(hit, widget, point);
}

bool CRectTracker::TrackRubberBand(QWidget* widget, QPoint point, bool allowInvert)
{
    m_bAllowInvert = allowInvert;
    // Starts empty at the press point. TrackHandle saves this empty rectangle, so a cancelled band
    // returns to it.
    m_rect = {point.x(), point.y(), point.x(), point.y()};
    return TrackHandle(hitBottomRight, widget, point);
}

bool CRectTracker::TrackHandle(int handle, QWidget* widget, QPoint point)
{
    // Refuses a second drag, and one while some widget holds an explicit mouse grab.
    if (!widget || IsTracking() || QWidget::mouseGrabber()) return false;
    m_pWidget = widget;
    m_nHandle = handle;
    m_rectSave = m_rect;
    m_bMoved = false;
    Edge ex;
    Edge ey;
    HandleEdges(handle, ex, ey);
    // Keeps the grabbed edge from jumping to the pointer: pressed at 103 on an edge at 100, a move
    // to 120 puts the edge at 117.
    m_xDiff = ex != None ? point.x() - *EdgeOf(m_rect, ex) : 0;
    m_yDiff = ey != None ? point.y() - *EdgeOf(m_rect, ey) : 0;
    m_nWidth = m_rect.Width();
    m_nHeight = m_rect.Height();
    // The press grabs the mouse for the widget until the release; keys reach
    // the focus widget: watch the application's events.
    qApp->installEventFilter(this);
    widget->update();
    return true;
}

void CRectTracker::MoveTo(QPoint point, bool final)
{
    const SGridRect previous = m_rect;
    Edge ex;
    Edge ey;
    HandleEdges(m_nHandle, ex, ey);
    if (ex != None) *EdgeOf(m_rect, ex) = point.x() - m_xDiff;
    if (ey != None) *EdgeOf(m_rect, ey) = point.y() - m_yDiff;
    if (m_nHandle == hitMiddle) {
        m_rect.right = m_rect.left + m_nWidth;
        m_rect.bottom = m_rect.top + m_nHeight;
    }
    AdjustRect(m_nHandle, m_rect);
    // Compared after AdjustRect, so a move that the minimum size swallows entirely is not
    // reported.
    const bool changed = !(previous == m_rect);
    if (changed || final) {
        OnChangedRect(previous);
        // The release does not count as movement; without an earlier change, Finish restores the
        // rectangle.
        if (!final) m_bMoved = true;
    }
    // Null here if OnChangedRect ended the drag through Cancel.
    if (m_pWidget) m_pWidget->update();
}

void CRectTracker::Finish(bool cancelled)
{
    QWidget* widget = m_pWidget;
    if (!widget) return;
    qApp->removeEventFilter(this);
    // Cleared before OnTrackEnd, so a repeated call returns early and the end is reported once per
    // drag.
    m_pWidget = nullptr;
    // Cancelled, or nothing dragged: the rectangle stays as it was.
    if (cancelled || !m_bMoved) m_rect = m_rectSave;
    // Taken after the restore: false for a cancelled drag and for one brought back to its start.
    const bool changed = !(m_rect == m_rectSave);
    m_bMoved = false;
    widget->update();
    OnTrackEnd(changed);
}

void CRectTracker::Cancel() { Finish(true); }

bool CRectTracker::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_pWidget) return QObject::eventFilter(watched, event);
    // Keys are swallowed whichever object they are meant for, so nothing else reacts to them
    // during a drag.
    if (event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) Finish(true);
        return true;
    }
    if (event->type() == QEvent::KeyRelease) return true;
    if (watched != m_pWidget) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        MoveTo(static_cast<QMouseEvent*>(event)->position().toPoint(), false);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Releasing another button is consumed but does not end the drag.
        if (mouse->button() != Qt::LeftButton) return true;
        MoveTo(mouse->position().toPoint(), true);
        Finish(false);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // The right button cancels; other presses are swallowed so that the widget does not act on
        // them mid-drag.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            Finish(true);
            return true;
        }
        return true;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

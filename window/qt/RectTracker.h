#pragma once
#include <QObject>
#include <QPoint>
#include <QSize>

#include "window/GridRect.h"

class QPainter;
class QWidget;

// A rectangle with optional border, hatching and resize handles that the
// operator moves, resizes or stretches as a rubber band with the mouse.
// Tracking does not block: it starts on a press and follows the widget's
// mouse and key events (watched through an event filter) until the left
// button is released (accepted), or Escape or the right button cancels it.
// The widget paints the drag frame by calling DrawDragFrame while tracking.
class CRectTracker : public QObject {
    Q_OBJECT
public:
    enum : unsigned {
        solidLine = 1,
        dottedLine = 2,
        hatchedBorder = 4,
        resizeInside = 8,
        resizeOutside = 16,
        hatchInside = 32,
    };
    enum : int {
        hitNothing = -1,
        hitTopLeft = 0,
        hitTopRight = 1,
        hitBottomRight = 2,
        hitBottomLeft = 3,
        hitTop = 4,
        hitRight = 5,
        hitBottom = 6,
        hitLeft = 7,
        hitMiddle = 8,
    };

    CRectTracker();
    ~CRectTracker() override;

    unsigned m_nStyle = 0;
    SGridRect m_rect;
    QSize m_sizeMin;
    int m_nHandleSize = 4;
    bool m_bAllowInvert = false;

    void Draw(QPainter& painter) const;
    // The frame the operator drags, while tracking.
    void DrawDragFrame(QPainter& painter) const;
    int HitTest(QPoint point) const;

    // Starts tracking the handle under the point; false (and no tracking)
    // when the point is on no handle or another widget holds the mouse.
    bool Track(QWidget* widget, QPoint point, bool allowInvert = false);
    // Starts a rubber band: the empty rectangle at the point, its
    // bottom-right corner following the mouse.
    bool TrackRubberBand(QWidget* widget, QPoint point, bool allowInvert = true);
    // Tracks a given handle of the current rectangle from the point.
    bool TrackHandle(int handle, QWidget* widget, QPoint point);
    bool IsTracking() const { return m_pWidget != nullptr; }
    // Ends a run as Escape does.
    void Cancel();

    virtual unsigned GetHandleMask() const;
    virtual int GetHandleSize(const SGridRect* rect = nullptr) const;
    // The rectangle of handle n (0..7) on the current rectangle.
    SGridRect GetHandleRect(int handle) const;
    // The rectangle hit tests and the hatched border use.
    SGridRect GetTrueRect() const;

protected:
    // Keeps the minimum size while a handle moves.
    virtual void AdjustRect(int handle, SGridRect& rect);
    // The rectangle changed during tracking (`previous` is what it was).
    virtual void OnChangedRect(const SGridRect& previous);
    // A run ended: `changed` when the rectangle differs from the one it
    // started with (a cancelled run restores that one).
    virtual void OnTrackEnd(bool changed);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MoveTo(QPoint point, bool final);
    void Finish(bool cancelled);

    QWidget* m_pWidget = nullptr;
    int m_nHandle = hitNothing;
    SGridRect m_rectSave;
    int m_xDiff = 0;
    int m_yDiff = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bMoved = false;
};

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "window/qt/RectTracker.h"

namespace {

// A move with the left button held, straight to the widget.
void Move(QWidget& widget, QPoint to)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(to), widget.mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&widget, &move);
}

// Notes how each run ended.
class NotingTracker : public CRectTracker {
public:
    int changes = 0;
    int ends = 0;
    bool lastChanged = false;

protected:
    void OnChangedRect(const SGridRect&) override { ++changes; }
    void OnTrackEnd(bool changed) override
    {
        ++ends;
        lastChanged = changed;
    }
};

} // namespace

class RectTrackerTest : public testing::Test {
protected:
    void SetUp() override
    {
        widget.resize(300, 300);
        widget.show();
    }
    void Drag(QPoint from, QPoint to, bool allowInvert)
    {
        ASSERT_TRUE(tracker.TrackRubberBand(&widget, from, allowInvert));
        Move(widget, (from + to) / 2);
        Move(widget, to);
        QTest::mouseRelease(&widget, Qt::LeftButton, {}, to);
    }
    QWidget widget;
    NotingTracker tracker;
};

TEST_F(RectTrackerTest, RubberBandUpAndLeftInvertsOnlyWhenAllowed)
{
    Drag(QPoint(100, 100), QPoint(60, 70), true);
    EXPECT_EQ(tracker.m_rect, (SGridRect{100, 100, 60, 70}));
    EXPECT_TRUE(tracker.lastChanged);
    EXPECT_FALSE(tracker.IsTracking());

    // Without inversion the moving corner stays at the minimum size (twice
    // the handle size) on the positive side.
    Drag(QPoint(100, 100), QPoint(60, 70), false);
    EXPECT_EQ(tracker.m_rect, (SGridRect{100, 100, 108, 108}));
}

TEST_F(RectTrackerTest, EscapeRestoresTheRectangle)
{
    tracker.m_rect = {10, 10, 50, 50};
    tracker.m_nStyle = CRectTracker::resizeInside | CRectTracker::solidLine;
    ASSERT_TRUE(tracker.Track(&widget, QPoint(30, 30))); // the middle: a move
    Move(widget, QPoint(60, 45));
    EXPECT_EQ(tracker.m_rect, (SGridRect{40, 25, 80, 65}));
    QTest::keyClick(&widget, Qt::Key_Escape);
    EXPECT_FALSE(tracker.IsTracking());
    EXPECT_EQ(tracker.m_rect, (SGridRect{10, 10, 50, 50}));
    EXPECT_FALSE(tracker.lastChanged);

    // The right button cancels too.
    ASSERT_TRUE(tracker.Track(&widget, QPoint(30, 30)));
    Move(widget, QPoint(70, 70));
    QTest::mousePress(&widget, Qt::RightButton, {}, QPoint(70, 70));
    EXPECT_EQ(tracker.m_rect, (SGridRect{10, 10, 50, 50}));
    EXPECT_EQ(tracker.ends, 2);
    // Its release changes nothing, and no button stays held for the tests after.
    QTest::mouseRelease(&widget, Qt::RightButton, {}, QPoint(70, 70));
    EXPECT_EQ(tracker.ends, 2);
    EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton);

    // Off the rectangle there is nothing to track.
    EXPECT_FALSE(tracker.Track(&widget, QPoint(200, 200)));
}

TEST_F(RectTrackerTest, HandlesAndHitCodes)
{
    tracker.m_nStyle = CRectTracker::resizeInside;
    tracker.m_rect = {0, 0, 20, 20};
    EXPECT_EQ(tracker.GetHandleMask(), 0xFFu); // 20 - 12 = 8
    tracker.m_rect = {0, 0, 16, 16};
    EXPECT_EQ(tracker.GetHandleMask(), 0x0Fu); // 16 - 12 = 4

    tracker.m_rect = {100, 100, 140, 140};
    struct Case {
        QPoint point;
        int hit;
    };
    const Case cases[] = {
        {{101, 101}, CRectTracker::hitTopLeft},  {{138, 101}, CRectTracker::hitTopRight},
        {{138, 138}, CRectTracker::hitBottomRight}, {{101, 138}, CRectTracker::hitBottomLeft},
        {{120, 101}, CRectTracker::hitTop},       {{138, 120}, CRectTracker::hitRight},
        {{120, 138}, CRectTracker::hitBottom},    {{101, 120}, CRectTracker::hitLeft},
        {{120, 120}, CRectTracker::hitMiddle},    {{160, 120}, CRectTracker::hitNothing},
    };
    for (const Case& c : cases) EXPECT_EQ(tracker.HitTest(c.point), c.hit) << c.point.x() << "," << c.point.y();

    // On a rectangle inverted left-right, the handle at the visual top-left
    // is the top-right one.
    tracker.m_rect = {140, 100, 100, 140};
    EXPECT_EQ(tracker.HitTest(QPoint(101, 101)), CRectTracker::hitTopRight);
}

#pragma once

// Plain rectangles and points of the channel grid, in pixels. A rectangle
// holds its left and top edges and excludes its right and bottom ones.
struct SGridPoint {
    int x = 0;
    int y = 0;
};

struct SGridRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(SGridPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }

    // Left <= right and top <= bottom, as a band dragged up or left needs.
    SGridRect Normalized() const
    {
        SGridRect r = *this;
        if (r.right < r.left) {
            r.left = right;
            r.right = left;
        }
        if (r.bottom < r.top) {
            r.top = bottom;
            r.bottom = top;
        }
        return r;
    }
    SGridRect Translated(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    // True when the common part is not empty (touching edges do not count).
    bool Intersects(const SGridRect& other) const
    {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom && !IsEmpty() &&
               !other.IsEmpty();
    }
    bool operator==(const SGridRect&) const = default;
};

// A cell of the grid: row = unit index in the line's unit list, column =
// channel index.
struct SGridCell {
    int row = 0;
    int col = 0;
    bool operator==(const SGridCell&) const = default;
};

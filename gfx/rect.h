/*
 * Plain value types for points, rectangles and rounded rectangles, with y growing downwards. Edges
 * are stored as given and not sorted, so a rectangle can be inverted, and IsEmpty counts that as
 * empty; Intersect relies on this to show that nothing is shared. Rect holds drawing coordinates
 * and IRect whole pixels, with RoundOut and Round as the two ways from one to the other.
 */
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace gfx {

struct Point {
    float x = 0, y = 0;
    constexpr bool operator==(const Point&) const = default;
};

struct Rect {
    float left = 0, top = 0, right = 0, bottom = 0;

    static constexpr Rect MakeLTRB(float l, float t, float r, float b) { return {l, t, r, b}; }
    static constexpr Rect MakeXYWH(float x, float y, float w, float h) { return {x, y, x + w, y + h}; }
    static constexpr Rect MakeWH(float w, float h) { return {0, 0, w, h}; }

    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    constexpr float CenterX() const { return (left + right) * 0.5f; }
    constexpr float CenterY() const { return (top + bottom) * 0.5f; }
    // The negated form also counts a rectangle with a NaN edge as empty.
    constexpr bool IsEmpty() const { return !(left < right && top < bottom); }
    constexpr bool Contains(float x, float y) const {
        // Right and bottom are left out, so of two rectangles side by side only one holds a point
        // on the shared edge.
        return x >= left && x < right && y >= top && y < bottom;
    }
    constexpr Rect Inset(float dx, float dy) const { return {left + dx, top + dy, right - dx, bottom - dy}; }
    constexpr Rect Offset(float dx, float dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    constexpr bool Intersects(const Rect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    Rect Intersect(const Rect& o) const {
        // Rectangles with a gap between them give an inverted result: 0..10 with 20..30 has left
        // 20 and right 10.
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    Rect Union(const Rect& o) const {
        // Empty inputs still count, so a default Rect pulls in (0, 0). MakeBounds depends on this,
        // as it joins zero-size rectangles.
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right),
                std::max(bottom, o.bottom)};
    }
    // Smallest rectangle holding the points; count must be at least 1.
    static Rect MakeBounds(const Point* points, size_t count) {
        Rect b{points[0].x, points[0].y, points[0].x, points[0].y};
        for (size_t i = 1; i < count; ++i)
            b = b.Union({points[i].x, points[i].y, points[i].x, points[i].y});
        return b;
    }
    constexpr bool operator==(const Rect&) const = default;
};

// The parts of outer around hole (above, below, left and right of it): what drawing outer but for
// hole covers. hole lies inside outer.
inline std::array<Rect, 4> BandsAround(const Rect& outer, const Rect& hole) {
    // The top and bottom bands take the full width and the side bands just the hole's height, so
    // the bands don't overlap. With outer 0,0,10,10 and hole 2,3,6,7 the left band is 0,3,2,7. A
    // hole that touches an edge yields an empty band there.
    return {Rect{outer.left, outer.top, outer.right, hole.top},
            Rect{outer.left, hole.bottom, outer.right, outer.bottom},
            Rect{outer.left, hole.top, hole.left, hole.bottom},
            Rect{hole.right, hole.top, outer.right, hole.bottom}};
}

// Integer device rectangle, half-open.
struct IRect {
    int left = 0, top = 0, right = 0, bottom = 0;

    static constexpr IRect MakeXYWH(int x, int y, int w, int h) { return {x, y, x + w, y + h}; }
    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool IsEmpty() const { return !(left < right && top < bottom); }
    IRect Intersect(const IRect& o) const {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                std::min(bottom, o.bottom)};
    }
    // Smallest integer rectangle holding r.
    static IRect RoundOut(const Rect& r) {
        // floor is needed because a cast goes towards zero: -0.5 has to become -1.
        return {(int)std::floor(r.left), (int)std::floor(r.top), (int)std::ceil(r.right),
                (int)std::ceil(r.bottom)};
    }
    // Pixels whose centres lie inside r (how a non-anti-aliased clip covers pixels).
    static IRect Round(const Rect& r) {
        // A left edge of 1.4 keeps pixel 1, whose centre is at 1.5, while 1.6 starts at pixel 2.
        return {(int)std::floor(r.left + 0.5f), (int)std::floor(r.top + 0.5f),
                (int)std::floor(r.right + 0.5f), (int)std::floor(r.bottom + 0.5f)};
    }
    constexpr bool operator==(const IRect&) const = default;
};

// A rectangle with the same elliptic corner radii on all four corners.
struct RRect {
    Rect rect;
    float radiusX = 0, radiusY = 0;

    static RRect MakeRectXY(const Rect& r, float rx, float ry) {
        // Negative sizes become 0 because std::clamp needs a lower bound that is not above the
        // upper one.
        float w = std::max(r.Width(), 0.0f), h = std::max(r.Height(), 0.0f);
        rx = std::clamp(rx, 0.0f, w * 0.5f);
        ry = std::clamp(ry, 0.0f, h * 0.5f);
        // A corner with one zero radius is square, so both go to 0. Otherwise each is limited by
        // its own side: 100 by 20 with radii 30 and 30 gives 30 and 10.
        if (rx <= 0 || ry <= 0)
            rx = ry = 0;
        return {r, rx, ry};
    }
    static RRect MakeOval(const Rect& r) { return MakeRectXY(r, r.Width() * 0.5f, r.Height() * 0.5f); }
    bool IsRect() const { return radiusX <= 0 || radiusY <= 0; }
};

} // namespace gfx

/*
 * Builds a path as two lists, the verbs and the points they consume, which FlattenPath later walks
 * in step. Lines and curves first go through EnsureContour, so every contour begins with a move,
 * and open_ and lastMove_ carry the state from call to call. The shape helpers are put together
 * from the basic calls and arcs turn into cubics, so a reader of the path has just five verbs to
 * handle.
 */
#include "gfx/path.h"

#include <cmath>

namespace gfx {

namespace {
constexpr double kDegToRad = M_PI / 180.0;
constexpr float kMaxArcSegmentDeg = 90.0f;
} // namespace

Path& Path::MoveTo(float x, float y) {
    verbs_.push_back(Verb::kMove);
    points_.push_back({x, y});
    lastMove_ = {x, y};
    open_ = true;
    return *this;
}

// After Close the next line or curve starts again at the closed contour's first point, and on an
// empty path at (0, 0). FlattenPath needs this, as it appends to the contour that the last move
// created.
void Path::EnsureContour() {
    if (!open_) {
        Point p = points_.empty() ? Point{} : lastMove_;
        MoveTo(p.x, p.y);
    }
}

Path& Path::LineTo(float x, float y) {
    EnsureContour();
    verbs_.push_back(Verb::kLine);
    points_.push_back({x, y});
    return *this;
}

Path& Path::QuadTo(float cx, float cy, float x, float y) {
    EnsureContour();
    verbs_.push_back(Verb::kQuad);
    points_.push_back({cx, cy});
    points_.push_back({x, y});
    return *this;
}

Path& Path::CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    EnsureContour();
    verbs_.push_back(Verb::kCubic);
    points_.push_back({c1x, c1y});
    points_.push_back({c2x, c2y});
    points_.push_back({x, y});
    return *this;
}

// With no open contour nothing is written, so a second Close adds no stray verb. lastMove_ stays
// as it is for the next contour.
Path& Path::Close() {
    if (open_) {
        verbs_.push_back(Verb::kClose);
        open_ = false;
    }
    return *this;
}

Path& Path::ArcTo(const Rect& oval, float startDeg, float sweepDeg, bool forceMoveTo) {
    const double cx = oval.CenterX(), cy = oval.CenterY();
    const double rx = oval.Width() * 0.5, ry = oval.Height() * 0.5;
    auto at = [&](double deg) {
        return Point{(float)(cx + rx * std::cos(deg * kDegToRad)),
                     (float)(cy + ry * std::sin(deg * kDegToRad))};
    };
    sweepDeg = std::clamp(sweepDeg, -360.0f, 360.0f);
    Point start = at(startDeg);
    if (forceMoveTo || !open_)
        MoveTo(start.x, start.y);
    else
        LineTo(start.x, start.y);
    if (sweepDeg == 0)
        return *this;
    // The small bias keeps rounding from adding a piece: 90 degrees gives 1, 100 gives 2 of 50
    // each, 360 gives 4. A negative sweep makes step and k negative, which runs the same formulas
    // the other way round.
    const int segments = std::max(1, (int)std::ceil(std::fabs(sweepDeg) / kMaxArcSegmentDeg - 1e-4));
    const double step = sweepDeg / segments;
    // Cubic handle length for a circular arc of the step angle.
    const double k = 4.0 / 3.0 * std::tan(step * kDegToRad / 4.0);
    double a0 = startDeg;
    for (int i = 0; i < segments; ++i) {
        double a1 = a0 + step;
        double c0 = std::cos(a0 * kDegToRad), s0 = std::sin(a0 * kDegToRad);
        double c1 = std::cos(a1 * kDegToRad), s1 = std::sin(a1 * kDegToRad);
        // Both handles lie along the tangents at the ends, k radii long (about 0.552 for 90
        // degrees).
        CubicTo((float)(cx + rx * (c0 - k * s0)), (float)(cy + ry * (s0 + k * c0)),
                (float)(cx + rx * (c1 + k * s1)), (float)(cy + ry * (s1 - k * c1)), (float)(cx + rx * c1),
                (float)(cy + ry * s1));
        a0 = a1;
    }
    return *this;
}

Path& Path::AddRect(const Rect& r) {
    MoveTo(r.left, r.top);
    LineTo(r.right, r.top);
    LineTo(r.right, r.bottom);
    LineTo(r.left, r.bottom);
    return Close();
}

Path& Path::AddRRect(const RRect& rr) {
    if (rr.IsRect())
        return AddRect(rr.rect);
    const Rect& r = rr.rect;
    const float rx = rr.radiusX, ry = rr.radiusY;
    // Starts just after the top left corner and goes clockwise. Each ArcTo first adds a line to
    // its own start, a point the LineTo before it has already reached.
    MoveTo(r.left + rx, r.top);
    LineTo(r.right - rx, r.top);
    ArcTo(Rect{r.right - 2 * rx, r.top, r.right, r.top + 2 * ry}, 270, 90, false);
    LineTo(r.right, r.bottom - ry);
    ArcTo(Rect{r.right - 2 * rx, r.bottom - 2 * ry, r.right, r.bottom}, 0, 90, false);
    LineTo(r.left + rx, r.bottom);
    ArcTo(Rect{r.left, r.bottom - 2 * ry, r.left + 2 * rx, r.bottom}, 90, 90, false);
    LineTo(r.left, r.top + ry);
    ArcTo(Rect{r.left, r.top, r.left + 2 * rx, r.top + 2 * ry}, 180, 90, false);
    return Close();
}

Path& Path::AddOval(const Rect& oval) {
    ArcTo(oval, 0, 360, true);
    return Close();
}

Path& Path::AddCircle(float cx, float cy, float radius) {
    return AddOval(Rect{cx - radius, cy - radius, cx + radius, cy + radius});
}

Path& Path::AddPolygon(const Point* points, int count, bool close) {
    if (count <= 0)
        return *this;
    MoveTo(points[0].x, points[0].y);
    for (int i = 1; i < count; ++i)
        LineTo(points[i].x, points[i].y);
    if (close)
        Close();
    return *this;
}

void Path::Reset() {
    verbs_.clear();
    points_.clear();
    open_ = false;
    lastMove_ = {};
}

Rect Path::Bounds() const {
    // MakeBounds reads points[0], so an empty path has to be answered here.
    return points_.empty() ? Rect{} : Rect::MakeBounds(points_.data(), points_.size());
}

} // namespace gfx

#pragma once
#include <vector>

#include "gfx/rect.h"

namespace gfx {

// A list of contours made of lines, quadratic and cubic curves. Angles are in degrees, clockwise
// from the positive x axis (y points down), as the editor's drawing code writes them.
class Path {
public:
    enum class Verb : unsigned char { kMove, kLine, kQuad, kCubic, kClose };

    Path& MoveTo(float x, float y);
    Path& LineTo(float x, float y);
    Path& QuadTo(float cx, float cy, float x, float y);
    Path& CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y);
    Path& Close();
    // Appends an elliptic arc of the oval; starts a new contour when forceMoveTo is set or the
    // path is empty, else joins the current point with a line.
    Path& ArcTo(const Rect& oval, float startDeg, float sweepDeg, bool forceMoveTo);
    Path& AddArc(const Rect& oval, float startDeg, float sweepDeg) {
        return ArcTo(oval, startDeg, sweepDeg, true);
    }
    Path& AddRect(const Rect& r);
    Path& AddRRect(const RRect& rr);
    Path& AddOval(const Rect& oval);
    Path& AddCircle(float cx, float cy, float radius);
    Path& AddPolygon(const Point* points, int count, bool close);

    void Reset();
    bool IsEmpty() const { return verbs_.empty(); }
    Rect Bounds() const; // of all points, control points included
    const std::vector<Verb>& Verbs() const { return verbs_; }
    const std::vector<Point>& Points() const { return points_; }

private:
    void EnsureContour();
    std::vector<Verb> verbs_;
    std::vector<Point> points_;
    Point lastMove_{};
    bool open_ = false; // a contour is started and not closed
};

} // namespace gfx

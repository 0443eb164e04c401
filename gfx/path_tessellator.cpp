/*
 * Turns paths into flat triangle lists for stencil drawing. FlattenPath walks the verbs and points
 * of a path together and yields polylines. StrokeTriangles then lays a quad on each segment and
 * adds joins and caps, appending six floats per triangle through AddTriangle. The pieces overlap
 * and their winding varies, so the output suits a caller that marks each pixel once, not one that
 * blends every triangle.
 */
#include "gfx/path_tessellator.h"

#include <cmath>

namespace gfx {

namespace {

// A fan of 12 triangles around c. The rim's corners lie on the circle, so the flat sides cut
// slightly inside it: at r = 10 they come within about 9.66 of the centre.
void AddDisc(std::vector<float>& t, Point c, float r) {
    constexpr int kDiscSegments = 12;
    for (int i = 0; i < kDiscSegments; ++i) {
        const double a0 = 2 * M_PI * i / kDiscSegments, a1 = 2 * M_PI * (i + 1) / kDiscSegments;
        AddTriangle(t, c, {c.x + r * (float)std::cos(a0), c.y + r * (float)std::sin(a0)},
                    {c.x + r * (float)std::cos(a1), c.y + r * (float)std::sin(a1)});
    }
}

} // namespace

std::vector<Contour> FlattenPath(const Path& path) {
    constexpr int kCurveSegments = 16;
    std::vector<Contour> out;
    const auto& pts = path.Points();
    size_t pi = 0;
    // pi moves on by the points each verb stored: 1 for a move or line, 2 for a quad, 3 for a
    // cubic, none for a close. Verbs other than a move use out.back(), so a move has to come
    // first, as Path ensures.
    for (Path::Verb v : path.Verbs()) {
        switch (v) {
        case Path::Verb::kMove:
            out.push_back({});
            out.back().points.push_back(pts[pi++]);
            break;
        case Path::Verb::kLine:
            out.back().points.push_back(pts[pi++]);
            break;
        case Path::Verb::kQuad:
        case Path::Verb::kCubic: {
            const Point p0 = out.back().points.back();
            const bool cubic = v == Path::Verb::kCubic;
            const Point c1 = pts[pi], c2 = cubic ? pts[pi + 1] : pts[pi],
                        end = cubic ? pts[pi + 2] : pts[pi + 1];
            // k starts at 1 since p0 is already in the contour. At 16, t is 1 and the point is the
            // curve's end.
            for (int k = 1; k <= kCurveSegments; ++k) {
                const float t = (float)k / kCurveSegments, u = 1 - t;
                if (cubic)
                    out.back().points.push_back(
                        {u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * end.x,
                         u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * end.y});
                else
                    out.back().points.push_back({u * u * p0.x + 2 * u * t * c1.x + t * t * end.x,
                                                 u * u * p0.y + 2 * u * t * c1.y + t * t * end.y});
            }
            pi += cubic ? 3 : 2;
            break;
        }
        case Path::Verb::kClose:
            out.back().closed = true;
            break;
        }
    }
    return out;
}

void AddTriangle(std::vector<float>& t, Point a, Point b, Point c) {
    t.insert(t.end(), {a.x, a.y, b.x, b.y, c.x, c.y});
}

std::vector<float> StrokeTriangles(const std::vector<Contour>& contours, const Paint& paint, float width) {
    std::vector<float> t;
    const float h = width * 0.5f;
    for (const Contour& c : contours) {
        std::vector<Point> p;
        // Repeated points are dropped, since a zero-length segment would divide by zero in
        // normalOf.
        for (const Point& q : c.points)
            if (p.empty() || q.x != p.back().x || q.y != p.back().y)
                p.push_back(q);
        if (c.closed && p.size() > 2 && p.front() == p.back())
            p.pop_back();
        // A dot shows only through its cap: a disc, a square of side width, or nothing for butt.
        if (p.size() == 1) {
            if (paint.cap == Paint::Cap::kRound)
                AddDisc(t, p[0], h);
            else if (paint.cap == Paint::Cap::kSquare) {
                AddTriangle(t, {p[0].x - h, p[0].y - h}, {p[0].x + h, p[0].y - h}, {p[0].x + h, p[0].y + h});
                AddTriangle(t, {p[0].x - h, p[0].y - h}, {p[0].x + h, p[0].y + h}, {p[0].x - h, p[0].y + h});
            }
            continue;
        }
        const size_t n = p.size();
        const size_t segments = c.closed ? n : n - 1;
        auto normalOf = [&](size_t i) {
            const Point a = p[i % n], b = p[(i + 1) % n];
            const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
            // The segment's direction turned by 90 degrees and scaled to h: going right with h = 2
            // gives (0, 2).
            return Point{-dy / len * h, dx / len * h};
        };
        for (size_t i = 0; i < segments; ++i) {
            Point a = p[i], b = p[(i + 1) % n];
            const Point nrm = normalOf(i);
            if (!c.closed && paint.cap == Paint::Cap::kSquare) {
                const Point d{nrm.y, -nrm.x}; // along the segment, length h
                if (i == 0)
                    a = {a.x - d.x, a.y - d.y};
                if (i == segments - 1)
                    b = {b.x + d.x, b.y + d.y};
            }
            const Point a0{a.x + nrm.x, a.y + nrm.y}, a1{a.x - nrm.x, a.y - nrm.y};
            const Point b0{b.x + nrm.x, b.y + nrm.y}, b1{b.x - nrm.x, b.y - nrm.y};
            AddTriangle(t, a0, b0, b1);
            AddTriangle(t, a0, b1, a1);
        }
        // Joins at the inner vertices (every vertex of a closed contour).
        for (size_t i = c.closed ? 0 : 1; i < (c.closed ? n : n - 1); ++i) {
            const Point v = p[i];
            if (paint.join == Paint::Join::kRound) {
                AddDisc(t, v, h);
                continue;
            }
            // n is added first so that i = 0 wraps to the last segment without unsigned underflow.
            const Point n1 = normalOf((i + n - 1) % n), n2 = normalOf(i);
            // The wedge on the outer side is the bevel. It is all that remains when a miter is
            // over the limit, which at 4 means a turn of more than about 151 degrees.
            AddTriangle(t, v, {v.x + n1.x, v.y + n1.y}, {v.x + n2.x, v.y + n2.y});
            AddTriangle(t, v, {v.x - n1.x, v.y - n1.y}, {v.x - n2.x, v.y - n2.y});
            if (paint.join == Paint::Join::kMiter) {
                // The miter tip lies along the bisector at h / cos(half the turn), within the limit.
                const Point m{n1.x + n2.x, n1.y + n2.y};
                const float mlen2 = m.x * m.x + m.y * m.y;
                // At a U-turn the two normals cancel and there is no tip.
                if (mlen2 > 1e-12f) {
                    const float k = 2 * h * h / mlen2; // scale so that tip . n1 = h
                    const Point tip{m.x * k, m.y * k};
                    if (std::sqrt(tip.x * tip.x + tip.y * tip.y) <= paint.miterLimit * h) {
                        const float side = n1.x * n2.y - n1.y * n2.x; // the outer side of the turn
                        // Going right and then down with h = 1 has n1 = (0, 1), n2 = (-1, 0) and
                        // tip (-1, 1). side is 1, so sgn is -1 and the corner lands at v + (1,
                        // -1), up and to the right.
                        const float sgn = side > 0 ? -1.0f : 1.0f;
                        const Point o1{v.x + sgn * n1.x, v.y + sgn * n1.y},
                            o2{v.x + sgn * n2.x, v.y + sgn * n2.y};
                        AddTriangle(t, o1, {v.x + sgn * tip.x, v.y + sgn * tip.y}, o2);
                    }
                }
            }
        }
        // A closed contour has no ends, so it gets no caps.
        if (!c.closed && paint.cap == Paint::Cap::kRound) {
            AddDisc(t, p.front(), h);
            AddDisc(t, p.back(), h);
        }
    }
    return t;
}

} // namespace gfx

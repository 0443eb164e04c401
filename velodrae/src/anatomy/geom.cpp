#include "anatomy/geom.h"

#include <algorithm>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

// Records where the ray crosses segment p..q, if within 0..maximum; a segment parallel to the ray
// gives nothing.
inline void AddCrossing(Vec2 o, Vec2 u, Vec2 p, Vec2 q, double maximum, std::vector<double>& out,
                        std::vector<unsigned char>* leaving) {
    const double denominator = Cross(u, q - p);
    if (std::abs(denominator) < 1e-15) {
        return;
    }
    const double t = Cross(p - o, q - p) / denominator;
    if (t >= 0.0 && t <= maximum) {
        out.push_back(t);
        if (leaving != nullptr) {
            leaving->push_back(denominator < 0.0 ? 1 : 0);
        }
    }
}

} // namespace

void catmull_rom_points(std::span<const Vec2> c, int n, std::vector<Vec2>& out) {
    const int count = int(c.size());
    if (count == 0) {
        return;
    }
    for (int i = 0; i + 1 < count; ++i) {
        const Vec2 p0 = c[std::size_t(std::max(i - 1, 0))];
        const Vec2 p1 = c[std::size_t(i)];
        const Vec2 p2 = c[std::size_t(i + 1)];
        const Vec2 p3 = c[std::size_t(std::min(i + 2, count - 1))];
        for (int k = 0; k < n; ++k) {
            const double t = double(k) / n;
            const double t2 = t * t;
            const double t3 = t2 * t;
            out.push_back(0.5 * (2.0 * p1 + t * (p2 - p0) + t2 * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) +
                                 t3 * (3.0 * p1 - p0 - 3.0 * p2 + p3)));
        }
    }
    out.push_back(c[std::size_t(count - 1)]);
}

void cubic_bezier_points(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int count, std::vector<Vec2>& out) {
    for (int k = 0; k < count; ++k) {
        const double t = count > 1 ? double(k) / (count - 1) : 0.0;
        const double u = 1.0 - t;
        out.push_back(u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3);
    }
}

void quadratic_bezier_points(Vec2 p0, Vec2 p1, Vec2 p2, int count, std::vector<Vec2>& out) {
    for (int k = 0; k < count; ++k) {
        const double t = count > 1 ? double(k) / (count - 1) : 0.0;
        const double u = 1.0 - t;
        out.push_back(u * u * p0 + 2.0 * u * t * p1 + t * t * p2);
    }
}

void polyline_arc_lengths(std::span<const Vec2> polyline, std::vector<double>& out) {
    out.clear();
    double total = 0.0;
    for (std::size_t i = 0; i < polyline.size(); ++i) {
        if (i > 0) {
            total += Length(polyline[i] - polyline[i - 1]);
        }
        out.push_back(total);
    }
}

void ray_polyline_hits(Vec2 o, Vec2 u, std::span<const Vec2> polyline, double maximum,
                       std::vector<double>& out, std::vector<unsigned char>* leaving) {
    out.clear();
    if (leaving != nullptr) {
        leaving->clear();
    }
    const std::size_t capacity = out.capacity();
    const std::size_t n = polyline.size();
    if (n < 2) {
        return;
    }
    // Which side of the ray's line each point lies on, four at a time; a segment can only cross where
    // the side changes.
    constexpr std::size_t kChunk = 4;
    bool previous = Cross(u, polyline[0] - o) >= 0.0;
    for (std::size_t base = 1; base < n && out.size() < capacity; base += kChunk) {
        const std::size_t count = std::min(kChunk, n - base);
        bool side[kChunk];
        for (std::size_t k = 0; k < count; ++k) {
            const Vec2 q = polyline[base + k];
            side[k] = u.x * (q.y - o.y) - u.y * (q.x - o.x) >= 0.0;
        }
        for (std::size_t k = 0; k < count && out.size() < capacity; ++k) {
            const bool crosses = side[k] != previous;
            previous = side[k];
            if (!crosses) {
                continue;
            }
            AddCrossing(o, u, polyline[base + k - 1], polyline[base + k], maximum, out, leaving);
        }
    }
}

void ray_polyline_hits(Vec2 o, Vec2 u, const PreparedPolyline& polyline, double maximum,
                       std::vector<double>& out, std::vector<unsigned char>* leaving) {
    out.clear();
    if (leaving != nullptr) {
        leaving->clear();
    }
    const std::size_t capacity = out.capacity();
    const auto& pts = polyline.points;
    const int segments = pts.size() < 2 ? 0 : int(pts.size()) - 1;
    // The box's distance range across the ray's line; with a margin for rounding, a box wholly on
    // one side holds no crossing.
    const double ax = std::abs(u.x);
    const double ay = std::abs(u.y);
    const auto oneSide = [&](double cx, double cy, double hx, double hy) {
        const double centre = u.x * (cy - o.y) - u.y * (cx - o.x);
        const double reach = ay * hx + ax * hy;
        const double margin = 1e-9 * (std::abs(centre) + reach) + 1e-12;
        return centre - reach > margin || centre + reach < -margin;
    };
    const int chunks = polyline.ChunkCount();
    for (int c = 0; c < chunks && out.size() < capacity; ++c) {
        const std::size_t k = std::size_t(c);
        if (c % PreparedPolyline::kGroup == 0) {
            const std::size_t g = k / PreparedPolyline::kGroup;
            if (oneSide(polyline.group_centre_x[g], polyline.group_centre_y[g], polyline.group_half_x[g],
                        polyline.group_half_y[g])) {
                c += PreparedPolyline::kGroup - 1;
                continue;
            }
        }
        if (oneSide(polyline.chunk_centre_x[k], polyline.chunk_centre_y[k], polyline.chunk_half_x[k],
                    polyline.chunk_half_y[k])) {
            continue;
        }
        const int first = c * PreparedPolyline::kChunk;
        const int last = std::min(first + PreparedPolyline::kChunk, segments);
        bool sideP = Cross(u, pts[std::size_t(first)] - o) >= 0.0;
        for (int i = first; i < last && out.size() < capacity; ++i) {
            const Vec2 p = pts[std::size_t(i)];
            const Vec2 q = pts[std::size_t(i) + 1];
            const bool sideQ = Cross(u, q - o) >= 0.0;
            const bool crosses = sideP != sideQ;
            sideP = sideQ;
            if (!crosses) {
                continue;
            }
            AddCrossing(o, u, p, q, maximum, out, leaving);
        }
    }
}

void PreparedPolyline::Reserve(std::size_t n) {
    for (auto* v : {&arc,
                    &start_x,
                    &start_y,
                    &dir_x,
                    &dir_y,
                    &inv_length_squared,
                    &length,
                    &scratch_distance,
                    &scratch_parameter,
                    &scratch_bound,
                    &chunk_min_x,
                    &chunk_max_x,
                    &chunk_min_y,
                    &chunk_max_y,
                    &chunk_centre_x,
                    &chunk_centre_y,
                    &chunk_half_x,
                    &chunk_half_y,
                    &group_centre_x,
                    &group_centre_y,
                    &group_half_x,
                    &group_half_y}) {
        v->reserve(n);
    }
    points.reserve(n);
}

void PreparedPolyline::Assign(std::span<const Vec2> polyline, bool withSegments) {
    points.assign(polyline.begin(), polyline.end());
    if (withSegments) {
        polyline_arc_lengths(points, arc);
    } else {
        arc.clear();
    }
    for (auto* v : {&start_x, &start_y, &dir_x, &dir_y, &inv_length_squared, &length}) {
        v->clear();
    }
    for (std::size_t i = 0; withSegments && i + 1 < points.size(); ++i) {
        const Vec2 d = points[i + 1] - points[i];
        const double lengthSquared = d.x * d.x + d.y * d.y;
        start_x.push_back(points[i].x);
        start_y.push_back(points[i].y);
        dir_x.push_back(d.x);
        dir_y.push_back(d.y);
        inv_length_squared.push_back(lengthSquared < 1e-12 ? 0.0 : 1.0 / lengthSquared);
        length.push_back(std::sqrt(lengthSquared));
    }
    scratch_distance.resize(start_x.size());
    scratch_parameter.resize(start_x.size());
    for (auto* v : {&chunk_min_x, &chunk_max_x, &chunk_min_y, &chunk_max_y}) {
        v->clear();
    }
    const int segments = SegmentCount();
    for (int first = 0; first < segments; first += kChunk) {
        const int last = std::min(first + kChunk, segments); // the chunk's last end point
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        for (int i = first; i <= last; ++i) {
            const Vec2 p = points[std::size_t(i)];
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        chunk_min_x.push_back(minX);
        chunk_max_x.push_back(maxX);
        chunk_min_y.push_back(minY);
        chunk_max_y.push_back(maxY);
    }
    scratch_bound.resize(chunk_min_x.size());
    const auto centred = [](std::span<const double> lowX, std::span<const double> highX,
                            std::span<const double> lowY, std::span<const double> highY, int first, int count,
                            std::vector<double>& cx, std::vector<double>& cy, std::vector<double>& hx,
                            std::vector<double>& hy) {
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        for (int i = first; i < first + count; ++i) {
            minX = std::min(minX, lowX[std::size_t(i)]);
            maxX = std::max(maxX, highX[std::size_t(i)]);
            minY = std::min(minY, lowY[std::size_t(i)]);
            maxY = std::max(maxY, highY[std::size_t(i)]);
        }
        const double halfX = 0.5 * (maxX - minX);
        const double halfY = 0.5 * (maxY - minY);
        cx.push_back(minX + halfX);
        cy.push_back(minY + halfY);
        hx.push_back(halfX);
        hy.push_back(halfY);
    };
    for (auto* v : {&chunk_centre_x, &chunk_centre_y, &chunk_half_x, &chunk_half_y, &group_centre_x,
                    &group_centre_y, &group_half_x, &group_half_y}) {
        v->clear();
    }
    const int chunks = ChunkCount();
    for (int c = 0; c < chunks; ++c) {
        centred(chunk_min_x, chunk_max_x, chunk_min_y, chunk_max_y, c, 1, chunk_centre_x, chunk_centre_y,
                chunk_half_x, chunk_half_y);
    }
    for (int c = 0; c < chunks; c += kGroup) {
        centred(chunk_min_x, chunk_max_x, chunk_min_y, chunk_max_y, c, std::min(kGroup, chunks - c),
                group_centre_x, group_centre_y, group_half_x, group_half_y);
    }
}

namespace {

// Squared distance from the point to segments first .. first + count - 1, and the projection
// parameter of each.
VELODRAE_SIMD_CLONES void SegmentDistances(const PreparedPolyline& polyline, Vec2 point, int first, int count,
                                           double* __restrict distanceSquaredAll,
                                           double* __restrict parameterAll) {
    const int segments = count;
    double* __restrict distanceSquared = distanceSquaredAll + first;
    double* __restrict parameter = parameterAll + first;
    const double* __restrict ax = polyline.start_x.data() + first;
    const double* __restrict ay = polyline.start_y.data() + first;
    const double* __restrict dx = polyline.dir_x.data() + first;
    const double* __restrict dy = polyline.dir_y.data() + first;
    const double* __restrict inv = polyline.inv_length_squared.data() + first;
    for (int i = 0; i < segments; ++i) {
        const double px = point.x - ax[i];
        const double py = point.y - ay[i];
        double t = (px * dx[i] + py * dy[i]) * inv[i];
        t = t < 0.0 ? 0.0 : t;
        t = t > 1.0 ? 1.0 : t;
        const double ex = px - dx[i] * t;
        const double ey = py - dy[i] * t;
        distanceSquared[i] = ex * ex + ey * ey;
        parameter[i] = t;
    }
}

// Squared distance from the point to each chunk's box: a lower bound for its segments.
void ChunkBounds(const PreparedPolyline& polyline, Vec2 point) {
    for (int c = 0; c < polyline.ChunkCount(); ++c) {
        const std::size_t k = std::size_t(c);
        const double dx =
            std::max({polyline.chunk_min_x[k] - point.x, 0.0, point.x - polyline.chunk_max_x[k]});
        const double dy =
            std::max({polyline.chunk_min_y[k] - point.y, 0.0, point.y - polyline.chunk_max_y[k]});
        polyline.scratch_bound[k] = dx * dx + dy * dy;
    }
}

// Measures the chunk nearest to the point first, then every other chunk whose bound is not beyond the
// best found, in index order; `measure(first, count)` measures a run of segments and returns the best
// squared distance. Chunks left out cannot hold anything nearer, and the callers' results (the least
// distance, the first of equally near segments) do not depend on the order of the rest.
template <typename Measure>
double VisitNearChunks(const PreparedPolyline& polyline, Vec2 point, Measure measure) {
    ChunkBounds(polyline, point);
    const int chunks = polyline.ChunkCount();
    const int segments = polyline.SegmentCount();
    const double* bound = polyline.scratch_bound.data();
    if (chunks == 0) {
        return INFINITY;
    }
    int nearest = 0;
    for (int c = 1; c < chunks; ++c) {
        nearest = bound[c] < bound[nearest] ? c : nearest;
    }
    const auto visit = [&](int c) {
        const int first = c * PreparedPolyline::kChunk;
        return measure(first, std::min(PreparedPolyline::kChunk, segments - first));
    };
    double best = visit(nearest);
    for (int c = 0; c < chunks; ++c) {
        if (c != nearest && bound[c] <= best) {
            best = std::min(best, visit(c));
        }
    }
    return best;
}

} // namespace

ClosestPoint closest_point_on_polyline(const PreparedPolyline& polyline, Vec2 point) {
    ClosestPoint best;
    double* distanceSquared = polyline.scratch_distance.data();
    double* parameter = polyline.scratch_parameter.data();
    double bestSquared = INFINITY;
    int bestSegment = -1;
    VisitNearChunks(polyline, point, [&](int first, int count) {
        SegmentDistances(polyline, point, first, count, distanceSquared, parameter);
        for (int i = first; i < first + count; ++i) {
            // Degenerate segments are skipped; the smaller distance wins, and of equals the first.
            if (polyline.inv_length_squared[std::size_t(i)] != 0.0 &&
                (distanceSquared[i] < bestSquared ||
                 (distanceSquared[i] == bestSquared && i < bestSegment))) {
                bestSquared = distanceSquared[i];
                bestSegment = i;
            }
        }
        return bestSquared;
    });
    if (bestSegment < 0) {
        return best;
    }
    const std::size_t i = std::size_t(bestSegment);
    const double t = parameter[i];
    const Vec2 a{polyline.start_x[i], polyline.start_y[i]};
    const Vec2 d = polyline.Direction(bestSegment);
    best.segment = bestSegment;
    best.distance = std::sqrt(bestSquared);
    best.point = a + d * t;
    best.arc_position = polyline.arc[i] + polyline.length[i] * t;
    best.signed_distance = Cross(point - a, d) > 0.0 ? best.distance : -best.distance;
    return best;
}

Clearance polyline_clearance(const PreparedPolyline& polyline, std::span<const Vec2> points) {
    Clearance result;
    for (const Vec2 p : points) {
        const ClosestPoint c = closest_point_on_polyline(polyline, p);
        if (c.segment >= 0 && c.signed_distance < result.clearance) {
            result.clearance = c.signed_distance;
            const Vec2 d = polyline.Direction(c.segment);
            const double length = polyline.length[std::size_t(c.segment)];
            result.normal = {d.y / length, -d.x / length};
        }
    }
    return result;
}

Vec2 polyline_point_at(const PreparedPolyline& polyline, double position) {
    const auto& points = polyline.points;
    const auto& arc = polyline.arc;
    if (points.empty()) {
        return {};
    }
    const std::size_t last = points.size() - 1;
    position = std::clamp(position, 0.0, arc[last]);
    for (std::size_t i = 0; i < last; ++i) {
        if (position <= arc[i + 1] || i + 1 == last) {
            const double length = arc[i + 1] - arc[i];
            if (length < 1e-9) {
                return points[i];
            }
            return Lerp(points[i], points[i + 1], std::clamp((position - arc[i]) / length, 0.0, 1.0));
        }
    }
    return points[last];
}

double polygon_signed_distance(const PreparedPolyline& polygon, Vec2 point) {
    if (polygon.points.size() < 2) {
        return INFINITY;
    }
    double* distanceSquared = polygon.scratch_distance.data();
    const double bestSquared = VisitNearChunks(polygon, point, [&](int first, int count) {
        SegmentDistances(polygon, point, first, count, distanceSquared, polygon.scratch_parameter.data());
        double best = INFINITY;
        for (int i = first; i < first + count; ++i) {
            best = std::min(best, distanceSquared[i]);
        }
        return best;
    });
    // Even-odd rule on a horizontal ray toward +x; a chunk wholly above, below or left of the point
    // has no crossing.
    bool inside = false;
    const int segments = polygon.SegmentCount();
    for (int c = 0; c < polygon.ChunkCount(); ++c) {
        const std::size_t k = std::size_t(c);
        if (point.y < polygon.chunk_min_y[k] || point.y >= polygon.chunk_max_y[k] ||
            point.x >= polygon.chunk_max_x[k]) {
            continue;
        }
        const int first = c * PreparedPolyline::kChunk;
        for (int i = first; i < std::min(first + PreparedPolyline::kChunk, segments); ++i) {
            const Vec2 a = polygon.points[std::size_t(i)];
            const Vec2 b = polygon.points[std::size_t(i) + 1];
            if ((a.y > point.y) != (b.y > point.y) &&
                point.x < a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y)) {
                inside = !inside;
            }
        }
    }
    const double best = std::sqrt(bestSquared);
    return inside ? -best : best;
}

} // namespace velodrae

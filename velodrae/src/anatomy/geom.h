#pragma once

#include <cmath>
#include <span>
#include <vector>

namespace velodrae {

// A point or direction in the mid-sagittal plane: x forward toward the lips, y up.
struct Vec2 {
    double x = 0.0;
    double y = 0.0;
};

inline Vec2 operator+(Vec2 a, Vec2 b) {
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b) {
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator*(Vec2 a, double k) {
    return {a.x * k, a.y * k};
}
inline Vec2 operator*(double k, Vec2 a) {
    return {a.x * k, a.y * k};
}
inline double Cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}
inline double Length(Vec2 a) {
    return std::sqrt(a.x * a.x + a.y * a.y);
}
inline Vec2 Lerp(Vec2 a, Vec2 b, double t) {
    return a + (b - a) * t;
}

// Appends n (N - 1) + 1 points of a Catmull-Rom curve through the N control points.
void catmull_rom_points(std::span<const Vec2> controls, int n, std::vector<Vec2>& out);
// Appends `count` points of a cubic (or quadratic) Bezier curve at t = k / (count - 1).
void cubic_bezier_points(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int count, std::vector<Vec2>& out);
void quadratic_bezier_points(Vec2 p0, Vec2 p1, Vec2 p2, int count, std::vector<Vec2>& out);

// Cumulative arc length at each point (0 at the first).
void polyline_arc_lengths(std::span<const Vec2> polyline, std::vector<double>& out);

// Ray parameters 0 <= t <= maximum at which o + t u crosses the polyline's segments, in segment order,
// up to the capacity of `out` (whose size is the number of hits on return). `leaving`, when given, gets
// 1 for each hit where the ray passes from below the polyline to above it (u x segment < 0).
void ray_polyline_hits(Vec2 origin, Vec2 direction, std::span<const Vec2> polyline, double maximum,
                       std::vector<double>& out, std::vector<unsigned char>* leaving = nullptr);

// A polyline with its cumulative arc lengths and per-segment data in flat arrays, computed once for
// repeated distance queries. Assign reuses the reserved storage.
struct PreparedPolyline {
    std::vector<Vec2> points;
    std::vector<double> arc;                // cumulative length at each point
    std::vector<double> start_x, start_y;   // per segment
    std::vector<double> dir_x, dir_y;       // end minus start
    std::vector<double> inv_length_squared; // 0 for a degenerate segment
    std::vector<double> length;
    // Bounding boxes of runs of kChunk segments, so that distance queries skip far-away runs.
    static constexpr int kChunk = 8;
    std::vector<double> chunk_min_x, chunk_max_x, chunk_min_y, chunk_max_y;
    // The same boxes as centres and half extents, and boxes of kGroup chunks, for the ray tests.
    static constexpr int kGroup = 4;
    std::vector<double> chunk_centre_x, chunk_centre_y, chunk_half_x, chunk_half_y;
    std::vector<double> group_centre_x, group_centre_y, group_half_x, group_half_y;
    // Per-segment squared distances and projection parameters, and per-chunk bounds, of a query.
    mutable std::vector<double> scratch_distance, scratch_parameter, scratch_bound;
    int ChunkCount() const { return int(chunk_min_x.size()); }

    void Reserve(std::size_t n);
    // Without segment data only the points and the chunk boxes are kept (enough for ray hits).
    void Assign(std::span<const Vec2> polyline, bool withSegments = true);
    int SegmentCount() const { return points.size() < 2 ? 0 : int(points.size()) - 1; }
    Vec2 Direction(int i) const { return {dir_x[std::size_t(i)], dir_y[std::size_t(i)]}; }
};

// The same as ray_polyline_hits on the points, skipping runs of segments that lie wholly on one side
// of the ray's line.
void ray_polyline_hits(Vec2 origin, Vec2 direction, const PreparedPolyline& polyline, double maximum,
                       std::vector<double>& out, std::vector<unsigned char>* leaving = nullptr);

struct ClosestPoint {
    double arc_position = 0.0;
    double distance = INFINITY;
    double signed_distance = INFINITY; // positive on the right of the direction of travel
    Vec2 point;
    int segment = -1;
};
// Segments shorter than 1e-6 are skipped; the first of equally close segments wins.
ClosestPoint closest_point_on_polyline(const PreparedPolyline& polyline, Vec2 point);

struct Clearance {
    double clearance = INFINITY;
    Vec2 normal; // (dy, -dx) / |d| of the segment nearest to the closest point
};
// The smallest signed distance of the points from the polyline.
Clearance polyline_clearance(const PreparedPolyline& polyline, std::span<const Vec2> points);

// Point at an arc position, interpolated linearly (clamped to the ends).
Vec2 polyline_point_at(const PreparedPolyline& polyline, double position);

// Distance from a closed polygon (last point repeating the first), negative inside; +infinity for
// fewer than two points.
double polygon_signed_distance(const PreparedPolyline& polygon, Vec2 point);

} // namespace velodrae

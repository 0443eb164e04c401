#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/voice_arena.h"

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
void catmull_rom_points(std::span<const Vec2> controls, int n, ArenaVector<Vec2>& out);
// Appends `count` points of a cubic (or quadratic) Bezier curve at t = k / (count - 1).
void cubic_bezier_points(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int count, ArenaVector<Vec2>& out);
void quadratic_bezier_points(Vec2 p0, Vec2 p1, Vec2 p2, int count, ArenaVector<Vec2>& out);

// Cumulative arc length at each point (0 at the first).
void polyline_arc_lengths(std::span<const Vec2> polyline, ArenaVector<double>& out);

// Ray parameters 0 <= t <= maximum at which o + t u crosses the polyline's segments, in segment order,
// up to the capacity of `out` (whose size is the number of hits on return). `leaving`, when given, gets
// 1 for each hit where the ray passes from below the polyline to above it (u x segment < 0).
void ray_polyline_hits(Vec2 origin, Vec2 direction, std::span<const Vec2> polyline, double maximum,
                       std::vector<double>& out, std::vector<unsigned char>* leaving = nullptr);

// A polyline with its cumulative arc lengths and per-segment data in flat arrays, computed once for
// repeated distance queries. Assign reuses the reserved storage (in the arena current when the
// polyline is made, if any).
struct PreparedPolyline {
    ArenaVector<Vec2> points;
    ArenaVector<double> x, y;               // the points again, one array per coordinate, padded
    ArenaVector<double> arc;                // cumulative length at each point
    ArenaVector<double> start_x, start_y;   // per segment (padded to whole chunks)
    ArenaVector<double> dir_x, dir_y;       // end minus start
    ArenaVector<double> inv_length_squared; // 0 for a degenerate segment
    ArenaVector<double> length;
    // Bounding boxes of runs of kChunk segments, so that distance queries and the inside test skip
    // far-away runs.
    static constexpr int kChunk = 8;
    ArenaVector<double> chunk_min_x, chunk_max_x, chunk_min_y, chunk_max_y;
    // Per-segment distances of a point, per-chunk bounds and least distances.
    mutable ArenaVector<double> scratch_distance, scratch_bound, scratch_chunk_least;
    int chunk_count = 0; // the boxes' arrays are padded to whole vectors
    int ChunkCount() const { return chunk_count; }
    // The box of all the segments (empty without them).
    double box_min_x = INFINITY, box_max_x = -INFINITY, box_min_y = INFINITY, box_max_y = -INFINITY;
    // Boxes of runs of kRayChunk segments as centres and half extents, for the ray tests.
    static constexpr int kRayChunk = 16;
    ArenaVector<double> ray_centre_x, ray_centre_y, ray_half_x, ray_half_y;
    int ray_chunk_count = 0;
    int RayChunkCount() const { return ray_chunk_count; }

    void Reserve(std::size_t n);
    // Without segment data only the points and the ray boxes are kept (enough for ray hits).
    void Assign(std::span<const Vec2> polyline, bool withSegments = true);
    int SegmentCount() const { return points.size() < 2 ? 0 : int(points.size()) - 1; }
    Vec2 Direction(int i) const { return {dir_x[std::size_t(i)], dir_y[std::size_t(i)]}; }
};

// The same as ray_polyline_hits on the points: runs of segments whose box lies wholly on one side of
// the ray's line are skipped, the sides of the others' points taken in vector lanes, and only the
// segments whose ends lie on two sides solved.
void ray_polyline_hits(Vec2 origin, Vec2 direction, const PreparedPolyline& polyline, double maximum,
                       std::vector<double>& out, std::vector<unsigned char>* leaving = nullptr);

// The least and greatest of the hits ray_polyline_hits gives with room for `capacity` of them, for
// queries that need no list; false without a hit.
bool ray_polyline_hit_range(Vec2 origin, Vec2 direction, const PreparedPolyline& polyline, double maximum,
                            std::size_t capacity, double& least, double& greatest);

struct ClosestPoint {
    double arc_position = 0.0;
    double distance = INFINITY;
    double signed_distance = INFINITY; // positive on the right of the direction of travel
    Vec2 point;
    int segment = -1;
};
// Segments shorter than 1e-6 are skipped; the first of equally close segments wins. A point no nearer
// than `below` to any segment gets no closest point (segment -1), without measuring every segment.
ClosestPoint closest_point_on_polyline(const PreparedPolyline& polyline, Vec2 point, double below = INFINITY);

// closest_point_on_polyline of each point into `out` (as long as `points`), the points taken a few at
// a time so that each segment's data is loaded once for them.
void closest_points_on_polyline(const PreparedPolyline& polyline, std::span<const Vec2> points,
                                std::span<ClosestPoint> out, double below = INFINITY);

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

// The unsigned distance of the point from a closed polygon's outline where it is less than `below`,
// infinity otherwise; polygon_signed_distance without the inside test.
double polygon_outline_distance(const PreparedPolyline& polygon, Vec2 point, double below = INFINITY);
// Whether the point is inside the closed polygon (even-odd rule).
bool polygon_contains(const PreparedPolyline& polygon, Vec2 point);
// Whether the point lies so far off the polygon's box that it is outside and no segment is nearer
// than `below`: then polygon_contains is false and polygon_outline_distance infinite, for the cost
// of one box.
bool polygon_beyond(const PreparedPolyline& polygon, Vec2 point, double below);

// The plain forms of the queries above: every segment measured, in order. They define the results
// the fast forms must give to the bit.
namespace reference {
ClosestPoint closest_point_on_polyline(const PreparedPolyline& polyline, Vec2 point);
Clearance polyline_clearance(const PreparedPolyline& polyline, std::span<const Vec2> points);
double polygon_signed_distance(const PreparedPolyline& polygon, Vec2 point);
} // namespace reference

} // namespace velodrae

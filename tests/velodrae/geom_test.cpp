#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "anatomy/geom.h"

namespace velodrae {
namespace {

TEST(Geom, CatmullRomPassesThroughItsControlPoints) {
    const Vec2 controls[] = {{0, 0}, {1, 2}, {3, 3}, {4, 0}};
    ArenaVector<Vec2> points;
    catmull_rom_points(controls, 4, points);
    ASSERT_EQ(points.size(), 4u * 3u + 1u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(points[std::size_t(4 * i)].x, controls[i].x);
        EXPECT_DOUBLE_EQ(points[std::size_t(4 * i)].y, controls[i].y);
    }
}

TEST(Geom, RayHitsComeInSegmentOrderWithTheirDirection) {
    // A zigzag crossed by the horizontal ray y = 0.5 three times.
    const Vec2 zigzag[] = {{1, 0}, {2, 1}, {3, 0}, {4, 1}};
    std::vector<double> hits;
    hits.reserve(8);
    std::vector<unsigned char> leaving;
    leaving.reserve(8);
    ray_polyline_hits({0, 0.5}, {1, 0}, zigzag, 10.0, hits, &leaving);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_DOUBLE_EQ(hits[0], 1.5);
    EXPECT_DOUBLE_EQ(hits[1], 2.5);
    EXPECT_DOUBLE_EQ(hits[2], 3.5);
    EXPECT_EQ(leaving[0], 0); // the segment rises across the ray: the ray passes from above to below
    EXPECT_EQ(leaving[1], 1);
    ray_polyline_hits({0, 0.5}, {1, 0}, zigzag, 2.0, hits);
    EXPECT_EQ(hits.size(), 1u); // beyond the maximum
    ray_polyline_hits({0, 0.5}, {1, 0}, std::span<const Vec2>(zigzag, 1), 10.0, hits);
    EXPECT_TRUE(hits.empty());
}

TEST(Geom, PreparedRayHitsAndTheirRangeMatchThePlainOnesBitForBit) {
    // A spiral of many segments, so that the ray boxes run across several vectors of four and, at
    // its full length, more chunks than one mask holds, with rays through it and past it at many
    // angles, a short reach and a capacity that runs out.
    std::vector<Vec2> spiral;
    for (int i = 0; i < 600; ++i) {
        const double angle = 0.11 * i;
        spiral.push_back({(0.3 + 0.02 * i) * std::cos(angle), (0.3 + 0.02 * i) * std::sin(angle)});
    }
    PreparedPolyline prepared;
    prepared.Assign(spiral, false);
    for (const std::size_t count : {std::size_t(2), std::size_t(17), std::size_t(65), std::size_t(81),
                                    std::size_t(230), spiral.size()}) {
        SCOPED_TRACE(count);
        const std::span<const Vec2> some(spiral.data(), count);
        prepared.Assign(some, false);
        for (const std::size_t capacity : {std::size_t(3), std::size_t(64)}) {
            std::vector<double> fast, plain;
            fast.reserve(capacity);
            plain.reserve(capacity);
            std::vector<unsigned char> fastLeaving, plainLeaving;
            fastLeaving.reserve(capacity);
            plainLeaving.reserve(capacity);
            for (int k = 0; k < 40; ++k) {
                const Vec2 origin{0.05 * k - 1.0, 0.5 - 0.03 * k};
                const Vec2 direction{std::cos(0.41 * k), std::sin(0.41 * k)};
                for (const double maximum : {0.4, 10.0, 30.0}) {
                    ray_polyline_hits(origin, direction, prepared, maximum, fast, &fastLeaving);
                    ray_polyline_hits(origin, direction, some, maximum, plain, &plainLeaving);
                    ASSERT_EQ(fast, plain) << k;
                    ASSERT_EQ(fastLeaving, plainLeaving) << k;
                    // The range of the same hits, without the list.
                    double least = 0.0;
                    double greatest = 0.0;
                    const bool any = ray_polyline_hit_range(origin, direction, prepared, maximum, capacity,
                                                            least, greatest);
                    ASSERT_EQ(any, !plain.empty()) << k;
                    if (any) {
                        EXPECT_EQ(least, *std::min_element(plain.begin(), plain.end())) << k;
                        EXPECT_EQ(greatest, *std::max_element(plain.begin(), plain.end())) << k;
                    }
                }
            }
        }
    }
}

TEST(Geom, ClosestPointIsSignedPositiveBelowARoofRunningForward) {
    const Vec2 points[] = {{0, 1}, {1, 1}, {1, 1}, {2, 1}}; // with a zero-length segment
    PreparedPolyline roof;
    roof.Assign(points);
    const ClosestPoint below = closest_point_on_polyline(roof, {1.5, 0.5});
    EXPECT_DOUBLE_EQ(below.distance, 0.5);
    EXPECT_DOUBLE_EQ(below.signed_distance, 0.5);
    EXPECT_DOUBLE_EQ(below.arc_position, 1.5);
    EXPECT_EQ(below.segment, 2);
    EXPECT_DOUBLE_EQ(closest_point_on_polyline(roof, {0.5, 1.25}).signed_distance, -0.25);

    const Vec2 tongue[] = {{0.2, 0.2}, {1.8, 0.9}, {1.0, 0.5}};
    const Clearance c = polyline_clearance(roof, tongue);
    EXPECT_NEAR(c.clearance, 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(c.normal.x, 0.0);
    EXPECT_DOUBLE_EQ(c.normal.y, -1.0);
    EXPECT_EQ(polyline_clearance(roof, {}).clearance, INFINITY);
}

TEST(Geom, QueriesOfManyPointsMatchTheSingleAndPlainFormsBitForBit) {
    // A wavy roof with a zero-length segment crossing the points' cloud, and points whose count
    // runs across the blocks the queries take them in.
    std::vector<Vec2> roofPoints;
    for (int i = 0; i <= 30; ++i) {
        roofPoints.push_back({0.2 * i, 1.0 + 0.3 * std::sin(0.7 * i)});
        if (i == 12) {
            roofPoints.push_back(roofPoints.back());
        }
    }
    PreparedPolyline roof;
    roof.Assign(roofPoints);
    std::vector<Vec2> points;
    std::uint32_t state = 12345;
    const auto draw = [&] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1u << 24);
    };
    for (int i = 0; i < 40; ++i) {
        points.push_back({-0.5 + 7.0 * draw(), 0.2 + 1.6 * draw()});
    }
    for (const std::size_t count : {std::size_t(1), std::size_t(15), std::size_t(16), std::size_t(17),
                                    std::size_t(33), points.size()}) {
        SCOPED_TRACE(count);
        const std::span<const Vec2> some(points.data(), count);
        const Clearance fast = polyline_clearance(roof, some);
        const Clearance plain = reference::polyline_clearance(roof, some);
        EXPECT_EQ(fast.clearance, plain.clearance);
        EXPECT_EQ(fast.normal.x, plain.normal.x);
        EXPECT_EQ(fast.normal.y, plain.normal.y);
    }
    // Each point's closest point, also where only those nearer than a reach count.
    std::vector<ClosestPoint> closest(points.size());
    for (const double below : {double(INFINITY), 0.3, 0.0}) {
        SCOPED_TRACE(below);
        closest_points_on_polyline(roof, points, closest, below);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ClosestPoint one = closest_point_on_polyline(roof, points[i], below);
            EXPECT_EQ(closest[i].segment, one.segment);
            EXPECT_EQ(closest[i].distance, one.distance);
            EXPECT_EQ(closest[i].signed_distance, one.signed_distance);
            EXPECT_EQ(closest[i].arc_position, one.arc_position);
        }
    }
}

TEST(Geom, APointAtAnArcPositionLiesOnTheFirstSegmentReachingIt) {
    // Two zero-length segments (one at the start) and positions at, between and beyond the vertices;
    // the point must be the one a walk from the start finds, to the bit.
    const Vec2 line[] = {{0, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 1}, {1, 1}, {3, 1}, {3, 0.5}};
    PreparedPolyline prepared;
    prepared.Assign(line);
    const auto walk = [&](double position) {
        const auto& arc = prepared.arc;
        const std::size_t last = arc.size() - 1;
        position = std::clamp(position, 0.0, arc[last]);
        std::size_t i = 0;
        while (i + 1 < last && position > arc[i + 1]) {
            ++i;
        }
        const double length = arc[i + 1] - arc[i];
        return length < 1e-9 ? line[i]
                             : Lerp(line[i], line[i + 1], std::clamp((position - arc[i]) / length, 0.0, 1.0));
    };
    for (const double position : {-1.0, 0.0, 0.3, 1.0, 1.5, 2.0, 2.0 + 1e-12, 3.0, 4.0, 4.25, 4.5, 9.0}) {
        SCOPED_TRACE(position);
        const Vec2 at = polyline_point_at(prepared, position);
        const Vec2 expected = walk(position);
        EXPECT_EQ(at.x, expected.x);
        EXPECT_EQ(at.y, expected.y);
    }
}

TEST(Geom, PolygonDistanceIsNegativeInside) {
    const Vec2 corners[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    PreparedPolyline square;
    square.Assign(corners);
    EXPECT_DOUBLE_EQ(polygon_signed_distance(square, {1.0, 0.5}), -0.5);
    EXPECT_DOUBLE_EQ(polygon_signed_distance(square, {3.0, 1.0}), 1.0);
    EXPECT_DOUBLE_EQ(polyline_point_at(square, 3.0).x, 2.0);
    EXPECT_DOUBLE_EQ(polyline_point_at(square, 3.0).y, 1.0);
    EXPECT_DOUBLE_EQ(polyline_point_at(square, 99.0).y, 0.0);
    PreparedPolyline dot;
    dot.Assign(std::span<const Vec2>(corners, 1));
    EXPECT_EQ(polygon_signed_distance(dot, {0, 0}), INFINITY);
}

TEST(Geom, APointBeyondAPolygonsBoxIsOutsideAndFarther) {
    // A concave outline: a point left of the box sees its ray cross the notch's edges too.
    const Vec2 corners[] = {{0, 0}, {4, 0}, {4, 3}, {2, 1}, {0, 3}, {0, 0}};
    PreparedPolyline shape;
    shape.Assign(corners);
    struct Case {
        Vec2 point;
        double below;
        bool beyond;
    };
    const Case cases[] = {
        {{-2.0, 2.0}, 1.0, true},   // left of the box, at the notch's height
        {{6.0, 1.0}, 1.5, true},    // right
        {{2.0, 5.0}, 1.9, true},    // above
        {{2.0, 5.0}, 2.1, false},   // above, the box within reach (the shape is not)
        {{-2.0, 2.0}, 0.0, true},   // nothing is nearer than 0
        {{2.0, 2.0}, 1.0, false},   // in the notch: inside the box, outside the shape
        {{1.0, 0.5}, 1.0, false},   // inside
        {{-1e-9, 1.0}, 0.0, false}, // on the box's edge within rounding: left to the exact tests
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y << " below " << c.below);
        EXPECT_EQ(polygon_beyond(shape, c.point, c.below), c.beyond);
        if (c.beyond) {
            EXPECT_FALSE(polygon_contains(shape, c.point));
            EXPECT_EQ(polygon_outline_distance(shape, c.point, c.below), INFINITY);
        }
    }
}

} // namespace
} // namespace velodrae

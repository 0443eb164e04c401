#include "anatomy/geom.h"

#include <algorithm>

namespace velodrae {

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
    if (polyline.size() < 2) {
        return;
    }
    for (std::size_t i = 0; i + 1 < polyline.size() && out.size() < capacity; ++i) {
        const Vec2 p = polyline[i];
        const Vec2 q = polyline[i + 1];
        const bool sideP = Cross(u, p - o) >= 0.0;
        const bool sideQ = Cross(u, q - o) >= 0.0;
        if (sideP == sideQ) {
            continue;
        }
        const double denominator = Cross(u, q - p);
        if (std::abs(denominator) < 1e-15) {
            continue;
        }
        const double t = Cross(p - o, q - p) / denominator;
        if (t >= 0.0 && t <= maximum) {
            out.push_back(t);
            if (leaving != nullptr) {
                leaving->push_back(denominator < 0.0 ? 1 : 0);
            }
        }
    }
}

ClosestPoint closest_point_on_polyline(std::span<const Vec2> polyline, std::span<const double> arc,
                                       Vec2 point) {
    ClosestPoint best;
    double bestSquared = INFINITY;
    for (std::size_t i = 0; i + 1 < polyline.size(); ++i) {
        const Vec2 a = polyline[i];
        const Vec2 d = polyline[i + 1] - a;
        const double lengthSquared = d.x * d.x + d.y * d.y;
        if (lengthSquared < 1e-12) {
            continue;
        }
        const double t =
            std::clamp(((point.x - a.x) * d.x + (point.y - a.y) * d.y) / lengthSquared, 0.0, 1.0);
        const Vec2 c = a + d * t;
        const double dx = point.x - c.x;
        const double dy = point.y - c.y;
        const double distanceSquared = dx * dx + dy * dy;
        if (distanceSquared < bestSquared) {
            bestSquared = distanceSquared;
            const double distance = std::sqrt(distanceSquared);
            best.distance = distance;
            best.point = c;
            best.segment = int(i);
            best.arc_position = arc[i] + std::sqrt(lengthSquared) * t;
            best.signed_distance = Cross(point - a, d) > 0.0 ? distance : -distance;
        }
    }
    return best;
}

Clearance polyline_clearance(std::span<const Vec2> polyline, std::span<const double> arc,
                             std::span<const Vec2> points) {
    Clearance result;
    for (const Vec2 p : points) {
        const ClosestPoint c = closest_point_on_polyline(polyline, arc, p);
        if (c.segment >= 0 && c.signed_distance < result.clearance) {
            result.clearance = c.signed_distance;
            const Vec2 d = polyline[std::size_t(c.segment) + 1] - polyline[std::size_t(c.segment)];
            const double length = Length(d);
            result.normal = {d.y / length, -d.x / length};
        }
    }
    return result;
}

Vec2 polyline_point_at(std::span<const Vec2> polyline, std::span<const double> arc, double position) {
    if (polyline.empty()) {
        return {};
    }
    const std::size_t last = polyline.size() - 1;
    position = std::clamp(position, 0.0, arc[last]);
    for (std::size_t i = 0; i < last; ++i) {
        if (position <= arc[i + 1] || i + 1 == last) {
            const double length = arc[i + 1] - arc[i];
            if (length < 1e-9) {
                return polyline[i];
            }
            return Lerp(polyline[i], polyline[i + 1], std::clamp((position - arc[i]) / length, 0.0, 1.0));
        }
    }
    return polyline[last];
}

double polygon_signed_distance(std::span<const Vec2> polygon, Vec2 point) {
    if (polygon.size() < 2) {
        return INFINITY;
    }
    double bestSquared = INFINITY;
    bool inside = false;
    for (std::size_t i = 0; i + 1 < polygon.size(); ++i) {
        const Vec2 a = polygon[i];
        const Vec2 b = polygon[i + 1];
        const Vec2 d = b - a;
        const double lengthSquared = d.x * d.x + d.y * d.y;
        double t = 0.0;
        if (lengthSquared > 0.0) {
            t = std::clamp(((point.x - a.x) * d.x + (point.y - a.y) * d.y) / lengthSquared, 0.0, 1.0);
        }
        const double dx = point.x - (a.x + d.x * t);
        const double dy = point.y - (a.y + d.y * t);
        bestSquared = std::min(bestSquared, dx * dx + dy * dy);
        if ((a.y > point.y) != (b.y > point.y)) {
            const double x = a.x + (point.y - a.y) * d.x / d.y;
            if (point.x < x) {
                inside = !inside;
            }
        }
    }
    const double best = std::sqrt(bestSquared);
    return inside ? -best : best;
}

} // namespace velodrae

#include "anatomy/geom.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "lib/voice_math.h"

namespace velodrae {
namespace {

// Where the ray crosses segment p..q and whether it passes from below the segment to above it; false
// for a segment parallel to the ray or a crossing outside 0..maximum.
inline bool Crossing(Vec2 o, Vec2 u, Vec2 p, Vec2 q, double maximum, double& t, bool& leaving) {
    const double denominator = Cross(u, q - p);
    if (std::abs(denominator) < 1e-15) {
        return false;
    }
    t = Cross(p - o, q - p) / denominator;
    leaving = denominator < 0.0;
    return t >= 0.0 && t <= maximum;
}

// Records where the ray crosses segment p..q, if it does.
inline void AddCrossing(Vec2 o, Vec2 u, Vec2 p, Vec2 q, double maximum, std::vector<double>& out,
                        std::vector<unsigned char>* leaving) {
    double t;
    bool up;
    if (Crossing(o, u, p, q, maximum, t, up)) {
        out.push_back(t);
        if (leaving != nullptr) {
            leaving->push_back(up ? 1 : 0);
        }
    }
}

// Where the point's projection falls on a segment, clamped to it, from the point less the segment's
// start (px, py), its direction (dx, dy) and inverse squared length (0 when degenerate). Scalars, not
// Vec2: packed points would cross the stack in the distance loops.
inline double SegmentParameter(double px, double py, double dx, double dy, double inverse) {
    double t = (px * dx + py * dy) * inverse;
    t = t < 0.0 ? 0.0 : t;
    return t > 1.0 ? 1.0 : t;
}

// The squared distance of the point from the segment, in the same terms.
inline double SegmentDistanceSquared(double px, double py, double dx, double dy, double inverse) {
    const double t = SegmentParameter(px, py, dx, dy, inverse);
    const double ex = px - dx * t;
    const double ey = py - dy * t;
    return ex * ex + ey * ey;
}

} // namespace

void catmull_rom_points(std::span<const Vec2> c, int n, ArenaVector<Vec2>& out) {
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

void cubic_bezier_points(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int count, ArenaVector<Vec2>& out) {
    for (int k = 0; k < count; ++k) {
        const double t = count > 1 ? double(k) / (count - 1) : 0.0;
        const double u = 1.0 - t;
        out.push_back(u * u * u * p0 + 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t * p3);
    }
}

void quadratic_bezier_points(Vec2 p0, Vec2 p1, Vec2 p2, int count, ArenaVector<Vec2>& out) {
    for (int k = 0; k < count; ++k) {
        const double t = count > 1 ? double(k) / (count - 1) : 0.0;
        const double u = 1.0 - t;
        out.push_back(u * u * p0 + 2.0 * u * t * p1 + t * t * p2);
    }
}

void polyline_arc_lengths(std::span<const Vec2> polyline, ArenaVector<double>& out) {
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

namespace {

// Far-away padding: boxes and segments that no query comes near.
constexpr double kFar = 1e30;

// Bit k set for point first + k (k < kRayChunk + 4) on or left of the ray's line, as ray_polyline_hits
// decides it (Cross(u, q - o) >= 0).
inline std::uint32_t ChunkSidesPlain(const double* x, const double* y, Vec2 o, Vec2 u) {
    std::uint32_t bits = 0;
    for (int k = 0; k < PreparedPolyline::kRayChunk + 4; ++k) {
        bits |= std::uint32_t(u.x * (y[k] - o.y) - u.y * (x[k] - o.x) >= 0.0) << k;
    }
    return bits;
}

#if defined(__SSE2__)
inline std::uint32_t ChunkSidesSse2(const double* x, const double* y, Vec2 o, Vec2 u) {
    const __m128d ox = _mm_set1_pd(o.x);
    const __m128d oy = _mm_set1_pd(o.y);
    const __m128d ux = _mm_set1_pd(u.x);
    const __m128d uy = _mm_set1_pd(u.y);
    const __m128d zero = _mm_setzero_pd();
    std::uint32_t bits = 0;
    for (int k = 0; k < PreparedPolyline::kRayChunk + 4; k += 2) {
        const __m128d c = _mm_sub_pd(_mm_mul_pd(ux, _mm_sub_pd(_mm_loadu_pd(y + k), oy)),
                                     _mm_mul_pd(uy, _mm_sub_pd(_mm_loadu_pd(x + k), ox)));
        bits |= std::uint32_t(_mm_movemask_pd(_mm_cmpge_pd(c, zero))) << k;
    }
    return bits;
}
#endif

#if VELODRAE_KERNEL_DISPATCH
VELODRAE_TARGET_AVX2 __attribute__((always_inline)) inline std::uint32_t
ChunkSidesAvx2(const double* x, const double* y, Vec2 o, Vec2 u) {
    const __m256d ox = _mm256_set1_pd(o.x);
    const __m256d oy = _mm256_set1_pd(o.y);
    const __m256d ux = _mm256_set1_pd(u.x);
    const __m256d uy = _mm256_set1_pd(u.y);
    const __m256d zero = _mm256_setzero_pd();
    std::uint32_t bits = 0;
    for (int k = 0; k < PreparedPolyline::kRayChunk + 4; k += 4) {
        const __m256d c = _mm256_sub_pd(_mm256_mul_pd(ux, _mm256_sub_pd(_mm256_loadu_pd(y + k), oy)),
                                        _mm256_mul_pd(uy, _mm256_sub_pd(_mm256_loadu_pd(x + k), ox)));
        bits |= std::uint32_t(_mm256_movemask_pd(_mm256_cmp_pd(c, zero, _CMP_GE_OQ))) << k;
    }
    return bits;
}
// Read once at load; the processor's features are read first, as this runs as a static initialiser.
const bool kChunkSidesAvx2 = [] {
    __builtin_cpu_init();
    return bool(__builtin_cpu_supports("avx2"));
}();
#endif

// The ray chunks judged in one mask.
constexpr int kChunksAtOnce = 32;

// Bit c set for ray chunk base + c (of the 32 from base, a multiple of 32) unless its box lies wholly
// on one side of the ray's line: the box's distance range across the line, with a margin far beyond
// rounding, so that a box on one side holds no point on the other and so no crossing.
inline bool RayChunkAcross(double centreX, double centreY, double halfX, double halfY, Vec2 o, Vec2 u,
                           double ax, double ay) {
    const double centre = u.x * (centreY - o.y) - u.y * (centreX - o.x);
    const double reach = ay * halfX + ax * halfY;
    const double margin = 1e-9 * (std::abs(centre) + reach) + 1e-12;
    return !(centre - reach > margin || centre + reach < -margin);
}

inline std::uint32_t RayChunksAcrossPlain(const PreparedPolyline& polyline, int base, Vec2 o, Vec2 u) {
    const double ax = std::abs(u.x);
    const double ay = std::abs(u.y);
    std::uint32_t bits = 0;
    const int end = std::min(base + kChunksAtOnce, polyline.RayChunkCount());
    for (int c = base; c < end; ++c) {
        const std::size_t k = std::size_t(c);
        bits |= std::uint32_t(RayChunkAcross(polyline.ray_centre_x[k], polyline.ray_centre_y[k],
                                             polyline.ray_half_x[k], polyline.ray_half_y[k], o, u, ax, ay))
                << (c - base);
    }
    return bits;
}

#if VELODRAE_KERNEL_DISPATCH
// The same sums and comparisons as RayChunkAcross, four boxes to a vector; the arrays are padded to
// whole vectors and the padding's bits cleared.
VELODRAE_TARGET_AVX2 __attribute__((always_inline)) inline std::uint32_t
RayChunksAcrossAvx2(const PreparedPolyline& polyline, int base, Vec2 o, Vec2 u) {
    const __m256d ox = _mm256_set1_pd(o.x);
    const __m256d oy = _mm256_set1_pd(o.y);
    const __m256d ux = _mm256_set1_pd(u.x);
    const __m256d uy = _mm256_set1_pd(u.y);
    const __m256d ax = _mm256_set1_pd(std::abs(u.x));
    const __m256d ay = _mm256_set1_pd(std::abs(u.y));
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d relative = _mm256_set1_pd(1e-9);
    const __m256d absolute = _mm256_set1_pd(1e-12);
    const int chunks = std::min(polyline.RayChunkCount() - base, kChunksAtOnce);
    std::uint32_t bits = 0;
    for (int c = 0; c < chunks; c += 4) {
        const __m256d cx = _mm256_loadu_pd(polyline.ray_centre_x.data() + base + c);
        const __m256d cy = _mm256_loadu_pd(polyline.ray_centre_y.data() + base + c);
        const __m256d hx = _mm256_loadu_pd(polyline.ray_half_x.data() + base + c);
        const __m256d hy = _mm256_loadu_pd(polyline.ray_half_y.data() + base + c);
        const __m256d centre =
            _mm256_sub_pd(_mm256_mul_pd(ux, _mm256_sub_pd(cy, oy)), _mm256_mul_pd(uy, _mm256_sub_pd(cx, ox)));
        const __m256d reach = _mm256_add_pd(_mm256_mul_pd(ay, hx), _mm256_mul_pd(ax, hy));
        const __m256d margin = _mm256_add_pd(
            _mm256_mul_pd(relative, _mm256_add_pd(_mm256_andnot_pd(sign, centre), reach)), absolute);
        const __m256d beyond = _mm256_or_pd(
            _mm256_cmp_pd(_mm256_sub_pd(centre, reach), margin, _CMP_GT_OQ),
            _mm256_cmp_pd(_mm256_add_pd(centre, reach), _mm256_xor_pd(sign, margin), _CMP_LT_OQ));
        bits |= std::uint32_t(~_mm256_movemask_pd(beyond) & 0xF) << c;
    }
    return chunks >= 32 ? bits : bits & ((std::uint32_t(1) << chunks) - 1);
}
#endif

// The side tests of the processor's widest vectors, so that ray_polyline_hits is built once for each
// with its tests inlined.
struct BaseRayTests {
    static std::uint32_t Sides(const double* x, const double* y, Vec2 o, Vec2 u) {
#if defined(__SSE2__)
        return ChunkSidesSse2(x, y, o, u);
#else
        return ChunkSidesPlain(x, y, o, u);
#endif
    }
    static std::uint32_t Across(const PreparedPolyline& polyline, int base, Vec2 o, Vec2 u) {
        return RayChunksAcrossPlain(polyline, base, o, u);
    }
};

#if VELODRAE_KERNEL_DISPATCH
struct Avx2RayTests {
    VELODRAE_TARGET_AVX2 static std::uint32_t Sides(const double* x, const double* y, Vec2 o, Vec2 u) {
        return ChunkSidesAvx2(x, y, o, u);
    }
    VELODRAE_TARGET_AVX2 static std::uint32_t Across(const PreparedPolyline& polyline, int base, Vec2 o,
                                                     Vec2 u) {
        return RayChunksAcrossAvx2(polyline, base, o, u);
    }
};
#endif

// The hits in a list, in segment order, up to its capacity.
struct HitList {
    std::vector<double>& out;
    std::vector<unsigned char>* leaving;
    std::size_t capacity;
    bool Full() const { return out.size() >= capacity; }
    void Add(double t, bool up) {
        out.push_back(t);
        if (leaving != nullptr) {
            leaving->push_back(up ? 1 : 0);
        }
    }
};

// The least and greatest of the hits a list would hold, the first of equals kept as min_element and
// max_element keep it.
struct HitRange {
    std::size_t capacity;
    std::size_t count = 0;
    double least = INFINITY;
    double greatest = -INFINITY;
    bool Full() const { return count >= capacity; }
    void Add(double t, bool) {
        ++count;
        least = t < least ? t : least;
        greatest = greatest < t ? t : greatest;
    }
};

template <typename Tests, typename Hits>
__attribute__((always_inline)) inline void RayHits(Vec2 o, Vec2 u, const PreparedPolyline& polyline,
                                                   double maximum, Hits& hits) {
    const int segments = polyline.SegmentCount();
    const Vec2* pts = polyline.points.data();
    for (int base = 0; base < polyline.RayChunkCount() && !hits.Full(); base += kChunksAtOnce) {
        for (std::uint32_t open = Tests::Across(polyline, base, o, u); open != 0 && !hits.Full();
             open &= open - 1) {
            const int first = (base + __builtin_ctz(open)) * PreparedPolyline::kRayChunk;
            const int count = std::min(PreparedPolyline::kRayChunk, segments - first);
            const std::uint32_t sides =
                Tests::Sides(polyline.x.data() + first, polyline.y.data() + first, o, u);
            // Segment first + k crosses where the sides of its ends differ.
            std::uint32_t crossed = (sides ^ (sides >> 1)) & ((std::uint32_t(1) << count) - 1);
            for (; crossed != 0 && !hits.Full(); crossed &= crossed - 1) {
                const int i = first + __builtin_ctz(crossed);
                double t;
                bool up;
                if (Crossing(o, u, pts[i], pts[i + 1], maximum, t, up)) {
                    hits.Add(t, up);
                }
            }
        }
    }
}

#if VELODRAE_KERNEL_DISPATCH
// Flattened, so that the side tests are inlined into the loop built for their instruction set.
template <typename Hits>
VELODRAE_TARGET_AVX2 __attribute__((flatten)) void
RayHitsAvx2(Vec2 o, Vec2 u, const PreparedPolyline& polyline, double maximum, Hits& hits) {
    RayHits<Avx2RayTests>(o, u, polyline, maximum, hits);
}
#endif

template <typename Hits>
void RayHitsBase(Vec2 o, Vec2 u, const PreparedPolyline& polyline, double maximum, Hits& hits) {
    RayHits<BaseRayTests>(o, u, polyline, maximum, hits);
}

template <typename Hits>
void DispatchRayHits(Vec2 o, Vec2 u, const PreparedPolyline& polyline, double maximum, Hits& hits) {
#if VELODRAE_KERNEL_DISPATCH
    if (kChunkSidesAvx2) {
        RayHitsAvx2(o, u, polyline, maximum, hits);
        return;
    }
#endif
    RayHitsBase(o, u, polyline, maximum, hits);
}

} // namespace

void ray_polyline_hits(Vec2 o, Vec2 u, const PreparedPolyline& polyline, double maximum,
                       std::vector<double>& out, std::vector<unsigned char>* leaving) {
    out.clear();
    if (leaving != nullptr) {
        leaving->clear();
    }
    HitList hits{out, leaving, out.capacity()};
    DispatchRayHits(o, u, polyline, maximum, hits);
}

bool ray_polyline_hit_range(Vec2 o, Vec2 u, const PreparedPolyline& polyline, double maximum,
                            std::size_t capacity, double& least, double& greatest) {
    HitRange hits{capacity};
    DispatchRayHits(o, u, polyline, maximum, hits);
    least = hits.least;
    greatest = hits.greatest;
    return hits.count > 0;
}

void PreparedPolyline::Reserve(std::size_t n) {
    for (auto* v : {&x,
                    &y,
                    &arc,
                    &start_x,
                    &start_y,
                    &dir_x,
                    &dir_y,
                    &inv_length_squared,
                    &length,
                    &scratch_distance,
                    &scratch_bound,
                    &scratch_chunk_least,
                    &chunk_min_x,
                    &chunk_max_x,
                    &chunk_min_y,
                    &chunk_max_y,
                    &ray_centre_x,
                    &ray_centre_y,
                    &ray_half_x,
                    &ray_half_y}) {
        v->reserve(n + 2 * kRayChunk);
    }
    points.reserve(n);
}

namespace {

// Start, direction, inverse squared length (0 when degenerate) and length of each segment, with the
// divisions and square roots side by side in lanes.
VELODRAE_SIMD_CLONES void SegmentData(const double* __restrict x, const double* __restrict y, int segments,
                                      double* __restrict startX, double* __restrict startY,
                                      double* __restrict dirX, double* __restrict dirY,
                                      double* __restrict inverse, double* __restrict length) {
    for (int i = 0; i < segments; ++i) {
        const double dx = x[i + 1] - x[i];
        const double dy = y[i + 1] - y[i];
        const double lengthSquared = dx * dx + dy * dy;
        startX[i] = x[i];
        startY[i] = y[i];
        dirX[i] = dx;
        dirY[i] = dy;
        inverse[i] = lengthSquared < 1e-12 ? 0.0 : 1.0 / lengthSquared;
        length[i] = std::sqrt(lengthSquared);
    }
}

} // namespace

void PreparedPolyline::Assign(std::span<const Vec2> polyline, bool withSegments) {
    points.assign(polyline.begin(), polyline.end());
    const int n = int(points.size());
    const int segments = SegmentCount();
    // The points, and after them copies of the last up to whole ray chunks and four more, so that a
    // chunk's sides are taken in full vectors.
    const int rayChunks = (segments + kRayChunk - 1) / kRayChunk;
    const int paddedPoints = n == 0 ? 0 : std::max(n, rayChunks * kRayChunk + 5);
    x.resize(std::size_t(paddedPoints));
    y.resize(std::size_t(paddedPoints));
    for (int i = 0; i < n; ++i) {
        x[std::size_t(i)] = points[std::size_t(i)].x;
        y[std::size_t(i)] = points[std::size_t(i)].y;
    }
    for (int i = n; i < paddedPoints; ++i) {
        x[std::size_t(i)] = points[std::size_t(n - 1)].x;
        y[std::size_t(i)] = points[std::size_t(n - 1)].y;
    }
    const auto box = [&](int first, int last, double& minX, double& maxX, double& minY, double& maxY) {
        minX = minY = INFINITY;
        maxX = maxY = -INFINITY;
        for (int i = first; i <= last; ++i) {
            minX = MinOf(minX, x[std::size_t(i)]);
            maxX = MaxOf(maxX, x[std::size_t(i)]);
            minY = MinOf(minY, y[std::size_t(i)]);
            maxY = MaxOf(maxY, y[std::size_t(i)]);
        }
    };
    // Padded with empty boxes to whole vectors for the side tests; their bits are cleared.
    ray_chunk_count = rayChunks;
    for (auto* v : {&ray_centre_x, &ray_centre_y, &ray_half_x, &ray_half_y}) {
        v->assign(std::size_t((rayChunks + 3) / 4 * 4), 0.0);
    }
    for (int c = 0; c < rayChunks; ++c) {
        double minX, maxX, minY, maxY;
        box(c * kRayChunk, std::min((c + 1) * kRayChunk, segments), minX, maxX, minY, maxY);
        const double halfX = 0.5 * (maxX - minX);
        const double halfY = 0.5 * (maxY - minY);
        ray_centre_x[std::size_t(c)] = minX + halfX;
        ray_centre_y[std::size_t(c)] = minY + halfY;
        ray_half_x[std::size_t(c)] = halfX;
        ray_half_y[std::size_t(c)] = halfY;
    }
    // Segments in whole chunks, padded with degenerate far-away ones, and boxes in whole groups of
    // four, padded with far-away ones: the distance loops run in full vectors.
    const int chunks = withSegments ? (segments + kChunk - 1) / kChunk : 0;
    const int paddedSegments = chunks * kChunk;
    for (auto* v : {&start_x, &start_y, &dir_x, &dir_y, &inv_length_squared, &length}) {
        v->resize(std::size_t(paddedSegments));
    }
    SegmentData(x.data(), y.data(), withSegments ? segments : 0, start_x.data(), start_y.data(), dir_x.data(),
                dir_y.data(), inv_length_squared.data(), length.data());
    for (int i = withSegments ? segments : 0; i < paddedSegments; ++i) {
        const std::size_t k = std::size_t(i);
        start_x[k] = start_y[k] = kFar;
        dir_x[k] = dir_y[k] = inv_length_squared[k] = length[k] = 0.0;
    }
    // Cumulative lengths, summed as polyline_arc_lengths sums them.
    arc.resize(withSegments ? std::size_t(n) : 0);
    double total = 0.0;
    for (int i = 0; withSegments && i < n; ++i) {
        total = i == 0 ? 0.0 : total + length[std::size_t(i) - 1];
        arc[std::size_t(i)] = total;
    }
    chunk_count = chunks;
    const int paddedChunks = (chunks + 3) / 4 * 4;
    for (auto* v :
         {&chunk_min_x, &chunk_max_x, &chunk_min_y, &chunk_max_y, &scratch_bound, &scratch_chunk_least}) {
        v->resize(std::size_t(paddedChunks));
    }
    box_min_x = box_min_y = INFINITY;
    box_max_x = box_max_y = -INFINITY;
    for (int c = 0; c < paddedChunks; ++c) {
        const std::size_t k = std::size_t(c);
        if (c >= chunks) {
            chunk_min_x[k] = chunk_max_x[k] = chunk_min_y[k] = chunk_max_y[k] = kFar;
            continue;
        }
        box(c * kChunk, std::min(c * kChunk + kChunk, segments), chunk_min_x[k], chunk_max_x[k],
            chunk_min_y[k], chunk_max_y[k]);
        box_min_x = MinOf(box_min_x, chunk_min_x[k]);
        box_max_x = MaxOf(box_max_x, chunk_max_x[k]);
        box_min_y = MinOf(box_min_y, chunk_min_y[k]);
        box_max_y = MaxOf(box_max_y, chunk_max_y[k]);
    }
    scratch_distance.resize(std::size_t(paddedSegments));
}

namespace {

// The squared distance of the point from a box, which no segment in it is nearer than. A box holding
// a smaller one is never the farther, rounding included.
inline double BoxBound(double minX, double maxX, double minY, double maxY, Vec2 point) {
    const double dx = MaxOf(MaxOf(minX - point.x, 0.0), point.x - maxX);
    const double dy = MaxOf(MaxOf(minY - point.y, 0.0), point.y - maxY);
    return dx * dx + dy * dy;
}

// Whether a box at squared distance `box` may hold a segment nearer than the squared `best`:
// rounding moves a distance by far less than 1e-12 cm here.
inline bool Reachable(double box, double best) {
    return box <= best * (1.0 + 1e-6) + 1e-16;
}

// The least squared distance of the point from the segments (degenerate ones left out when
// `skipDegenerate`), and in `index`, when given, the first segment at it; when no segment is nearer
// than `ceiling` (squared), infinity and -1 instead.
// The chunk nearest by its box is measured first, then each other chunk whose box is not beyond the
// least found by more than any rounding of the two could make up: the chunks left out hold only
// segments farther than the least, so neither the least nor the first segment at it changes.
VELODRAE_SIMD_CLONES double NearestOnPolyline(const PreparedPolyline& polyline, Vec2 point,
                                              bool skipDegenerate, int* index, double ceiling) {
    const int chunks = polyline.ChunkCount();
    double* __restrict bound = polyline.scratch_bound.data();
    double* __restrict chunkLeast = polyline.scratch_chunk_least.data();
    double* __restrict distance = polyline.scratch_distance.data();
    if (index != nullptr) {
        *index = -1;
    }
    if (chunks == 0) {
        return INFINITY;
    }
    // The boxes and segments are padded to whole vectors with far-away ones that never come nearest.
    const int paddedChunks = int(polyline.chunk_min_x.size());
    const double* __restrict minX = polyline.chunk_min_x.data();
    const double* __restrict maxX = polyline.chunk_max_x.data();
    const double* __restrict minY = polyline.chunk_min_y.data();
    const double* __restrict maxY = polyline.chunk_max_y.data();
    for (int c = 0; c < paddedChunks; ++c) {
        bound[c] = BoxBound(minX[c], maxX[c], minY[c], maxY[c], point);
        chunkLeast[c] = INFINITY;
    }
    int nearest = 0;
    for (int c = 1; c < chunks; ++c) {
        nearest = bound[c] < bound[nearest] ? c : nearest;
    }
    const double* __restrict ax = polyline.start_x.data();
    const double* __restrict ay = polyline.start_y.data();
    const double* __restrict dxs = polyline.dir_x.data();
    const double* __restrict dys = polyline.dir_y.data();
    const double* __restrict inv = polyline.inv_length_squared.data();
    const auto measure = [&](int c) {
        const int first = c * PreparedPolyline::kChunk;
        double least = INFINITY;
#pragma omp simd reduction(min : least)
        for (int i = first; i < first + PreparedPolyline::kChunk; ++i) {
            const double squared =
                SegmentDistanceSquared(point.x - ax[i], point.y - ay[i], dxs[i], dys[i], inv[i]);
            // A sum of squares is never -0, and the least of NaN-free values does not depend on order.
            const double d = skipDegenerate && inv[i] == 0.0 ? INFINITY : squared;
            distance[i] = d;
            least = d < least ? d : least;
        }
        chunkLeast[c] = least;
        return least;
    };
    double best = ceiling;
    if (Reachable(bound[nearest], best)) {
        const double least = measure(nearest);
        best = least < best ? least : best;
    }
    // The other chunks within reach of the least so far, as bits: measuring a few more than the
    // least at the end would need changes nothing, and saves a branch per chunk.
    std::uint64_t within = 0;
    for (int c = 0; c < chunks && c < 64; ++c) {
        within |= std::uint64_t(Reachable(bound[c], best)) << c;
    }
    within &= nearest < 64 ? ~(std::uint64_t(1) << nearest) : ~std::uint64_t(0);
    for (; within != 0; within &= within - 1) {
        const double least = measure(__builtin_ctzll(within));
        best = least < best ? least : best;
    }
    for (int c = 64; c < chunks; ++c) {
        if (c != nearest && Reachable(bound[c], best)) {
            const double least = measure(c);
            best = least < best ? least : best;
        }
    }
    if (!(best < ceiling)) {
        return INFINITY;
    }
    if (index != nullptr) {
        int c = 0;
        while (chunkLeast[c] != best) {
            ++c;
        }
        int i = c * PreparedPolyline::kChunk;
        while (distance[i] != best) {
            ++i;
        }
        *index = i;
    }
    return best;
}

// A squared ceiling that every squared distance whose root is below `distance` stays under.
double SquaredAbove(double distance) {
    if (!(distance < INFINITY)) {
        return INFINITY;
    }
    const double raised = std::max(distance, 0.0) * (1.0 + 1e-9);
    return raised * raised;
}

// The closest point on segment i, found nearest at squared distance d.
ClosestPoint OnSegment(const PreparedPolyline& polyline, Vec2 point, int segment, double d) {
    ClosestPoint c;
    const std::size_t i = std::size_t(segment);
    const Vec2 a{polyline.start_x[i], polyline.start_y[i]};
    const Vec2 dir = polyline.Direction(segment);
    const double t =
        SegmentParameter(point.x - a.x, point.y - a.y, dir.x, dir.y, polyline.inv_length_squared[i]);
    c.segment = segment;
    c.distance = std::sqrt(d);
    c.point = a + dir * t;
    c.arc_position = polyline.arc[i] + polyline.length[i] * t;
    c.signed_distance = Cross(point - a, dir) > 0.0 ? c.distance : -c.distance;
    return c;
}

} // namespace

ClosestPoint closest_point_on_polyline(const PreparedPolyline& polyline, Vec2 point, double below) {
    int segment;
    const double d = NearestOnPolyline(polyline, point, true, &segment, SquaredAbove(below));
    return segment < 0 ? ClosestPoint{} : OnSegment(polyline, point, segment, d);
}

namespace {

// Keeps the measured point's signed distance where it is smaller than the clearance so far.
void ChooseClearance(const PreparedPolyline& polyline, const ClosestPoint& c, Clearance& result) {
    if (c.segment >= 0 && c.signed_distance < result.clearance) {
        result.clearance = c.signed_distance;
        const Vec2 d = polyline.Direction(c.segment);
        const double length = polyline.length[std::size_t(c.segment)];
        result.normal = {d.y / length, -d.x / length};
    }
}

} // namespace

namespace {

// Points taken together: one vector's lanes. Neighbouring points share their near segments.
constexpr int kClearanceBlock = 4;

using Lanes = double __attribute__((vector_size(kClearanceBlock * sizeof(double))));

// The least squared distance of each of kClearanceBlock points from the polyline's non-degenerate
// segments and the first segment at it, where it is below the squared `ceiling` (-1 otherwise), each
// segment's data loaded once for all the points. The chunk nearest the first point by its box is
// measured first, then each other chunk within reach (as NearestOnPolyline judges it) of some
// point's least so far: a chunk left out holds, for every point, only segments farther than its
// least. Equal distances keep the lower segment, so the result is the single query's to the bit.
VELODRAE_SIMD_CLONES void NearestOfBlock(const PreparedPolyline& polyline, const double* px, const double* py,
                                         double ceiling, double* bestOut, double* segmentOut) {
    // In registers across the segments: lanes kept in memory would be stored and reloaded per segment.
    Lanes x, y, best, segment;
    for (int j = 0; j < kClearanceBlock; ++j) {
        x[j] = px[j];
        y[j] = py[j];
        best[j] = ceiling;
        segment[j] = -1.0;
    }
    const Lanes zero = x - x;
    const Lanes one = zero + 1.0;
    const int chunks = polyline.ChunkCount();
    const double* minX = polyline.chunk_min_x.data();
    const double* maxX = polyline.chunk_max_x.data();
    const double* minY = polyline.chunk_min_y.data();
    const double* maxY = polyline.chunk_max_y.data();
    const auto measure = [&](int c) {
        const int first = c * PreparedPolyline::kChunk;
        for (int i = first; i < first + PreparedPolyline::kChunk; ++i) {
            const std::size_t k = std::size_t(i);
            const double inverse = polyline.inv_length_squared[k];
            if (inverse == 0.0) {
                continue; // degenerate or padding
            }
            const double dx = polyline.dir_x[k];
            const double dy = polyline.dir_y[k];
            // SegmentDistanceSquared, operation for operation.
            const Lanes ex0 = x - polyline.start_x[k];
            const Lanes ey0 = y - polyline.start_y[k];
            Lanes t = (ex0 * dx + ey0 * dy) * inverse;
            t = t < zero ? zero : t;
            t = t > one ? one : t;
            const Lanes ex = ex0 - dx * t;
            const Lanes ey = ey0 - dy * t;
            const Lanes d = ex * ex + ey * ey;
            const Lanes index = zero + double(i);
            const auto nearer = (d < best) | ((d == best) & (index < segment));
            best = nearer ? d : best;
            segment = nearer ? index : segment;
        }
    };
    if (chunks > 0) {
        int nearest = 0;
        double nearestBound = INFINITY;
        for (int c = 0; c < chunks; ++c) {
            const double b = BoxBound(minX[c], maxX[c], minY[c], maxY[c], {px[0], py[0]});
            nearest = b < nearestBound ? c : nearest;
            nearestBound = b < nearestBound ? b : nearestBound;
        }
        // BoxBound and Reachable of each point, operation for operation, in the lanes.
        const auto within = [&](int c) {
            const Lanes lowX = minX[c] - x;
            const Lanes lowY = minY[c] - y;
            const Lanes highX = x - maxX[c];
            const Lanes highY = y - maxY[c];
            Lanes dx = lowX < zero ? zero : lowX;
            dx = dx < highX ? highX : dx;
            Lanes dy = lowY < zero ? zero : lowY;
            dy = dy < highY ? highY : dy;
            const Lanes bound = dx * dx + dy * dy;
            const auto reachable = bound <= best * (1.0 + 1e-6) + 1e-16;
            bool any = false;
            for (int j = 0; j < kClearanceBlock; ++j) {
                any |= reachable[j] != 0;
            }
            return any;
        };
        if (within(nearest)) {
            measure(nearest);
        }
        for (int c = 0; c < chunks; ++c) {
            if (c != nearest && within(c)) {
                measure(c);
            }
        }
    }
    for (int j = 0; j < kClearanceBlock; ++j) {
        bestOut[j] = best[j];
        segmentOut[j] = segment[j];
    }
}

} // namespace

void closest_points_on_polyline(const PreparedPolyline& polyline, std::span<const Vec2> points,
                                std::span<ClosestPoint> out, double below) {
    const double ceiling = SquaredAbove(below);
    alignas(32) double px[kClearanceBlock], py[kClearanceBlock], best[kClearanceBlock],
        segment[kClearanceBlock];
    for (std::size_t first = 0; first < points.size(); first += kClearanceBlock) {
        const std::size_t count = std::min(points.size() - first, std::size_t(kClearanceBlock));
        // Lanes past the points repeat the last; their results are not read.
        for (std::size_t j = 0; j < std::size_t(kClearanceBlock); ++j) {
            const Vec2 p = points[first + std::min(j, count - 1)];
            px[j] = p.x;
            py[j] = p.y;
        }
        NearestOfBlock(polyline, px, py, ceiling, best, segment);
        for (std::size_t j = 0; j < count; ++j) {
            out[first + j] = segment[j] < 0.0
                                 ? ClosestPoint{}
                                 : OnSegment(polyline, points[first + j], int(segment[j]), best[j]);
        }
    }
}

Clearance polyline_clearance(const PreparedPolyline& polyline, std::span<const Vec2> points) {
    Clearance result;
    ClosestPoint closest[kClearanceBlock];
    for (std::size_t first = 0; first < points.size(); first += kClearanceBlock) {
        const std::size_t count = std::min(points.size() - first, std::size_t(kClearanceBlock));
        closest_points_on_polyline(polyline, points.subspan(first, count), std::span(closest, count));
        for (std::size_t j = 0; j < count; ++j) {
            ChooseClearance(polyline, closest[j], result);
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
    if (last == 0) {
        return points[0];
    }
    position = std::clamp(position, 0.0, arc[last]);
    // The first segment whose end lies at or beyond the position, the last if none does; the arc
    // lengths never fall, so a binary search finds the segment a walk from the start would.
    const std::size_t i =
        std::size_t(std::lower_bound(arc.begin() + 1, arc.begin() + std::ptrdiff_t(last), position) -
                    arc.begin()) -
        1;
    const double length = arc[i + 1] - arc[i];
    if (length < 1e-9) {
        return points[i];
    }
    return Lerp(points[i], points[i + 1], std::clamp((position - arc[i]) / length, 0.0, 1.0));
}

double polygon_outline_distance(const PreparedPolyline& polygon, Vec2 point, double below) {
    return std::sqrt(NearestOnPolyline(polygon, point, false, nullptr, SquaredAbove(below)));
}

namespace {

// Whether the horizontal ray from the point toward +x crosses segment a..b.
inline bool CrossesToTheRight(Vec2 a, Vec2 b, Vec2 point) {
    return (a.y > point.y) != (b.y > point.y) && point.x < a.x + (point.y - a.y) * (b.x - a.x) / (b.y - a.y);
}

} // namespace

bool polygon_contains(const PreparedPolyline& polygon, Vec2 point) {
    // A chunk wholly above or below the point has no crossing.
    bool inside = false;
    const int segments = polygon.SegmentCount();
    for (int c = 0; c < polygon.ChunkCount(); ++c) {
        const std::size_t k = std::size_t(c);
        if (point.y < polygon.chunk_min_y[k] || point.y >= polygon.chunk_max_y[k]) {
            continue;
        }
        const int first = c * PreparedPolyline::kChunk;
        for (int i = first; i < std::min(first + PreparedPolyline::kChunk, segments); ++i) {
            if (CrossesToTheRight(polygon.points[std::size_t(i)], polygon.points[std::size_t(i) + 1],
                                  point)) {
                inside = !inside;
            }
        }
    }
    return inside;
}

bool polygon_beyond(const PreparedPolyline& polygon, Vec2 point, double below) {
    // Off the box by far more than rounding, a point is outside: left of it, the ray to the right
    // crosses every edge that spans its height, an even number; elsewhere none. And as no chunk's box
    // is nearer than the whole box, the distance query would measure none of them.
    const double bound =
        BoxBound(polygon.box_min_x, polygon.box_max_x, polygon.box_min_y, polygon.box_max_y, point);
    return bound > 1e-12 && (!(below > 0.0) || !Reachable(bound, SquaredAbove(below)));
}

double polygon_signed_distance(const PreparedPolyline& polygon, Vec2 point) {
    if (polygon.points.size() < 2) {
        return INFINITY;
    }
    const double distance = polygon_outline_distance(polygon, point);
    return polygon_contains(polygon, point) ? -distance : distance;
}

namespace reference {

ClosestPoint closest_point_on_polyline(const PreparedPolyline& polyline, Vec2 point) {
    double bestSquared = INFINITY;
    int bestSegment = -1;
    for (int i = 0; i < polyline.SegmentCount(); ++i) {
        const std::size_t k = std::size_t(i);
        const double d =
            SegmentDistanceSquared(point.x - polyline.start_x[k], point.y - polyline.start_y[k],
                                   polyline.dir_x[k], polyline.dir_y[k], polyline.inv_length_squared[k]);
        if (polyline.inv_length_squared[k] != 0.0 && d < bestSquared) {
            bestSquared = d;
            bestSegment = i;
        }
    }
    return bestSegment < 0 ? ClosestPoint{} : OnSegment(polyline, point, bestSegment, bestSquared);
}

Clearance polyline_clearance(const PreparedPolyline& polyline, std::span<const Vec2> points) {
    Clearance result;
    for (const Vec2 p : points) {
        const ClosestPoint c = reference::closest_point_on_polyline(polyline, p);
        ChooseClearance(polyline, c, result);
    }
    return result;
}

double polygon_signed_distance(const PreparedPolyline& polygon, Vec2 point) {
    if (polygon.points.size() < 2) {
        return INFINITY;
    }
    double bestSquared = INFINITY;
    bool inside = false;
    for (int i = 0; i < polygon.SegmentCount(); ++i) {
        const std::size_t k = std::size_t(i);
        bestSquared =
            std::min(bestSquared, SegmentDistanceSquared(point.x - polygon.start_x[k],
                                                         point.y - polygon.start_y[k], polygon.dir_x[k],
                                                         polygon.dir_y[k], polygon.inv_length_squared[k]));
        if (CrossesToTheRight(polygon.points[k], polygon.points[k + 1], point)) {
            inside = !inside;
        }
    }
    const double best = std::sqrt(bestSquared);
    return inside ? -best : best;
}

} // namespace reference

} // namespace velodrae

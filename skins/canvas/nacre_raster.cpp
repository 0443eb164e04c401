/*
 * Turns triangles into an image in three steps that share the buffers in NacreMobileState.
 * EnsureNacreRaster sizes and clears the sample buffers, RasterNacreTriangle fills them triangle
 * by triangle through the view that NacreSampleGrid returns, and ResolveNacreRaster folds each
 * block of q x q samples into one bitmap pixel. The steps run in that order with the same q
 * throughout, since q is not stored and the later steps index by it. Triangles may come in any
 * order, because the depth buffer decides which one a sample shows.
 */
#include "skins/canvas/nacre_raster.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr float kDegenerateArea = 1e-5f;
// Slightly negative weights still pass, so rounding opens no gaps between triangles that share an
// edge.
constexpr float kInsideTolerance = -1e-5f;

// The clamp comes before the conversion because converting a float outside the integer's range is
// undefined.
inline std::uint32_t Channel(float v) {
    return v > 0.0f ? std::uint32_t(std::min(v, 255.0f)) : 0u; // NaN fails the test and gives 0
}

// An opaque sample colour.
inline std::uint32_t Pack(float red, float green, float blue) {
    // The full alpha also marks the sample as covered: ResolveNacreRaster counts samples with
    // non-zero alpha, so a black one still counts.
    return 0xFF000000u | Channel(red) << 16 | Channel(green) << 8 | Channel(blue);
}

float Red(std::uint32_t c) {
    return float((c >> 16) & 0xFFu);
}
float Green(std::uint32_t c) {
    return float((c >> 8) & 0xFFu);
}
float Blue(std::uint32_t c) {
    return float(c & 0xFFu);
}

} // namespace

std::uint32_t PackArgbClamped(float red, float green, float blue, float alpha) {
    return Channel(alpha) << 24 | Channel(red) << 16 | Channel(green) << 8 | Channel(blue);
}

bool EnsureNacreRaster(NacreMobileState& buffers, int width, int height, int q) {
    if (width <= 0 || height <= 0 || q <= 0) {
        return false;
    }
    const std::size_t samples = std::size_t(width) * std::size_t(height) * std::size_t(q) * std::size_t(q);
    try {
        // Both buffers are refilled on every call, even at an unchanged size, since depths left
        // from the last frame would hide the new triangles. The bitmap needs no clearing, as
        // ResolveNacreRaster writes every pixel of it.
        buffers.rasterDepth.assign(samples, 0.0f);
        buffers.rasterColour.assign(samples, 0u);
        if (width != buffers.rasterWidth || height != buffers.rasterHeight) {
            // The recorded size is zero while the bitmap is being replaced, so it never promises
            // pixels that an interrupted allocation did not deliver.
            buffers.rasterWidth = 0;
            buffers.rasterHeight = 0;
            buffers.rasterBitmap.assign(std::size_t(width) * std::size_t(height), 0u);
            buffers.rasterWidth = width;
            buffers.rasterHeight = height;
        }
    } catch (const std::bad_alloc&) {
        // All three are emptied together and the size zeroed, so a grid taken after a failure has
        // no columns or rows and nothing is drawn or resolved.
        buffers.rasterDepth = {};
        buffers.rasterColour = {};
        buffers.rasterBitmap = {};
        buffers.rasterWidth = buffers.rasterHeight = 0;
        return false;
    }
    return true;
}

// The result points into the state's own buffers, so take it again after each EnsureNacreRaster,
// which may move them.
NacreRasterTarget NacreSampleGrid(NacreMobileState& buffers, int q) {
    return {buffers.rasterDepth.data(), buffers.rasterColour.data(), buffers.rasterWidth * q,
            buffers.rasterHeight * q};
}

void RasterNacreTriangle(const NacreRasterTarget& target, const NacreRasterVertex& t0,
                         const NacreRasterVertex& t1, const NacreRasterVertex& t2) {
    const NacreRasterVertex* v0 = &t0;
    const NacreRasterVertex* v1 = &t1;
    const NacreRasterVertex* v2 = &t2;
    // Twice the signed area: (0,0), (4,0), (0,4) gives 16, and swapping the last two gives -16.
    float area = (v2->y - v0->y) * (v1->x - v0->x) - (v1->y - v0->y) * (v2->x - v0->x);
    if (!(std::fabs(area) >= kDegenerateArea) || !std::isfinite(area)) {
        return; // also non-finite coordinates
    }
    // Swapping the pointers makes the inside weights positive for either winding, and each vertex
    // keeps its own depth and colour.
    if (area < 0.0f) {
        std::swap(v1, v2);
        area = -area;
    }
    const float minX = std::min({v0->x, v1->x, v2->x}), maxX = std::max({v0->x, v1->x, v2->x});
    const float minY = std::min({v0->y, v1->y, v2->y}), maxY = std::max({v0->y, v1->y, v2->y});
    if (!(maxX >= 0.0f && maxY >= 0.0f && minX <= float(target.width) && minY <= float(target.height))) {
        return;
    }
    // Clamped to the grid before the conversion, so far-off vertices stay in int range.
    const float gridW = float(target.width), gridH = float(target.height);
    // Samples sit at column + 0.5, so these are the first and last centres within the bounds: x
    // from 2.3 to 5.2 gives columns 2 to 4.
    const int c0 = int(std::ceil(std::max(minX, 0.0f) - 0.5f));
    const int c1 = std::min(int(std::floor(std::min(maxX, gridW) - 0.5f)), target.width - 1);
    const int r0 = int(std::ceil(std::max(minY, 0.0f) - 0.5f));
    const int r1 = std::min(int(std::floor(std::min(maxY, gridH) - 0.5f)), target.height - 1);
    if (c0 > c1 || r0 > r1) {
        return;
    }

    // Edge functions: e_i is twice the area of the triangle the sample makes with the edge
    // opposite vertex i, so e_i / area is vertex i's barycentric weight.
    const float inv = 1.0f / area;
    const float ax = (v2->x - v1->x) * inv, ay = (v2->y - v1->y) * inv; // opposite v0
    const float bx = (v0->x - v2->x) * inv, by = (v0->y - v2->y) * inv; // opposite v1
    const float cx = (v1->x - v0->x) * inv, cy = (v1->y - v0->y) * inv; // opposite v2
    // Needs z below the eye distance, as there is no clipping against the eye. Nearer vertices get
    // larger values: z = 0.9 gives 1, z = 0 about 0.53.
    const float w0 = 1.0f / (kNacreEyeDistance - v0->z);
    const float w1 = 1.0f / (kNacreEyeDistance - v1->z);
    const float w2 = 1.0f / (kNacreEyeDistance - v2->z);
    // Colour over distance is linear across the screen while colour itself is not, so the products
    // are interpolated and divided by the interpolated w. Halfway between red 255 at w = 1 and red
    // 0 at w = 0.5 this gives 127.5 / 0.75 = 170.
    const float r0c = Red(v0->colour) * w0, g0c = Green(v0->colour) * w0, b0c = Blue(v0->colour) * w0;
    const float r1c = Red(v1->colour) * w1, g1c = Green(v1->colour) * w1, b1c = Blue(v1->colour) * w1;
    const float r2c = Red(v2->colour) * w2, g2c = Green(v2->colour) * w2, b2c = Blue(v2->colour) * w2;

    // Per row each weight is linear in x, b = slope x + offset; the columns where all three can
    // pass the test form one span, widened by a column so the per-sample test alone decides.
    const float slopes[3] = {-ay, -by, -cy};
    for (int row = r0; row <= r1; ++row) {
        const float py = float(row) + 0.5f;
        const float o0 = ax * (py - v1->y) + ay * v1->x;
        const float o1 = bx * (py - v2->y) + by * v2->x;
        const float o2 = cx * (py - v0->y) + cy * v0->x;
        const float offsets[3] = {o0, o1, o2};
        float lo = float(c0), hi = float(c1);
        for (int e = 0; e < 3; ++e) {
            const float bound = (kInsideTolerance - offsets[e]) / slopes[e] - 0.5f; // column of b = -1e-5
            // A rising weight limits the span on the left, a falling one on the right. A constant
            // weight either leaves the span alone or empties the row, and its bound, a division by
            // zero, goes unused.
            if (slopes[e] > 0.0f) {
                lo = std::max(lo, std::floor(bound));
            } else if (slopes[e] < 0.0f) {
                hi = std::min(hi, std::ceil(bound));
            } else if (offsets[e] < kInsideTolerance) {
                hi = lo - 1.0f;
            }
        }
        if (!(lo <= hi)) {
            continue;
        }
        const std::size_t base = std::size_t(row) * std::size_t(target.width);
        // The span starts as c0..c1 and only shrinks, so both conversions stay inside the grid.
        for (int col = int(lo); col <= int(hi); ++col) {
            const float px = float(col) + 0.5f;
            const float b0 = o0 - ay * px;
            const float b1 = o1 - by * px;
            const float b2 = o2 - cy * px;
            if (b0 < kInsideTolerance || b1 < kInsideTolerance || b2 < kInsideTolerance) {
                continue;
            }
            const float w = b0 * w0 + b1 * w1 + b2 * w2;
            float& depth = target.depth[base + std::size_t(col)];
            // Cleared samples hold 0, so the first triangle with a positive w always lands.
            if (depth >= w) {
                continue;
            }
            depth = w;
            const float k = 1.0f / w;
            target.colour[base + std::size_t(col)] =
                Pack((b0 * r0c + b1 * r1c + b2 * r2c) * k, (b0 * g0c + b1 * g1c + b2 * g2c) * k,
                     (b0 * b0c + b1 * b1c + b2 * b2c) * k);
        }
    }
}

void ResolveNacreRaster(NacreMobileState& buffers, int q) {
    const int width = buffers.rasterWidth, height = buffers.rasterHeight;
    const std::size_t gridWidth = std::size_t(width) * std::size_t(q);
    const unsigned full = unsigned(q * q);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned n = 0, red = 0, green = 0, blue = 0;
            for (int sy = 0; sy < q; ++sy) {
                const std::uint32_t* row =
                    buffers.rasterColour.data() + (std::size_t(y * q + sy)) * gridWidth + std::size_t(x * q);
                for (int sx = 0; sx < q; ++sx) {
                    const std::uint32_t c = row[sx];
                    if ((c >> 24) != 0) {
                        ++n;
                        red += (c >> 16) & 0xFFu;
                        green += (c >> 8) & 0xFFu;
                        blue += c & 0xFFu;
                    }
                }
            }
            std::uint32_t pixel = 0;
            if (n != 0) {
                // With q = 2 and three samples covered, alpha is 255 x 3 / 4 = 191, and a mean red
                // of 200 is stored as 200 x 191 / 255 = 149. Each division rounds down, so no
                // channel exceeds alpha, as premultiplied colour requires.
                const unsigned alpha = 255u * n / full;
                const unsigned r = red / n * alpha / 255u, g = green / n * alpha / 255u,
                               b = blue / n * alpha / 255u;
                // Red and blue trade places relative to the ARGB samples, which puts red in the
                // first byte on a little-endian machine.
                pixel = alpha << 24 | b << 16 | g << 8 | r; // RGBA bytes in memory
            }
            buffers.rasterBitmap[std::size_t(y) * std::size_t(width) + std::size_t(x)] = pixel;
        }
    }
}

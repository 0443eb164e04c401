/*
 * Draws ten glyphs with soft edges from line segments and rings, then stores the whole picture as
 * runs of equal grey. The table is built on first use and kept; the decoder walks it and fills a
 * caller's buffer. Strokes are in pixels of one 64 by 64 cell with y growing downwards.
 */
#include "skins/simulations/ink_ascii_atlas.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kCell = 64;
constexpr float kStroke = 3.5f; // half width of a bold stroke in pixels

struct Segment {
    float x0, y0, x1, y1;
};
// A positive radius draws a ring of half width kStroke and ignores dotRadius; radius 0 fills a
// disc of dotRadius.
struct Ring {
    float cx, cy, radius; // radius 0: a filled dot of the stroke's size
    float dotRadius;
};

struct Glyph {
    std::vector<Segment> segments;
    std::vector<Ring> rings;
};

std::vector<Glyph> MakeGlyphs() {
    std::vector<Glyph> g(10);
    g[1].rings = {{32, 48, 0, 5.5f}};
    g[2].rings = {{32, 20, 0, 5.5f}, {32, 46, 0, 5.5f}};
    g[3].segments = {{18, 33, 46, 33}};
    g[4].segments = {{16, 25, 48, 25}, {16, 41, 48, 41}};
    g[5].segments = {{14, 33, 50, 33}, {32, 15, 32, 51}};
    g[6].segments = {{32, 14, 32, 50}, {16.4f, 23, 47.6f, 41}, {16.4f, 41, 47.6f, 23}};
    g[7].segments = {{25, 10, 21, 54}, {43, 10, 39, 54}, {12, 24, 52, 24}, {12, 40, 52, 40}};
    g[8].segments = {{48, 12, 16, 52}};
    g[8].rings = {{20, 20, 7, 0}, {44, 44, 7, 0}};
    g[9].rings = {{32, 32, 22, 0}, {33, 33, 9, 0}};
    g[9].segments = {{42, 24, 42, 40}, {42, 40, 50, 46}};
    return g;
}

// The clamp holds the nearest point between the ends, which gives round caps. The two ends must
// differ, or the division is by zero.
float SegmentDistance(const Segment& s, float x, float y) {
    const float dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const float t = std::clamp(((x - s.x0) * dx + (y - s.y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - (s.x0 + t * dx), y - (s.y0 + t * dy));
}

// Each edge fades over one pixel: at distance 3 from a stroke coverage is 1, at 3.5 it is 0.5, at
// 4 it is 0. Taking the maximum stops crossing strokes from adding up.
float Coverage(const Glyph& glyph, float x, float y) {
    float c = 0;
    for (const Segment& s : glyph.segments)
        c = std::max(c, std::clamp(kStroke - SegmentDistance(s, x, y) + 0.5f, 0.0f, 1.0f));
    for (const Ring& r : glyph.rings) {
        const float d = std::hypot(x - r.cx, y - r.cy);
        const float edge = r.radius > 0 ? kStroke - std::abs(d - r.radius) : r.dotRadius - d;
        c = std::max(c, std::clamp(edge + 0.5f, 0.0f, 1.0f));
    }
    return c;
}

std::vector<AsciiAtlasRun> EncodeRuns() {
    const std::vector<Glyph> glyphs = MakeGlyphs();
    std::vector<AsciiAtlasRun> runs;
    for (int y = 0; y < kAsciiAtlasHeight; ++y) {
        for (int x = 0; x < kAsciiAtlasWidth; ++x) {
            const Glyph& g = glyphs[std::size_t(x / kCell + 5 * (y / kCell))];
            const auto grey = std::uint8_t(std::lround(255 * Coverage(g, x % kCell + 0.5f, y % kCell + 0.5f)));
            // Runs go on across row ends, and the length test keeps the 16-bit count from
            // wrapping.
            if (!runs.empty() && runs.back().grey == grey && runs.back().length < 0xFFFF)
                ++runs.back().length;
            else
                runs.push_back({1, grey, 0});
        }
    }
    return runs;
}

} // namespace

std::span<const AsciiAtlasRun> AsciiAtlasRuns() {
    static const std::vector<AsciiAtlasRun> runs = EncodeRuns();
    return runs;
}

std::size_t DecodeAsciiAtlasRuns(std::span<std::uint8_t> out) {
    std::size_t at = 0;
    for (const AsciiAtlasRun& run : AsciiAtlasRuns()) {
        // A short buffer cuts the run that crosses its end, and later runs then write 0 bytes.
        const std::size_t n = std::min<std::size_t>(run.length, out.size() - at);
        std::fill_n(out.begin() + std::ptrdiff_t(at), n, run.grey);
        at += n;
    }
    return at;
}

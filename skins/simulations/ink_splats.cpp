/*
 * Turns each frame's sound and touch into Gaussian splats for the fluid, and moves and shapes the
 * ribbon particles that ride its velocity. BuildInkSplats fills a list and updates an
 * InkSplatState whose smoothed rates, phrase memory and counters carry over from step to step;
 * SortInkSplatsIntoTiles then bins such a list without changing it. AdvanceInkParticle must run
 * before BuildRibbonQuad, because the quad spans the old and new positions that the move leaves in
 * the particle.
 */
#include "skins/simulations/ink_splats.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kGoldenAngle = 2.3999631f;
constexpr float kTwoPi = 6.2831f;

float Fract(float v) { return v - std::floor(v); }
float Hash(float v) { return Fract(std::sin(v) * 43758.547f); }

InkRgb Mix(const InkRgb& a, const InkRgb& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Scales positions about the centre: with aspect 2, sx is 1 and sy is 0.5, so y = 1 maps to 0.75.
struct AspectMap {
    float sx = 1, sy = 1;
    gfx::Point operator()(float x, float y) const { return {(x - 0.5f) * sx + 0.5f, (y - 0.5f) * sy + 0.5f}; }
};

// Keeps the top 24 bits, which a float holds exactly, so the result stays below 1 and is never
// rounded up to it.
float Unit(std::uint32_t h) { return float(h >> 8) / 16777216.0f; }

} // namespace

InkSplatPalette MakeInkSplatPalette(const InkVariantParams& p) {
    InkSplatPalette palette;
    palette.voices = {p.voice0, p.voice1, p.voice2, p.voice3};
    std::copy(std::begin(p.touchColour), std::end(p.touchColour), palette.touch);
    palette.radiusScale = p.splatRadiusScale;
    palette.ribbon = p.ribbon;
    return palette;
}

void BuildInkSplats(InkSplatState& state, const FrameContext& frame, const InkSplatPalette& palette, float aspect,
                    std::vector<InkSplat>& out) {
    out.clear();
    const float h = std::min(frame.delta, 1.0f / 30.0f);
    // On ribbon skins the sound and press splats push 3.5 times as hard and carry no dye, since C
    // multiplies their dye amounts. The drag splat uses neither factor.
    const float G = palette.ribbon ? 3.5f : 1.0f;
    const float C = palette.ribbon ? 0.0f : 1.0f;
    const float a = aspect > 0.05f ? aspect : 0.05f;
    const AspectMap map{std::min(a, 1.0f), std::min(1 / a, 1.0f)};
    const auto& c = palette.voices;

    float S = 0;
    for (const FrameParticle& g : frame.particles)
        S += std::clamp(g.amplitude, 0.0f, 1.0f);
    // Smoothing that does not depend on the frame rate: a step of 1/30 s keeps 0.9 of the old
    // rate, and two steps of half that length keep the same 0.9.
    const float k = std::pow(0.9f, 30 * h);
    state.grainRate += (1 - k) * (S / std::max(h, 0.001f) - state.grainRate);
    // Sparse grains get more dye each: a rate of 110 gives 330 / 110 = 3, rates from 330 up give
    // 1, and below 82.5 the gain stays at 4.
    const float boost = std::clamp(330 / std::max(state.grainRate, 1.0f), 1.0f, 4.0f);

    // The frame's particle words: age is the grain's size, word6 its rate.
    for (const FrameParticle& g : frame.particles) {
        const float l = std::clamp(g.amplitude, 0.0f, 1.0f);
        const float size = g.age, rate = g.word6;
        const float u1 = Hash((g.sourceX * 1.9f + g.pan * 4.7f) * 78.233f + (rate * 2.3f + size * 5.1f) * 12.9898f);
        const float u2 = Hash((size * 6.2f + g.sourceX * 2.7f) * 78.233f + (rate * 3.7f + g.pan * 1.3f) * 12.9898f);
        const float hue = std::clamp(u1 * 0.65f + (g.pan * 0.5f + 0.5f) * 0.35f, 0.0f, 1.0f);
        // A hue of 0.5 gives 1.5, so band 1 with t = 0.5. A hue of exactly 1 would give band 3 and
        // read past the last voice; the min turns it into band 2 with t = 1.
        const int band = std::min(int(3 * hue), 2);
        const float t = 3 * hue - band;
        const float brightness = u2 * 0.4f + 0.6f;
        const InkRgb colour = Mix(c[band], c[band + 1], t);
        const gfx::Point pos = map(g.x, g.y);
        const float angle = g.x * kTwoPi;
        const float s = (l * 0.6f + 0.3f) * 2.2f;
        InkSplat splat;
        splat.x = pos.x;
        splat.y = pos.y;
        splat.velocityX = std::cos(angle) * s * G;
        splat.velocityY = (std::sin(angle) * s * 0.6f + s * 0.4f) * G;
        splat.red = colour.r * brightness;
        splat.green = colour.g * brightness;
        splat.blue = colour.b * brightness;
        splat.dyeAmount = std::min(g.sourceY * 5, 1.0f) * l * 0.35f * C * boost;
        splat.radius = (std::min(g.sourceY * 3, 1.0f) * 0.45f + 0.55f) * (size * 0.012f + 0.01f) * palette.radiusScale;
        splat.inkWeight = 1;
        out.push_back(splat);
    }

    const InkRgb base = Mix(c[2], c[3], 0.5500002f);
    if (frame.noteOnset) {
        const float v = std::min(frame.onsetVelocity, 1.0f);
        const int m = std::min(frame.onsetCount, 4);
        InkSplat splat;
        gfx::Point pos;
        if (palette.ribbon) {
            // Wrapped while still a double, so the hash keeps its fine steps however long the
            // session runs.
            const float f = float(std::fmod(frame.elapsed, 512.0));
            const float P = frame.onsetPitch;
            pos.x = Hash((P * 12.9898f + f * 1.618f) * 12.9898f + (f * 0.707f + 3.1f) * 78.233f) * 0.88f + 0.06f;
            pos.y = Hash((P * 0.317f + f * 2.399f) * 12.9898f + (P * 7.13f + 1.7f) * 78.233f) * 0.8f + 0.1f;
            const float angle = Hash((P * 3.7f + f) * 12.9898f + f * 1.13f * 78.233f) * kTwoPi;
            splat.velocityX = std::cos(angle) * 10 * G;
            splat.velocityY = std::sin(angle) * 10 * G;
            splat.dyeAmount = (v * 0.14f + 0.38f) * C;
        } else {
            // A gap of more than 0.6 s starts a phrase at a new height. Within a phrase, a pitch
            // change of 1 or more moves across at the same height, and a repeated pitch circles
            // its place with growing energy. The state's starting time of -1000 makes the first
            // note a new phrase.
            const bool newPhrase = frame.elapsed - state.lastNoteTime > 0.6;
            const bool jump = std::abs(frame.onsetPitch - state.lastPitch) >= 1;
            if (newPhrase) {
                state.noteEnergy = 0;
                state.noteY =
                    Hash(float(std::fmod(frame.elapsed, 97.0)) * 78.233f + frame.onsetPitch * 3.7f * 12.9898f) * 0.44f +
                    0.22f;
            }
            const float px = std::clamp((frame.onsetPitch - 36) / 48, 0.06f, 0.94f);
            float fade = 1;
            if (newPhrase || jump) {
                pos = {px, state.noteY};
                splat.velocityY = 10;
                if (!newPhrase)
                    state.noteEnergy = std::max(state.noteEnergy - 0.5f, 0.0f);
            } else {
                // The first repeat in a phrase has e = 0.2: it lands 0.03 from the note's place,
                // pushes outward at 12 and has its dye scaled by 0.86. At full energy the push is
                // 60 and the dye scale 0.3.
                const float e = state.noteEnergy = std::min(state.noteEnergy + 0.2f, 1.0f);
                const float angle = state.noteCounter * kGoldenAngle;
                pos = {std::clamp(px + std::cos(angle) * e * 0.15f, 0.06f, 0.94f),
                       std::clamp(state.noteY + std::sin(angle) * e * 0.15f, 0.06f, 0.94f)};
                splat.velocityX = std::cos(angle) * 60 * e;
                splat.velocityY = std::sin(angle) * 60 * e + 10;
                fade = std::max(1 - 0.7f * e, 0.0f);
            }
            state.noteCounter += 1;
            state.lastPitch = frame.onsetPitch;
            state.lastNoteTime = frame.elapsed;
            splat.dyeAmount = (v * 0.14f + 0.38f) * fade;
        }
        pos = map(pos.x, pos.y);
        splat.x = pos.x;
        splat.y = pos.y;
        splat.red = base.r;
        splat.green = base.g;
        splat.blue = base.b;
        splat.radius = (m * 0.007f + 0.02f) * palette.radiusScale;
        splat.inkWeight = 1;
        out.push_back(splat);
    }

    const VisualPointer& touch = frame.input;
    const bool touchActive = touch.flag != 0;
    const gfx::Point tp = map(touch.touchX, 1 - touch.touchY);
    // The count is stored even when the touch is no longer active, so a tap that ended between
    // steps leaves no late splat at the next one.
    if (touch.pressCount != state.lastPressCount) {
        state.lastPressCount = touch.pressCount;
        if (touchActive) {
            out.push_back({tp.x, tp.y, 0, 14 * G, base.r, base.g, base.b, 0.55f * C, 0.035f * palette.radiusScale, 1});
        }
    }
    if (touchActive) {
        const float dx = 2 * touch.touchDX, dy = -2 * touch.touchDY;
        // A finger held still leaves the last velocity in place, which then fades by 0.86 per 1/30
        // s instead of stopping at once.
        if (std::hypot(dx, dy) > 1e-5f) {
            state.dragVelocityX = std::clamp(map.sx * dx * 900, -180.0f, 180.0f);
            state.dragVelocityY = std::clamp(map.sy * dy * 900, -180.0f, 180.0f);
        }
        out.push_back({tp.x, tp.y, state.dragVelocityX, state.dragVelocityY, palette.touch[0], palette.touch[1],
                       palette.touch[2], palette.touch[3], 0.05f, 0});
        const float decay = std::pow(0.86f, 30 * h);
        state.dragVelocityX *= decay;
        state.dragVelocityY *= decay;
    }

    if (!palette.ribbon) {
        float L = 0;
        if (!frame.waveformBins.empty()) {
            double sum = 0;
            for (const auto& [left, right] : frame.waveformBins)
                sum += double(left) * left + double(right) * right;
            // The squares of both channels are divided by the bin count alone, so 0.5 on both
            // sides gives about 0.71; the sum can pass 1 and is cut below.
            L = float(std::sqrt(sum / frame.waveformBins.size()));
        } else if (!frame.particles.empty()) {
            double sum = 0;
            for (const FrameParticle& g : frame.particles)
                sum += g.amplitude;
            L = float(sum / frame.particles.size());
        }
        L = std::min(L, 1.0f);
        state.level += (L - state.level) * 0.15f;
        if (state.level >= 0.02f) {
            // These splats carry velocity but no dye or ink weight. The golden angle spreads
            // successive ones round the centre, and count % 7 cycles their distance from 0.15 to
            // about 0.41.
            for (int n = 0; n < 2; ++n) {
                const int count = state.swirlCounter++;
                const float angle = count * kGoldenAngle;
                const float r = float(count % 7) / 7 * 0.3f + 0.15f;
                const gfx::Point p = map(std::clamp(0.5f + r * std::cos(angle), 0.05f, 0.95f),
                                         std::clamp(0.5f + r * std::sin(angle), 0.05f, 0.95f));
                out.push_back({p.x, p.y, std::cos(angle) * state.level * 120, std::sin(angle) * state.level * 120, 0, 0,
                               0, 0, 0.05f, 0});
            }
        }
    }
}

RibbonStepParams MakeRibbonStepParams(const InkVariantParams& p, float dt, int grid, std::uint32_t frame,
                                      int trailSide) {
    RibbonStepParams s;
    s.dt = dt;
    s.intensity = p.ribbonIntensity;
    s.speedScale = p.ribbonSpeedScale;
    s.speedThreshold = p.ribbonThreshold;
    s.grid = float(grid);
    s.frame = frame;
    s.accelerationScale = p.ribbonAcceleration;
    s.trailSide = float(trailSide);
    // The row's width is in 1/1024 of the side: 4 on a side of 2048 gives 8 pixels.
    s.width = trailSide * p.ribbonWidth / 1024.0f;
    // Scaled by time so that a particle's lifetime does not depend on the frame rate; at dt = 1/30
    // the chance is 0.003.
    s.respawnChance = 1 - std::pow(0.997f, 30 * dt);
    s.low = p.ribbonLow;
    s.mid = p.ribbonMid;
    s.high = p.ribbonHigh;
    return s;
}

// Values sit at cell centres, hence the half: u = 0.5 / n reads cell 0 exactly. Indices past the
// border are clamped, so positions near an edge repeat the edge cell. The field must hold n * n *
// 4 floats.
gfx::Point SampleVelocityBilinear(const float* field, int n, float u, float v) {
    const float x = n * u - 0.5f, y = n * v - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    const auto at = [&](int cx, int cy, int channel) {
        cx = std::clamp(cx, 0, n - 1);
        cy = std::clamp(cy, 0, n - 1);
        return field[(std::size_t(cy) * n + cx) * 4 + channel];
    };
    const int x0 = int(fx), y0 = int(fy);
    gfx::Point r;
    for (int ch = 0; ch < 2; ++ch) {
        const float top = at(x0, y0, ch) + (at(x0 + 1, y0, ch) - at(x0, y0, ch)) * tx;
        const float bottom = at(x0, y0 + 1, ch) + (at(x0 + 1, y0 + 1, ch) - at(x0, y0 + 1, ch)) * tx;
        (ch == 0 ? r.x : r.y) = top + (bottom - top) * ty;
    }
    return r;
}

// Each step can be undone, so different inputs never share an output. 0 maps to 0, which is why
// callers mix constants into the index and frame first.
std::uint32_t InkLowBias32(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Measures the particle's speed, moves it in two half steps that each sample the field afresh,
// then may respawn it. All randomness comes from the index and frame, so the same inputs repeat
// the same path. The velocity is in cells per second, hence the division by the grid.
void AdvanceInkParticle(InkParticle& q, std::uint32_t i, const RibbonStepParams& P, const float* velocity) {
    const int n = int(P.grid);
    const float lo = 1.5f / P.grid, hi = 1 - lo;
    const std::uint32_t F = P.frame;
    const auto respawn = [&](std::uint32_t hx, std::uint32_t hy) {
        q.vx = q.vy = 0;
        q.spare = 0;
        q.x = Unit(hx) * (hi - lo) + lo;
        q.y = Unit(hy) * (hi - lo) + lo;
        q.homeX = q.x;
        q.homeY = q.y;
    };
    gfx::Point v = SampleVelocityBilinear(velocity, n, q.x, q.y);
    // With an acceleration scale, the change since the last sampled velocity counts instead of the
    // speed itself. This must come before vx and vy are overwritten, and dt must not be 0.
    const float s = P.accelerationScale > 0
                        ? std::hypot(v.x - q.vx, v.y - q.vy) / (P.dt * 30 * P.accelerationScale)
                        : std::hypot(v.x, v.y) / P.speedScale;
    q.vx = v.x;
    q.vy = v.y;
    q.spare = std::min(s, 1.0f);
    q.homeX = q.x;
    q.homeY = q.y;
    for (int half = 0; half < 2; ++half) {
        v = SampleVelocityBilinear(velocity, n, q.x, q.y);
        q.x += P.dt * 0.5f * v.x / P.grid;
        q.y += P.dt * 0.5f * v.y / P.grid;
        // Written as a negated test so that a NaN position fails it and respawns too. Respawning
        // sets home to the new place, so no streak is drawn across the jump.
        if (!(q.x >= lo && q.x <= hi && q.y >= lo && q.y <= hi)) {
            respawn(InkLowBias32((i * 0x9E3779B9u) ^ (F * 0x85EBCA6Bu)),
                    InkLowBias32(((i ^ 0x5BF03635u) * 0x9E3779B9u) ^ (F * 0x85EBCA6Bu - 0x3EF125ADu)));
            break;
        }
    }
    // Unit never reaches 1 and the compare is strict, so a chance of 0 never respawns. The
    // constants differ from those above to give this draw its own hash.
    const float r = Unit(InkLowBias32(((F ^ 0x27D4EB2Fu) * 0x85EBCA6Bu) ^ (i * 0x9E3779B9u + 0x094D45C9u)));
    if (P.respawnChance > r) {
        respawn(InkLowBias32((0x6E7F08B9u - F * 0x7A143595u) ^ ((i ^ 0x165667B1u) * 0x9E3779B9u)),
                InkLowBias32(((F ^ 0x7FEB352Du) * 0x85EBCA6Bu) ^ (i * 0x9E3779B9u + 0x4AD9F14Du)));
    }
}

// Builds a rectangle along the frame's move, in unit coordinates until D scales it to trail
// pixels. Particles below the threshold return with emitted false, which also drops freshly
// respawned ones while the threshold is above 0.
RibbonQuad BuildRibbonQuad(const InkParticle& q, const RibbonStepParams& P) {
    RibbonQuad quad;
    const float speed = q.spare;
    if (speed < P.speedThreshold)
        return quad;
    const float w = P.width / P.trailSide;
    float dx = q.x - q.homeX, dy = q.y - q.homeY;
    const float len = std::hypot(dx, dy);
    if (len > 1e-6f) {
        dx /= len;
        dy /= len;
    } else {
        dx = 1;
        dy = 0;
    }
    const float cx = (q.x + q.homeX) * 0.5f, cy = (q.y + q.homeY) * 0.5f;
    // A slow particle still gets a visible mark: at least one width long in acceleration mode, a
    // quarter width otherwise.
    const float half = std::max((P.accelerationScale > 0 ? 1.0f : 0.25f) * w, len) * 0.5f;
    const float ax = half * dx, ay = half * dy;
    const float bx = (w / 2) * -dy, by = (w / 2) * dx;
    const float D = P.trailSide;
    const gfx::Point A{(cx - ax - bx) * D, (cy - ay - by) * D}, B{(cx + ax - bx) * D, (cy + ay - by) * D},
        Cc{(cx + ax + bx) * D, (cy + ay + by) * D}, E{(cx - ax + bx) * D, (cy - ay + by) * D};
    quad.corners[0] = A;
    quad.corners[1] = B;
    quad.corners[2] = Cc;
    quad.corners[3] = A;
    quad.corners[4] = Cc;
    quad.corners[5] = E;
    const float j = Hash(q.phase * 127.1f + 1464.99f);
    // The phase is not changed by the move, so each particle keeps its own brightness factor
    // between 0.8 and 1.2 instead of flickering.
    const float g = (speed - P.speedThreshold) * 1.2f * P.intensity * 0.5f * (j * 0.4f + 0.8f);
    // The ramp meets at mid for speed 0.5; speed 0.75 is halfway from mid to high.
    const InkRgb ramp = speed < 0.5f ? Mix(P.low, P.mid, 2 * speed) : Mix(P.mid, P.high, 2 * (speed - 0.5f));
    quad.colour = {ramp.r * g, ramp.g * g, ramp.b * g};
    quad.emitted = true;
    return quad;
}

std::array<int, 4> InkSplatTileRect(int tile, int grid) {
    // Rounds up so the tiles cover the whole grid: a grid of 100 gives sides of 13, with the last
    // column running from 91 to 100. On a small grid the trailing tiles are clamped to empty
    // rects.
    const int side = (std::max(grid, 1) + kInkSplatTilesPerSide - 1) / kInkSplatTilesPerSide;
    const int column = tile % kInkSplatTilesPerSide, row = tile / kInkSplatTilesPerSide;
    return {std::min(column * side, grid), std::min(row * side, grid), std::min((column + 1) * side, grid),
            std::min((row + 1) * side, grid)};
}

void SortInkSplatsIntoTiles(const std::vector<InkSplat>& splats, int count, int grid,
                            std::vector<int>& tileStarts, std::vector<int>& tileSplats) {
    // exp(-104) lies below the smallest float, so a Gaussian this many radii squared away is 0.
    constexpr float kZeroReachSquared = 104.0f;
    const int n = std::clamp(count, 0, int(splats.size()));
    const float texel = 1.0f / float(std::max(grid, 1));
    tileStarts.assign(kInkSplatTiles + 1, 0);
    tileSplats.clear();
    for (int t = 0; t < kInkSplatTiles; ++t) {
        const std::array<int, 4> r = InkSplatTileRect(t, grid);
        const float left = float(r[0]) * texel, top = float(r[1]) * texel;
        const float right = float(r[2]) * texel, bottom = float(r[3]) * texel;
        for (int i = 0; i < n; ++i) {
            const InkSplat& s = splats[std::size_t(i)];
            // Distance from the splat to the nearest point of the tile, 0 when it lies within the
            // tile's span. With radius 0.02 the reach is about 0.2.
            const float dx = s.x < left ? left - s.x : s.x > right ? s.x - right : 0.0f;
            const float dy = s.y < top ? top - s.y : s.y > bottom ? s.y - bottom : 0.0f;
            const float reach = kZeroReachSquared * s.radius * s.radius;
            const bool usable =
                std::isfinite(s.x) && std::isfinite(s.y) && s.radius > 0 && std::isfinite(reach);
            // Kept unless every point of the tile is beyond reach; the compare fails for NaN.
            if (!usable || !(dx * dx + dy * dy > reach))
                tileSplats.push_back(i);
        }
        tileStarts[std::size_t(t) + 1] = int(tileSplats.size());
    }
}

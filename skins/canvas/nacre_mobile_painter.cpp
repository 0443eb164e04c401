/*
 * Paints the mobile with a software raster: each vane becomes a ribbon mesh in 3D, is rotated and
 * projected to canvas pixels, shaded at its vertices and rasterised as triangles into an
 * oversampled bitmap that is drawn over the backdrop. With a state, the call steps the simulation
 * first and leaves the vanes' centre lines in it as hit points; without one, it draws a picture
 * from the frame alone. All stages share one static mesh, whose sx and sy change units on the way,
 * so the order of the stages matters.
 */
#include "skins/canvas/nacre_mobile_painter.h"

#include "skins/canvas/nacre_mobile.h"
#include "skins/canvas/nacre_raster.h"
#include "skins/framework/skin_gpu_helpers.h"

#include "gfx/image.h"
#include "gfx/shader.h"
#include "gfx/surface.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using qvskia::skin::Clamp01;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr float kPi = std::numbers::pi_v<float>;

constexpr float kCorner = 10.0f;
constexpr gfx::Color kBackdrop = 0xFF080D13;
constexpr gfx::Color kBackdropGlow[3] = {0xFF1A2931, 0xFF0D171E, 0xFF080D13};
constexpr float kBackdropGlowStops[3] = {0.0f, 0.55f, 1.0f};
constexpr gfx::Color kFloorGlow[2] = {0x1C69ADAC, 0x00132B31};
constexpr gfx::Color kTouchDotColour = 0xFFE8D9B5;

constexpr float kProjectionScale = 1.02f; // of min(W, H)
constexpr float kStatelessSwing = 0.13f;
constexpr float kStatelessEnergy = 0.45f;
// A larger box is rasterised smaller and stretched when drawn, which bounds the cost on big or
// dense screens.
constexpr float kRasterMaxSide = 1600.0f;       // px of the raster's longer side
constexpr float kFineSupersampleLimit = 640.0f; // device px of min(W, H) up to which 3 x 3 samples
constexpr float kPointBox = 0.01f;
constexpr float kBoxMargin = 2.0f;

constexpr int kAlong = kNacreHitPoints; // 97 samples along a vane
constexpr int kLastAlong = kAlong - 1;
constexpr int kCentre = kNacreAcross / 2;

struct MeshVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f; // rotated 3D position
    float sx = 0.0f, sy = 0.0f;         // canvas pixels, then sample coordinates
    std::uint32_t colour = 0;
};

// Ordered by vane, then along, then across. The points across one row are adjacent, and ShadeVane
// relies on that when it steps from a row's first vertex by j.
std::size_t VertexIndex(int vane, int k, int j) {
    return (std::size_t(vane) * kAlong + std::size_t(k)) * kNacreAcross + std::size_t(j);
}

// sin(rate x t + phase) with t reduced modulo the sine's period, so large times keep precision.
float TimeSin(double rate, double t, double phase = 0.0) {
    // The reduction subtracts whole periods, for example about 88.5 s at a rate of 0.071, so the
    // phase has to stay outside it.
    return float(std::sin(rate * std::fmod(t, kTwoPi / rate) + phase));
}

struct View {
    float cosA, sinA, cosB, sinB, cosG, sinG;
};

// Builds the slow idle sway plus the touch offsets. Untouched, yaw stays within -0.58..-0.18 and
// pitch within 0.27..0.53 rad.
View MakeView(double ts, float twist, float tilt) {
    const float yaw = 0.2f * TimeSin(0.071, ts) - 0.38f + twist;
    const float pitch = 0.13f * TimeSin(0.053, ts, 1.7) + 0.4f + tilt;
    const float roll = 0.055f * TimeSin(0.039, ts) - 0.3f;
    return {std::cos(yaw), std::sin(yaw), std::cos(pitch), std::sin(pitch), std::cos(roll), std::sin(roll)};
}

// The time-only parts of the per-vertex sines, by vane.
struct VaneTimes {
    float arcWobble;  // sin(0.087 ts + 0.63 f)
    double radiusArg; // 0.061 ts reduced, plus 0.71 f
    double rollArg;   // 0.046 ts reduced, plus 0.23 f
};

// Places one ribbon: a centre line in polar form (radius R, angle ph), widened by hw on both
// sides, tilted by ps, lifted by the bending and then turned into the view. Writes positions only;
// ShadeVane adds the colours afterwards.
void BuildVane(std::vector<MeshVertex>& mesh, int i, float swing, const VaneTimes& times,
               const std::array<float, kNacreWavePoints>& wave, const NacreVane* vane, float level,
               const View& view, float cx, float cy, float projection) {
    const float f = float(i);
    for (int k = 0; k < kAlong; ++k) {
        const float u = float(k) / float(kLastAlong);
        const float sn = std::sin(kPi * u);
        // The envelope is 0 at both tips and 1 in the middle, tapering the width and the wave. The
        // max is needed because the sine of the float pi is slightly negative at u = 1, and pow of
        // a negative base would give NaN.
        const float e = std::pow(std::max(sn, 0.0f), 0.82f);
        // The arc sweeps 4.85 rad, about 278 degrees, and each vane starts 0.145 rad further round
        // than the one before.
        const float ph = 4.85f * u - 2.62f + 0.145f * f + 0.045f * e * times.arcWobble;
        // The radius grows along the vane and with its index: before the small terms, vane 0 runs
        // from about 0.046 to 0.064 and vane 10 from 0.30 to 0.42.
        const float R = (0.76f + 0.3f * u) * (0.06f + 0.034f * f) + 0.022f * sn +
                        0.012f * e * float(std::sin(times.radiusArg + 1.65 * double(ph)));
        // The wave is read by the same k as the mesh, so it must have at least as many points as a
        // vane has samples.
        float D = (0.005f + 0.011f * level) * wave[std::size_t(k)] * e;
        if (vane != nullptr) {
            for (int n = 1; n <= kNacreModes; ++n) {
                // Mode n is a sine with n half waves, so bending leaves both tips where they are.
                // Higher modes count less: 0.36, 0.27 and 0.21.
                D += std::sin(float(n) * kPi * u) * vane->bend[std::size_t(n - 1)] * 0.36f /
                     (1.0f + 0.35f * float(n - 1));
            }
        }
        const float ps =
            0.56f * float(std::sin(times.rollArg + 0.65 * double(ph))) + 0.85f * swing + 1.2f * D;
        const float hw = (1.0f + 0.16f * std::sin(1.3f * ph + 0.55f * f)) * (0.0185f + 0.00034f * f) * e;
        // The last term stacks the vanes in depth around vane 5, from -0.06 to +0.06.
        const float Z = 0.07f * std::sin(0.82f * ph + 0.19f * f) + 0.012f * (f - 5.0f);
        const float cosPs = std::cos(ps), sinPs = std::sin(ps);
        const float cosPh = std::cos(ph), sinPh = std::sin(ph);
        const float wobbleX = 0.026f * std::sin(0.7f * ph), wobbleY = 0.018f * std::sin(1.2f * ph);
        const float lift = Z + D + 0.065f * u * u * u;
        for (int j = 0; j < kNacreAcross; ++j) {
            // Runs from -1 at one edge of the ribbon to 1 at the other.
            const float a = 2.0f * float(j) / float(kNacreAcross - 1) - 1.0f;
            const float r = R + a * hw * cosPs;
            const float X = r * cosPh + wobbleX;
            const float Y = 0.97f * r * sinPh + wobbleY;
            const float Hh = (0.0045f * a * a + 0.035f * swing) * e + 1.5f * a * hw * sinPs + lift;
            // Yaw, then pitch, then roll. Rotations do not commute, so another order would show a
            // different view.
            const float x1 = X * view.cosA + Hh * view.sinA;
            const float h1 = Hh * view.cosA - X * view.sinA;
            const float y2 = Y * view.cosB - h1 * view.sinB;
            const float z = h1 * view.cosB + Y * view.sinB;
            const float x = x1 * view.cosG - y2 * view.sinG;
            const float y = y2 * view.cosG + x1 * view.sinG;
            // Perspective factor: z points to the eye, so nearer points grow. It holds only while
            // z stays below the eye distance.
            const float g = kNacreEyeDistance / (kNacreEyeDistance - z);
            MeshVertex& v = mesh[VertexIndex(i, k, j)];
            v.x = x;
            v.y = y;
            v.z = z;
            // Only sx and sy carry the perspective; x and y stay unprojected, since the normals
            // are taken from them.
            v.sx = cx + g * x * projection;
            v.sy = cy + g * y * projection;
        }
    }
}

// Colours one vane from surface normals found by differences between neighbouring vertices, so
// BuildVane must have filled the whole vane first.
void ShadeVane(std::vector<MeshVertex>& mesh, int i, float energy, float toneTerm, float level) {
    for (int k = 0; k < kAlong; ++k) {
        const float banding =
            0.985f + 0.015f * std::cos(4.0f * kPi * float(k) / float(kLastAlong) + 0.8f * float(i));
        // The neighbours are clamped at the ends, so the tips and edges use a one-sided difference
        // where inner points use both sides.
        const MeshVertex* ahead = &mesh[VertexIndex(i, std::min(k + 1, kLastAlong), 0)];
        const MeshVertex* behind = &mesh[VertexIndex(i, std::max(k - 1, 0), 0)];
        const MeshVertex* row = &mesh[VertexIndex(i, k, 0)];
        for (int j = 0; j < kNacreAcross; ++j) {
            const MeshVertex& p = ahead[j];
            const MeshVertex& q = behind[j];
            const MeshVertex& l = row[std::min(j + 1, kNacreAcross - 1)];
            const MeshVertex& m = row[std::max(j - 1, 0)];
            const float ax = p.x - q.x, ay = p.y - q.y, az = p.z - q.z;
            const float bx = l.x - m.x, by = l.y - m.y, bz = l.z - m.z;
            float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
            // At the tips the width is 0 and a whole row falls on one point, so the cross product
            // is 0. The floor turns that into a zero normal instead of a division by zero.
            float length = std::max(std::sqrt(nx * nx + ny * ny + nz * nz), 1e-6f);
            // A negative length flips the normal towards the eye, so both faces of a twisted
            // ribbon are lit alike.
            if (nz < 0.0f) {
                length = -length;
            }
            nx /= length;
            ny /= length;
            nz /= length;
            const float diffuse = 0.35f + 0.65f * std::max(-0.38f * nx - 0.58f * ny + 0.72f * nz, 0.0f);
            float highlight = std::max(-0.22f * nx - 0.34f * ny + 0.914f * nz, 0.0f);
            // Three squarings raise it to the eighth power, which narrows the gleam: 0.9 becomes
            // about 0.43.
            highlight *= highlight;
            highlight *= highlight;
            highlight *= highlight;
            // 0 where the surface faces the eye and 1 where it is seen edge on; the square below
            // keeps the tint near the outline.
            const float rim = 1.0f - std::clamp(nz, 0.0f, 1.0f);
            const float fresnel = rim * rim;
            const float iridescence =
                0.5f + 0.5f * std::sin(4.2f * nx + 3.4f * ny + 0.43f * float(i) + toneTerm);
            const float a = std::fabs(2.0f * float(j) / float(kNacreAcross - 1) - 1.0f);
            // The edge light uses the eighth power of a: full at the rim, but only about 0.004
            // halfway to it.
            const float a2 = a * a, a4 = a2 * a2;
            const float glow = 0.035f * a4 * a4 + (0.4f + 0.1f * level) * highlight + 0.1f * energy;
            const float lit = diffuse * banding;
            // The sums can pass 255: full iridescence, light and highlight at level 1 give red at
            // least 181 + 78 + 9 = 268, so the packing has to clamp.
            mesh[VertexIndex(i, k, j)].colour = PackArgbClamped(
                (102.0f * iridescence + 79.0f) * lit + 156.0f * glow + 25.0f * fresnel + 9.0f,
                (49.0f * iridescence + 119.0f) * lit + 140.0f * glow + 35.0f * fresnel + 12.0f,
                (10.0f * iridescence + 150.0f) * lit + 135.0f * glow + 43.0f * fresnel + 17.0f, 255.0f);
        }
    }
}

// The backdrop is filled as a rounded rectangle rather than clipped to one: a rounded clip is an
// offscreen layer, and the mobile never reaches the corners.
void FillBackdrop(gfx::Canvas* canvas, const gfx::Rect& rect, float cx, float cy, float m) {
    // The glow's stops are opaque and end in the base colour beyond its radius, so it covers the
    // base fill entirely: one full-rect fill instead of two.
    static_assert(kBackdropGlow[2] == kBackdrop);
    const gfx::RRect rounded = gfx::RRect::MakeRectXY(rect, kCorner, kCorner);
    gfx::Paint glow(0xFFFFFFFF);
    glow.SetAntiAlias(true);
    glow.shader = gfx::Shader::MakeRadialGradient({cx - 0.08f * m, cy - 0.12f * m}, 0.69f * m, kBackdropGlow,
                                                  kBackdropGlowStops, 3);
    canvas->DrawRRect(rounded, glow);

    const float fy = cy + 0.36f * m;
    canvas->Save();
    // Squashes the drawing about (cx, fy), so the circle and its gradient together become a flat
    // ellipse, 0.35 m wide and about 0.08 m high to each side of the centre.
    canvas->Translate(cx, fy);
    canvas->Scale(1.0f, 0.23f);
    canvas->Translate(-cx, -fy);
    gfx::Paint floor(0xFFFFFFFF);
    floor.SetAntiAlias(true);
    floor.shader = gfx::Shader::MakeRadialGradient({cx, fy}, 0.35f * m, kFloorGlow, nullptr, 2);
    canvas->DrawCircle(cx, fy, 0.35f * m, floor);
    canvas->Restore();
}

// Hands the resolved bitmap to the canvas: through the kept upload surface when there is one,
// else as an image copied for this frame.
std::shared_ptr<gfx::Image> RasterImage(gfx::Canvas* canvas, const NacreMobileState& raster,
                                        std::shared_ptr<gfx::Surface>* upload) {
    const gfx::ImageInfo info =
        gfx::ImageInfo::Make(raster.rasterWidth, raster.rasterHeight, gfx::kN32_ColorType);
    if (upload != nullptr && canvas->GetSurface() != nullptr) {
        auto& surface = *upload;
        // The kept surface is remade when the raster size or the canvas context changes, as it can
        // serve only the size and context it was made for.
        if (!surface || surface->Width() != info.width || surface->Height() != info.height ||
            surface->Context() != canvas->Context()) {
            surface = canvas->GetSurface()->MakeSurface(info);
        }
        // If the surface cannot be made or written, control falls through to the copied image
        // below, so the vanes still appear.
        if (surface && surface->WritePixels(info, raster.rasterBitmap.data(), info.MinRowBytes())) {
            return surface->MakeImageSnapshot();
        }
    }
    return gfx::Image::MakeFromPixels(info, raster.rasterBitmap.data(), info.MinRowBytes());
}

// Marks the point of the last touched vane nearest to the finger. It compares canvas pixels, so
// the mesh must have been converted back from sample units.
void DrawTouchDot(gfx::Canvas* canvas, const gfx::Rect& rect, const std::vector<MeshVertex>& mesh,
                  const NacreMobileState& state, float m) {
    const float tx = rect.left + rect.Width() * state.touchX;
    const float ty = rect.top + rect.Height() * state.touchY;
    const int vane = std::clamp(state.lastVane, 0, kNacreVanes - 1);
    float best = INFINITY;
    const MeshVertex* nearest = nullptr;
    // The two tips are left out. The first point is taken whatever its distance, so nearest is set
    // even if no comparison succeeds.
    for (int k = 1; k < kLastAlong; ++k) {
        const MeshVertex& v = mesh[VertexIndex(vane, k, kCentre)];
        const float d = (v.sx - tx) * (v.sx - tx) + (v.sy - ty) * (v.sy - ty);
        if (nearest == nullptr || d < best) {
            best = d;
            nearest = &v;
        }
    }
    gfx::Paint dot(kTouchDotColour);
    dot.SetAntiAlias(true);
    canvas->DrawCircle(nearest->sx, nearest->sy, std::max(0.003f * m, 1.2f), dot);
}

} // namespace

void DrawNacreMobileCanvas(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& frame,
                           NacreMobileState* state, std::shared_ptr<gfx::Surface>* upload) {
    const float W = rect.Width(), H = rect.Height();
    // The negated comparisons reject zero and negative sizes; the divisions by W and H further
    // down depend on this.
    if (canvas == nullptr || !std::isfinite(W) || !std::isfinite(H) || !(W > 0.0f) || !(H > 0.0f) ||
        !std::isfinite(rect.left) || !std::isfinite(rect.top)) {
        return;
    }
    // Steps before anything reads the state, so the picture shows this frame's time. If the press
    // has already stepped to the same time, this call moves nothing.
    if (state != nullptr) {
        StepNacreMobile(*state, frame);
    }
    const float level = state != nullptr ? state->level : Clamp01(frame.level);
    const double ts = std::isfinite(frame.time) ? frame.time : 0.0;
    const float cx = rect.left + 0.5f * W, cy = rect.top + 0.5f * H;
    const float m = std::min(W, H);
    const float projection = kProjectionScale * m;

    canvas->Save();
    canvas->ClipRect(rect);
    FillBackdrop(canvas, rect, cx, cy, m);

    std::array<float, kNacreWavePoints> stillWave{};
    // Without a state there is no smoothing over time, so the waveform averages are used directly.
    if (state == nullptr) {
        NacreWaveTargets(frame, stillWave);
    }
    const auto& wave = state != nullptr ? state->wave : stillWave;
    const View view = MakeView(ts, state != nullptr ? state->twistSmooth : 0.0f,
                               state != nullptr ? state->tiltSmooth : 0.0f);

    static std::vector<MeshVertex> mesh(kNacreMeshVertices); // UI thread only; rebuilt every call
    const double radiusBase = 0.061 * std::fmod(ts, kTwoPi / 0.061);
    const double rollBase = 0.046 * std::fmod(ts, kTwoPi / 0.046);
    for (int i = 0; i < kNacreVanes; ++i) {
        const NacreVane* vane = state != nullptr ? &state->vanes[std::size_t(i)] : nullptr;
        // The wind lies in -0.5..0.5, so a stateless vane swings by at most 0.065.
        const float swing = vane != nullptr ? vane->swing : NacreWindNoise(ts, i) * kStatelessSwing;
        const VaneTimes times{TimeSin(0.087, ts, 0.63 * i), radiusBase + 0.71 * i, rollBase + 0.23 * i};
        BuildVane(mesh, i, swing, times, wave, vane, level, view, cx, cy, projection);
        ShadeVane(mesh, i, vane != nullptr ? vane->energy : kStatelessEnergy * level,
                  vane != nullptr ? 0.45f * vane->tone : 0.0f, level);
    }
    // Hit points are stored as fractions of the rect. This must come before sx and sy are changed
    // to sample units below.
    if (state != nullptr) {
        for (int i = 0; i < kNacreVanes; ++i) {
            for (int k = 0; k < kAlong; ++k) {
                const MeshVertex& v = mesh[VertexIndex(i, k, kCentre)];
                state->hitPoints[std::size_t(i)][std::size_t(k)] = {(v.sx - rect.left) / W,
                                                                    (v.sy - rect.top) / H};
            }
        }
        state->hitPointsValid = true;
    }

    // Only the box around the mesh is rasterised, not the whole rect, which keeps the bitmap
    // small.
    float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (const MeshVertex& v : mesh) {
        left = std::min(left, v.sx - kPointBox);
        top = std::min(top, v.sy - kPointBox);
        right = std::max(right, v.sx + kPointBox);
        bottom = std::max(bottom, v.sy + kPointBox);
    }
    left = std::max(left - kBoxMargin, rect.left);
    top = std::max(top - kBoxMargin, rect.top);
    right = std::min(right + kBoxMargin, rect.right);
    bottom = std::min(bottom + kBoxMargin, rect.bottom);
    // True when the box has no area inside the rect. The backdrop and the hit points are already
    // done, and the Restore balances the Save above.
    if (!(left < right && top < bottom)) {
        canvas->Restore();
        return;
    }

    const float s0 = std::max(canvas->GetTotalMatrix().GetMaxScale(), 0.01f);
    // Raster pixels per canvas unit: the device scale, lowered so that the longer side fits. A box
    // 1000 units long at scale 2 gets 1.6 instead of 2.
    const float s = std::min(s0, kRasterMaxSide / std::max(right - left, bottom - top));
    // Small pictures take nine samples a pixel and larger ones four, since the sample count grows
    // with the area.
    const int q = s0 * m <= kFineSupersampleLimit ? 3 : 2;
    // Rounds the origin down to a whole raster pixel, so the pixel grid stays put while the box
    // moves: with s = 2, a left edge of 10.3 becomes 10.
    const float ox = std::floor(s * left) / s, oy = std::floor(s * top) / s;
    // Measured from the rounded origin and rounded up, so the right and bottom edges stay covered.
    const int width = std::max(1, int(std::ceil((right - ox) * s)));
    const int height = std::max(1, int(std::ceil((bottom - oy) * s)));

    std::unique_ptr<NacreMobileState> temporary;
    NacreMobileState* raster = state;
    // A stateless call still needs buffers, so it borrows a record that lives until the return;
    // only its raster part is used.
    if (raster == nullptr) {
        temporary = std::make_unique<NacreMobileState>();
        raster = temporary.get();
    }
    // On failure only the backdrop is left on the canvas for this frame.
    if (!EnsureNacreRaster(*raster, width, height, q)) {
        canvas->Restore();
        return;
    }
    // From here until the loop after the image is drawn, sx and sy are in sample units measured
    // from the bitmap's origin.
    const float toSamples = float(q) * s;
    for (MeshVertex& v : mesh) {
        v.sx = (v.sx - ox) * toSamples;
        v.sy = (v.sy - oy) * toSamples;
    }
    const NacreRasterTarget target = NacreSampleGrid(*raster, q);
    auto corner = [&](int i, int k, int j) {
        const MeshVertex& v = mesh[VertexIndex(i, k, j)];
        return NacreRasterVertex{v.sx, v.sy, v.z, v.colour};
    };
    for (int i = 0; i < kNacreVanes; ++i) {
        for (int k = 0; k < kLastAlong; ++k) {
            for (int j = 0; j < kNacreAcross - 1; ++j) {
                // Each mesh cell is split along its a to c diagonal into two triangles with the
                // same winding; sharing that edge leaves no gap in the ribbon.
                const NacreRasterVertex a = corner(i, k, j), b = corner(i, k, j + 1);
                const NacreRasterVertex c = corner(i, k + 1, j + 1), d = corner(i, k + 1, j);
                RasterNacreTriangle(target, a, b, c);
                RasterNacreTriangle(target, a, c, d);
            }
        }
    }
    // Must run after the last triangle and before RasterImage, which reads the bitmap this fills.
    ResolveNacreRaster(*raster, q);
    if (const auto image = RasterImage(canvas, *raster, upload)) {
        // The target size is the bitmap size divided by s, so each raster pixel covers 1 / s
        // canvas units and the picture falls back exactly where the mesh was projected.
        canvas->DrawImageRect(image.get(), gfx::Rect::MakeWH(float(width), float(height)),
                              gfx::Rect::MakeLTRB(ox, oy, ox + float(width) / s, oy + float(height) / s),
                              gfx::SamplingOptions(gfx::FilterMode::kLinear, gfx::MipmapMode::kNone));
    }
    // Undoes the change to sample units, because the touch dot is placed in canvas pixels.
    for (MeshVertex& v : mesh) {
        v.sx = v.sx / toSamples + ox;
        v.sy = v.sy / toSamples + oy;
    }
    if (state != nullptr && state->touchDown) {
        DrawTouchDot(canvas, rect, mesh, *state, m);
    }
    canvas->Restore();
}

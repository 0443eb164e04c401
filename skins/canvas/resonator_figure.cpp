#include "skins/canvas/resonator_figure.h"

#include "gfx/image.h"
#include "gfx/path.h"
#include "gfx/shader.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kHalfPi = 0.5f * std::numbers::pi_v<float>;
constexpr float kCorner = 10.0f;
constexpr float kDesignWidth = 630.0f, kDesignHeight = 482.0f;
constexpr std::uint32_t kBackground = 0xFF080B10;
constexpr std::uint32_t kGlowRim = 0x00080B10;
constexpr float kGlowRadius = 260.0f;
constexpr int kStringLines = 11;
constexpr int kStringPoints = 65;
constexpr int kFilaments = 4;
constexpr int kLobes = 3;
constexpr int kPasses = 5; // l = -2..2
constexpr float kPassSpread = 0.017f;
constexpr std::uint8_t kWarm[3] = {222, 177, 111}, kCool[3] = {154, 193, 211};

float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

std::uint32_t Argb(int a, int r, int g, int b) {
    const auto c = [](int v) { return std::uint32_t(std::clamp(v, 0, 255)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// True when the figure sits on whole device pixels and is large enough that the strings keep below
// the rounded corners and the glow and the loops (at most kReach design units from the centre, with
// their widest stroke) stay inside them: then a rectangle clips them as the rounded one would.
bool OnlyTheGroundMeetsTheCorners(const gfx::Canvas& canvas, const gfx::Rect& rect, float s) {
    constexpr float kReach = 340.0f;
    const gfx::Matrix& m = canvas.GetTotalMatrix();
    if (!m.IsScaleTranslate() || m[gfx::Matrix::kScaleX] != m[gfx::Matrix::kScaleY]) {
        return false;
    }
    const gfx::Rect d = m.MapRect(rect);
    const auto whole = [](float v) { return std::fabs(v - std::round(v)) < 1e-3f; };
    if (!whole(d.left) || !whole(d.top) || !whole(d.right) || !whole(d.bottom)) {
        return false;
    }
    const float k = m[gfx::Matrix::kScaleX];
    const float corner = kCorner * k, pad = 4.0f; // device pixels: strokes and their fringe
    const float hw = 0.5f * d.Width() - corner, hh = 0.5f * d.Height() - corner;
    const float topString = d.Height() * (1.0f / 12.0f - 0.016f) - pad;
    return hw > 0.0f && hh > 0.0f && topString > corner &&
           kReach * s * k + pad < std::sqrt(hw * hw + hh * hh);
}

// The side of the squares at the ground's corners that hold every pixel its rounding touches, in
// local units: the corner's radius and a pixel for the edge's coverage, rounded out to whole device
// pixels (the caller has the figure on whole pixels at a uniform scale). 0 when they would meet.
float GroundCornerSide(const gfx::Canvas& canvas, const gfx::Rect& rect) {
    const float k = canvas.GetTotalMatrix()[gfx::Matrix::kScaleX];
    const float side = (std::ceil(kCorner * k) + 2.0f) / k;
    return k > 0.0f && 2.0f * side < rect.Width() && 2.0f * side < rect.Height() ? side : 0.0f;
}

// The ground's paint: a one-pixel image takes the canvas's own rounded coverage, the one the
// rounded clip composites with, so the corners match it.
const gfx::Paint& GroundPaint() {
    static const gfx::Paint paint = [] {
        const std::uint8_t pixel[4] = {0x08, 0x0B, 0x10, 0xFF}; // kBackground
        gfx::Paint p;
        p.SetAntiAlias(true);
        p.SetAlphaf(1);
        if (auto image =
                gfx::Image::MakeFromPixels(gfx::ImageInfo::Make(1, 1, gfx::kN32_ColorType), pixel, 4)) {
            p.shader =
                image->MakeShader(gfx::TileMode::kClamp, gfx::TileMode::kClamp, gfx::SamplingOptions());
        } else {
            p.SetColor(kBackground);
        }
        return p;
    }();
    return paint;
}

} // namespace

std::array<float, kResonatorOutlinePoints> ResonatorOutline(const std::array<float, kVisualWavePoints>& mid) {
    float a[4] = {}, b[4] = {};
    for (int i = 0; i < kVisualWavePoints; ++i) {
        const float x = std::clamp(Finite(mid[std::size_t(i)]), -1.0f, 1.0f);
        for (int k = 1; k <= 3; ++k) {
            const float w = kTwoPi * float(k * i) / float(kVisualWavePoints);
            a[k] += x * std::sin(w) / 64.0f;
            b[k] += x * std::cos(w) / 64.0f;
        }
    }
    std::array<float, kResonatorOutlinePoints> o{};
    for (int j = 0; j < kResonatorOutlinePoints; ++j) {
        const float th = kTwoPi * float(j) / 240.0f;
        o[std::size_t(j)] = a[1] * std::sin(th) + b[1] * std::cos(th) +
                            (a[2] * std::sin(2 * th) + b[2] * std::cos(2 * th)) / 2.0f +
                            (a[3] * std::sin(3 * th) + b[3] * std::cos(3 * th)) / 3.0f;
    }
    return o;
}

gfx::Rect ResonatorFigureCover(const gfx::Rect& rect) {
    // The ground's anti-aliased edge and a clip's rounding, at scales down to 1/4.
    constexpr float kFringe = 4.0f;
    const gfx::Rect r = rect.Inset(kCorner + kFringe, kCorner + kFringe);
    return r.IsEmpty() ? gfx::Rect{} : r;
}

void DrawResonatorFigure(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input) {
    if (canvas == nullptr || !(rect.Width() > 0.0f) || !(rect.Height() > 0.0f)) {
        return;
    }
    const float cx = 0.5f * (rect.left + rect.right), cy = 0.5f * (rect.top + rect.bottom);
    const float s = std::min(rect.Height() / kDesignHeight, rect.Width() / kDesignWidth);
    const gfx::RRect rounded = gfx::RRect::MakeRectXY(rect, kCorner, kCorner);
    const bool layered = !OnlyTheGroundMeetsTheCorners(*canvas, rect, s);
    canvas->Save();
    if (layered) {
        canvas->ClipRRect(rounded, true);
    }
    const float t = std::isfinite(input.time) ? float(input.time) : 0.0f;
    const float L = std::clamp(Finite(input.level), 0.0f, 1.0f);
    const auto outline = ResonatorOutline(input.waveMono);

    if (layered) {
        canvas->DrawRect(rect, gfx::Paint(kBackground));
    } else if (const float c = GroundCornerSide(*canvas, rect); c > 0.0f) {
        // On whole pixels the ground is one colour but at its rounded corners: cleared but for
        // squares at the corners, drawn with the corners' coverage only in those.
        const float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
        const gfx::Rect plain[3] = {{l + c, t, r - c, b}, {l, t + c, l + c, b - c}, {r - c, t + c, r, b - c}};
        for (const gfx::Rect& part : plain) {
            canvas->Save();
            canvas->ClipRect(part);
            canvas->Clear(kBackground);
            canvas->Restore();
        }
        const gfx::Rect corners[4] = {
            {l, t, l + c, t + c}, {r - c, t, r, t + c}, {l, b - c, l + c, b}, {r - c, b - c, r, b}};
        for (const gfx::Rect& corner : corners) {
            canvas->Save();
            canvas->ClipRect(corner);
            canvas->DrawRRect(rounded, GroundPaint());
            canvas->Restore();
        }
        canvas->ClipRect(rect);
    } else {
        canvas->DrawRRect(rounded, GroundPaint());
        canvas->ClipRect(rect);
    }
    const gfx::Color glow[2] = {Argb(int(12 * L + 15), 0x52, 0x6B, 0x86), kGlowRim};
    gfx::Paint glowPaint;
    glowPaint.SetAntiAlias(true);
    glowPaint.shader = gfx::Shader::MakeRadialGradient({cx, cy}, kGlowRadius * s, glow, nullptr, 2);
    canvas->DrawCircle(cx, cy, kGlowRadius * s, glowPaint);

    gfx::Paint stroke;
    stroke.SetAntiAlias(true);
    stroke.SetStyle(gfx::Paint::Style::kStroke);
    gfx::Path path;
    stroke.SetStrokeWidth(std::max(0.65f * s, 0.45f));
    for (int c = 0; c < kStringLines; ++c) {
        path.Reset();
        for (int j = 0; j < kStringPoints; ++j) {
            const float u = float(j) / float(kStringPoints - 1);
            const float x = rect.left + rect.Width() * u;
            const float y =
                rect.top + rect.Height() *
                               (float(c + 1) / 12.0f + 0.01f * std::sin(kTwoPi * u + 0.61f * c + 0.045f * t) +
                                0.006f * std::sin(11 * u - 0.37f * c - 0.031f * t));
            j == 0 ? path.MoveTo(x, y) : path.LineTo(x, y);
        }
        stroke.SetColor(Argb(0x13, 0x69 + 3 * c, 0x84 + 2 * c, 0x94 + 2 * c));
        canvas->DrawPath(path, stroke);
    }

    // The loops keep the stroke's plain joins: over 240 points they turn a few degrees at each,
    // where a round join draws the same pixels from many more triangles.
    const float P = L;
    for (int k = 0; k < kFilaments; ++k) {
        const float phi = float(k) * kHalfPi;
        const float Q = 0.24f * std::sin(float(k) + 0.037f * t) + float(k) * kHalfPi;
        const float spin = t * (k % 2 == 1 ? -0.021f : 0.025f) + 0.31f * float(k) * kHalfPi;
        const float ox = 29 * std::sin(phi + 0.049f * t), oy = 23 * std::cos(phi + 0.041f * t);
        const float A = 4 * std::sin(phi + 0.18f * t) + 9 * float(k) + 126 + 19 * L;
        const float foldA = k < 2 ? 1.0f : 2.0f, foldB = k < 2 ? 2.0f : 3.0f;
        const std::uint8_t* rgb = k % 2 == 1 ? kCool : kWarm;
        const float glowWidth = std::max(3.4f * s, 0.8f);
        const float coreWidth = std::max((0.12f * P + 0.52f) * s, 0.35f);
        const float cs = std::cos(spin), sn = std::sin(spin);
        for (int l = -kPasses / 2; l <= kPasses / 2; ++l) {
            const float d = kPassSpread * float(l);
            path.Reset();
            for (int j = 0; j < kResonatorOutlinePoints; ++j) {
                const float th = kTwoPi * float(j) / 240.0f;
                const float r = (0.17f * std::sin(kLobes * th + Q) + 0.76f) * A * (1 + d) +
                                9 * P * outline[std::size_t(j)];
                float u = 0.84f * r * std::sin(foldB * th + d);
                float v = r * std::sin(foldA * th + Q + d);
                v += 9 * std::sin(0.018f * u + 0.13f * t + phi);
                u += 8 * std::cos(0.017f * v - 0.11f * t + phi);
                const float X = cx + s * (v * cs - u * sn + ox);
                const float Y = cy + s * (u * cs + v * sn + oy);
                j == 0 ? path.MoveTo(X, Y) : path.LineTo(X, Y);
            }
            path.Close();
            const float c = 0.65f + 0.35f * std::cos(55 * d);
            stroke.SetStrokeWidth(glowWidth);
            stroke.SetColor(Argb(int(c * (10 * L + 7)), rgb[0], rgb[1], rgb[2]));
            canvas->DrawPath(path, stroke);
            stroke.SetStrokeWidth(coreWidth);
            stroke.SetColor(Argb(int(c * (110 * L + 58)), rgb[0], rgb[1], rgb[2]));
            canvas->DrawPath(path, stroke);
        }
    }
    canvas->Restore();
}

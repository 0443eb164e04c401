/*
 * Keeps a scrolling spectrum as a ring of columns and lets a shader colour it and bend it with
 * ripples. The model's Step windows the frame's pairs, transforms them, writes one column of the
 * history, and then ages and adds ripples. The renderer's Step uploads the whole history as a
 * float texture as tall as the number of bins, and Draw passes that texture to the shader with the
 * head column and the ripples. Draw therefore needs an earlier Step that made the texture. A
 * change of transform size clears the history and leads to a new texture.
 */
#include "skins/phosphor/spectrograph_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"
#include "skins/simulations/field_passes.h"

#include "gfx/gpu_context.h"
#include "gfx/image.h"
#include "gfx/runtime_effect.h"
#include "gfx/shader.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr int kMaxFftSize = 512;
// The squares of (1 - cos) average 1.5 over a full window, and 0.8165 squared times 1.5 is 1, so
// windowing keeps the mean power of steady input.
constexpr float kHannGain = 0.8165f;
constexpr float kOnsetRippleX = 0.9f;
constexpr float kRestartWindow = 0.15f; // seconds within which an onset restarts its ripple
constexpr float kPointerMove = 0.04f;

// The same six colours stand in the shader as c0 to c5; a change here must be made there too.
constexpr float kMagmaStops[6][3] = {{0.002f, 0.001f, 0.020f}, {0.24f, 0.05f, 0.44f}, {0.68f, 0.13f, 0.52f},
                                     {0.96f, 0.36f, 0.24f},    {0.99f, 0.72f, 0.30f}, {0.99f, 0.98f, 0.78f}};

// field: the history, red = value of (column x, bin y) in texels, repeating across; rect: (left, top,
// width, height); time: frame seconds; head: column written last; bins: rows of the field; count:
// ripples in use; ripples: (x, y in 0..1 with y down, age s, strength).
constexpr const char* kSpectrographSource = R"(
uniform shader field;
uniform float4 rect;
uniform float time;
uniform float head;
uniform float bins;
uniform float count;
uniform float4 ripples[12];

float3 magma(float t) {
    t = clamp(t, 0.0, 1.0) * 5.0;
    float3 c0 = float3(0.002, 0.001, 0.020);
    float3 c1 = float3(0.24, 0.05, 0.44);
    float3 c2 = float3(0.68, 0.13, 0.52);
    float3 c3 = float3(0.96, 0.36, 0.24);
    float3 c4 = float3(0.99, 0.72, 0.30);
    float3 c5 = float3(0.99, 0.98, 0.78);
    if (t < 1.0) return mix(c0, c1, t);
    if (t < 2.0) return mix(c1, c2, t - 1.0);
    if (t < 3.0) return mix(c2, c3, t - 2.0);
    if (t < 4.0) return mix(c3, c4, t - 3.0);
    return mix(c4, c5, t - 4.0);
}

float4 main(float2 p) {
    float2 o = (p - rect.xy) / rect.zw;
    float2 uv = o;
    float aspect = rect.z / rect.w;
    float2 disp = float2(0.0);
    float fold = 0.0;
    for (int i = 0; i < 12; ++i) {
        if (float(i) >= count) break;
        float4 r = ripples[i];
        float2 d = uv - r.xy;
        d.x *= aspect;
        float rad = length(d);
        float R = 0.45 * r.z;
        float band = exp(-((rad - R) * 14.0) * ((rad - R) * 14.0));
        float fade = max(0.0, 1.0 - r.z / 1.3);
        float w = band * fade * r.w;
        float carrier = sin((rad - R) * 26.0);
        float2 dir = rad > 1e-4 ? d / rad : float2(0.0, 1.0);
        disp += dir * carrier * w * 0.035;
        fold += carrier * w;
    }
    uv += float2(disp.x / aspect, disp.y);
    float tx = fract((head + 1.0 + 255.0 * uv.x) / 256.0);
    float m = field.eval(float2(256.0 * tx, (1.0 - uv.y) * bins)).r;
    float breath = 0.86 + 0.14 * sin(0.7 * time + 3.2 * uv.y + 1.5 * tx);
    float3 colour = magma(clamp(m * breath, 0.0, 1.0));
    float sy = 0.5 + 0.5 * sin(0.45 * time);
    colour += magma(0.62) * 0.10 * exp(-((o.y - sy) * 7.0) * ((o.y - sy) * 7.0));
    colour *= 1.0 + 0.35 * fold;
    float f = fract(8.0 * uv.x);
    float r = clamp(1.0 - f / 0.015, 0.0, 1.0);
    colour += float3(0.10, 0.16, 0.20) * 0.20 * (r * r * (3.0 - 2.0 * r));
    return float4(colour, 1.0);
}
)";

// Compiled on first use and then kept, including a failed result, whose error text Status reports.
const gfx::RuntimeEffect::Result& GetSpectrographEffect() {
    static const gfx::RuntimeEffect::Result result = qvskia::skin::CompileShaderEffect(kSpectrographSource);
    return result;
}

// Prefers a surface made from the canvas's own one and turns to the current GPU context when the
// canvas has none.
std::shared_ptr<gfx::Surface> MakeTexture(const gfx::Canvas* canvas, int height, gfx::ColorType type) {
    const gfx::ImageInfo info = gfx::ImageInfo::Make(kSpectrographColumns, height, type);
    const gfx::Surface* base = canvas != nullptr ? canvas->GetSurface() : nullptr;
    return base != nullptr ? base->MakeSurface(info)
                           : gfx::Surface::MakeRenderTarget(gfx::GpuContext::Current(), info);
}

} // namespace

// Forward transform without scaling; the length must be a power of two, and lengths 0 and 1 pass
// through unchanged. The first loop puts the values in bit-reversed order, which lets the second
// combine blocks of 2, 4, 8 and so on in place.
void FftInPlace(std::span<std::complex<float>> values) {
    const std::size_t n = values.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // j is i with its bits reversed, so for n = 8 index 1 pairs with 4. Swapping only when i <
        // j keeps a pair from being swapped back.
        if (i < j)
            std::swap(values[i], values[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const float angle = -kTwoPi / float(length);
        const std::complex<float> w(std::cos(angle), std::sin(angle));
        for (std::size_t start = 0; start < n; start += length) {
            std::complex<float> wk(1.0f, 0.0f);
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<float> a = values[start + k];
                const std::complex<float> t = wk * values[start + k + length / 2];
                values[start + k] = a + t;
                values[start + k + length / 2] = a - t;
                wk *= w;
            }
        }
    }
}

std::array<float, 3> SpectrographMagma(float t) {
    const float s = std::clamp(std::isfinite(t) ? t : 0.0f, 0.0f, 1.0f) * 5.0f;
    // The limit of 4 matters at t = 1: s is 5, and i = 4 with f = 1 yields the last stop instead
    // of reading past the table. At t = 0.5, i is 2 and f 0.5, halfway between the third and
    // fourth stops.
    const int i = std::min(int(s), 4);
    const float f = s - float(i);
    std::array<float, 3> c{};
    for (int k = 0; k < 3; ++k)
        c[std::size_t(k)] = kMagmaStops[i][k] + (kMagmaStops[i + 1][k] - kMagmaStops[i][k]) * f;
    return c;
}

float SpectrographValue(float amplitude, int fftSize) {
    // The power lifts quiet bins: a scaled amplitude of 0.001 gives 0.30, and about 0.03 already
    // reaches the limit of 1. The inner max keeps a negative base out of pow, and a result that is
    // not finite becomes 0.
    const float v = 3.4f * std::pow(std::max(2.0f * amplitude / float(fftSize), 0.0f), 0.35f);
    return std::isfinite(v) ? std::min(v, 1.0f) : 0.0f;
}

SpectrographModel::SpectrographModel()
    : history(std::size_t(256 * kSpectrographColumns), 0.0f), window_(kMaxFftSize) {
    ripples.reserve(kSpectrographMaxRipples);
    // Room for the larger transform size, so a later change of size in Step can refill the history
    // without allocating.
    history.reserve(std::size_t(kMaxFftSize / 2 * kSpectrographColumns));
}

void SpectrographModel::AddRipple(float x, float y, float strength) {
    if (int(ripples.size()) >= kSpectrographMaxRipples) {
        auto oldest = ripples.begin();
        for (auto it = ripples.begin(); it != ripples.end(); ++it)
            if (it->age > oldest->age)
                oldest = it;
        ripples.erase(oldest);
        // Erasing shifts the ripples behind it, so the stored index may now point at another one
        // and is dropped.
        noteRipple = -1;
    }
    ripples.push_back({x, y, 0.0f, strength});
}

void SpectrographModel::Step(const SkinRenderFrame& frame) {
    const int size = frame.detailSize >= 256 ? 512 : 256;
    // Rows stand for other frequencies at another size, so old columns cannot be kept.
    if (size != fftSize) {
        fftSize = size;
        bins = size / 2;
        history.assign(std::size_t(bins * kSpectrographColumns), 0.0f);
        writeColumn = 0;
    }
    std::span<std::complex<float>> values(window_.data(), std::size_t(fftSize));
    // Clears both the previous transform's output and the tail that a short list leaves unfilled.
    std::fill(values.begin(), values.end(), std::complex<float>(0.0f, 0.0f));
    // The window spans the n pairs present, not the transform size, so a short list fades out
    // before the zeros begin. An empty list skips the loop, and with it the division by n, and
    // writes a column of zeros.
    const int n = std::min(int(frame.scopeA.size()), fftSize);
    for (int i = 0; i < n; ++i) {
        const auto [x, y] = frame.scopeA[std::size_t(i)];
        const float v = (1.0f - std::cos(kTwoPi * float(i) / float(n))) * kHannGain * (x + y) * 0.5f;
        values[std::size_t(i)] = {std::isfinite(v) ? v : 0.0f, 0.0f};
    }
    FftInPlace(values);
    headColumn = writeColumn;
    for (int j = 0; j < bins; ++j) {
        // Row 0 combines the constant part with the bin at half the sample rate, which has no row
        // of its own among the size / 2 rows.
        const float a = j >= 1 ? std::abs(values[std::size_t(j)])
                               : std::hypot(values[0].real(), values[std::size_t(bins)].real());
        // Stored row by row, one row for each bin, the same layout the texture upload expects.
        history[std::size_t(j * kSpectrographColumns + headColumn)] = SpectrographValue(a, fftSize);
    }
    writeColumn = (headColumn + 1) % kSpectrographColumns;
    // A long frame ages the ripples by no more than 1/60 s, so a stall does not make them jump.
    const float age = std::min(frame.step, 1.0f / 60.0f);
    for (SpectrographRipple& r : ripples)
        r.age += age;
    const auto gone = std::remove_if(ripples.begin(), ripples.end(), [](const SpectrographRipple& r) {
        return r.age > kSpectrographRippleLife;
    });
    // Removal moves the survivors forward, so the index of the note ripple no longer holds.
    if (gone != ripples.end()) {
        ripples.erase(gone, ripples.end());
        noteRipple = -1;
    }
    if (frame.onsetFlag != 0) {
        // Pitch 66 lands at 0.5, and higher pitches move up, since y points down. The clamp keeps
        // the centre between 0.15 and 0.92.
        const float y = 1.0f - std::clamp((frame.onsetPitch - 24.0f) / 84.0f, 0.08f, 0.85f);
        const float s =
            (float(std::min(frame.onsetCount, 4)) * 0.2f + 0.8f) * (frame.onsetStrength * 0.18f + 0.2f);
        // Onsets in quick succession restart one ripple at the stronger of the two strengths
        // instead of filling the list.
        if (noteRipple >= 0 && noteRipple < int(ripples.size()) &&
            ripples[std::size_t(noteRipple)].age < kRestartWindow) {
            SpectrographRipple& r = ripples[std::size_t(noteRipple)];
            r = {kOnsetRippleX, y, 0.0f, std::max(r.strength, s)};
        } else {
            AddRipple(kOnsetRippleX, y, s);
            noteRipple = int(ripples.size()) - 1;
        }
    }
    const VisualPointer& pointer = frame.pointer;
    // A press adds a ripple at once, and a held pointer adds another after moving more than 0.04
    // from the last one. The -1 set on release marks that no position is stored, so the next press
    // counts as new.
    if (pointer.flag != 0) {
        if (lastPointerX < 0.0f ||
            std::hypot(pointer.touchX - lastPointerX, pointer.touchY - lastPointerY) > kPointerMove) {
            AddRipple(pointer.touchX, pointer.touchY, 0.7f * pointer.pressure + 0.5f);
            lastPointerX = pointer.touchX;
            lastPointerY = pointer.touchY;
        }
    } else {
        lastPointerX = lastPointerY = -1.0f;
    }
}

SpectrographRenderer::SpectrographRenderer()
    : upload_(std::size_t(kMaxFftSize / 2 * kSpectrographColumns * 4)) {
}

void SpectrographRenderer::Reset() {
    model = SpectrographModel{};
}

std::string SpectrographRenderer::Status() const {
    return "spectrograph: " + GetSpectrographEffect().errorText +
           "; target=" + (texture_ ? "ready" : "not allocated");
}

bool SpectrographRenderer::Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    // Written as a negated comparison so that a rectangle with NaN edges is refused as well.
    if (canvas == nullptr || !(rect.right > rect.left && rect.bottom > rect.top) ||
        !GetSpectrographEffect().effect || frame.phosphor == nullptr)
        return Fail(Status());
    model.Step(*frame.phosphor);
    // Checked after the model's step, because that step may change the number of bins.
    if (!texture_ || texture_->Height() != model.bins) {
        texture_ = MakeTexture(canvas, model.bins, gfx::ColorType::kRGBA_F32);
        if (!texture_)
            texture_ = MakeTexture(canvas, model.bins, gfx::ColorType::kRGBA_F16);
        if (!texture_)
            return Fail(Status());
    }
    const int texels = model.bins * kSpectrographColumns;
    for (int i = 0; i < texels; ++i) {
        float* px = &upload_[std::size_t(i) * 4];
        px[0] = model.history[std::size_t(i)];
        px[1] = px[2] = 0.0f;
        px[3] = 1.0f;
    }
    // Describes the upload buffer, which holds 32-bit floats even when the texture had to fall
    // back to 16-bit ones.
    const gfx::ImageInfo info =
        gfx::ImageInfo::Make(kSpectrographColumns, model.bins, gfx::ColorType::kRGBA_F32);
    if (!texture_->WritePixels(info, upload_.data(), info.MinRowBytes()))
        return Fail(Status());
    return true;
}

bool SpectrographRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    const auto& effect = GetSpectrographEffect().effect;
    if (canvas == nullptr || !(rect.right > rect.left && rect.bottom > rect.top) || !effect || !texture_)
        return Fail(Status());
    gfx::RuntimeEffectBuilder builder(effect);
    // Repeating across lets sampling run over the ring's seam, while clamping down the other axis
    // holds the edge bins where a ripple pushes the lookup outside.
    builder.SetChild(
        "field", texture_->MakeImageSnapshot()->MakeShader(gfx::TileMode::kRepeat, gfx::TileMode::kClamp,
                                                           gfx::SamplingOptions(gfx::FilterMode::kLinear)));
    const float r[4] = {rect.left, rect.top, rect.Width(), rect.Height()};
    builder.SetUniform("rect", r);
    builder.SetUniform("time", float(frame.Time()));
    // The shader starts at column head + 1, the oldest, on the left and ends at head on the right;
    // with head 10 it runs from 11 through 255 and 0 to 10. It has the width 256 written in, so
    // kSpectrographColumns must match.
    builder.SetUniform("head", float(model.headColumn));
    builder.SetUniform("bins", float(model.bins));
    builder.SetUniform("count", float(model.ripples.size()));
    // Sized for the full uniform array, which the shader declares with 12 entries; unused ones
    // stay zero and count stops the loop before them. AddRipple keeps the list within this size.
    // The order x, y, age, strength is fixed by the shader: at age 0.5 the ring has radius 0.225
    // of the height and 0.62 of its strength.
    float ripples[kSpectrographMaxRipples * 4] = {};
    for (std::size_t i = 0; i < model.ripples.size(); ++i) {
        const SpectrographRipple& q = model.ripples[i];
        ripples[i * 4 + 0] = q.x;
        ripples[i * 4 + 1] = q.y;
        ripples[i * 4 + 2] = q.age;
        ripples[i * 4 + 3] = q.strength;
    }
    builder.SetUniform("ripples", ripples);
    return qvskia::field::FillRectWithEffect(*canvas, rect, builder) || Fail(Status());
}

std::unique_ptr<SkinRenderer> MakeSpectrographRenderer(const SkinMakeArgs&) {
    return std::make_unique<SpectrographRenderer>();
}

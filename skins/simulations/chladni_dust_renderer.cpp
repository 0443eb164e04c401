/*
 * Moves dust grains over a plate towards the lines where a drifting standing wave is zero, and
 * draws them as additive point sprites. The renderer's Draw advances the grain system once per new
 * frame time, then writes one texel and one quad per grain. Within a step, BuildImpulses first
 * turns energy, touch and notes into short pushes, which the grain loop adds to the wave forces.
 * Positions are fractions 0..1 of the rect, so they do not depend on its size.
 */
#include "skins/simulations/chladni_dust_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kMaxGrainSpeed = 0.08f;          // per step
constexpr float kGrainHalfSize = 0.0058f * 0.5f; // of the rect height
// Also the row width of the sprite cells, so a cell doubles as the texel address: grain 300 is at
// column 44, row 1.
constexpr int kTexelColumns = 256;
constexpr int kMaxEnergyImpulses = 2; // a frame
constexpr AttributeMesh::FailureTexts kFailureTexts{"Chladni point mesh allocation failed",
                                                    "Chladni brightness upload failed",
                                                    "Chladni point binding failed"};

// grains: red = brightness of grain i at texel (i mod 256, i div 256); brightness: the resonator's
// brightness 0..1. p: the grain's 4 x 4 cell, its centre +- 1.
constexpr const char* kDustGrainsSource = R"(
uniform shader grains;
uniform float brightness;
float4 main(float2 p) {
    float2 cell = floor(p * 0.25);
    float2 uv = p - (4.0 * cell + 2.0);
    float r = length(uv);
    if (r > 1.0) return float4(0.0);
    float bright = grains.eval(cell + 0.5).r;
    float a = pow(clamp(1.0 - r, 0.0, 1.0), 1.3) * 0.95 * bright;
    float3 c = float3(0.62, 0.80, 1.0) * (0.95 + 0.5 * brightness);
    return float4(c * a * a, a);
}
)";

const gfx::RuntimeEffect::Result& GetDustGrainsEffect() {
    static const gfx::RuntimeEffect::Result result = qvskia::skin::CompileShaderEffect(kDustGrainsSource);
    return result;
}

// The hash of the grain layout: lowbias32 with its low 24 bits in [0, 1).
float U(std::uint32_t k) {
    return LowBiasHash01(k);
}

// Half waves along the plate: with a = 2, sin(a pi x) is zero at x = 0, 0.5 and 1.
struct Mode {
    float a, b;
};

// F = sin(a pi x) sin(b pi y) + 0.9 sin(b pi x) sin(a pi y) with its gradient, added into f, gx, gy.
void AddPlateTerm(const Mode& m, float x, float y, float& f, float& gx, float& gy) {
    const float ax = m.a * kPi * x, by = m.b * kPi * y, bx = m.b * kPi * x, ay = m.a * kPi * y;
    const float sax = std::sin(ax), cax = std::cos(ax), sby = std::sin(by), cby = std::cos(by);
    const float sbx = std::sin(bx), cbx = std::cos(bx), say = std::sin(ay), cay = std::cos(ay);
    f += sax * sby + 0.9f * sbx * say;
    gx += m.a * kPi * cax * sby + 0.9f * m.b * kPi * cbx * say;
    gy += m.b * kPi * sax * cby + 0.9f * m.a * kPi * sbx * cay;
}

} // namespace

// NaN compares false with every time, so the first step cannot be mistaken for a repeat of the
// last.
DustGrainSystem::DustGrainSystem() : lastTime(std::numeric_limits<double>::quiet_NaN()) {
    grains.reserve(kDustGrainsFull);
    phases.reserve(kDustGrainsFull);
}

// Placement is hashed from the index alone, so a grain count gives the same layout each time.
// Clearing warmUp makes the next steps pull harder while the pattern forms.
void DustGrainSystem::Reseed(int n) {
    grains.resize(std::size_t(n));
    phases.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const auto u = std::uint32_t(i);
        grains[std::size_t(i)] = {U(2 * u + 1), U(2 * u + 7), 0, 0};
        phases[std::size_t(i)] = 6.2831f * U(3 * u + 11);
    }
    warmUp = 0;
    smoothedEnergy = 0;
    stepCount = 0;
    lastTime = std::numeric_limits<double>::quiet_NaN();
}

// Writes this step's pushes to the front of impulses and returns how many there are. During the
// warm-up only the touch counts and smoothedEnergy copies the energy, so sound already playing
// causes no burst when it ends.
int DustGrainSystem::BuildImpulses(const FrameContext& frame, float energy, float strongest,
                                   float strongestPan) {
    const VisualPointer& pointer = frame.input;
    const bool down = pointer.flag != 0;
    const DustImpulse touch{pointer.touchX, pointer.touchY, 0.05f * (1.5f + 2 * pointer.pressure), 0.05f};
    int n = 0;
    warmUp += frame.delta;
    if (warmUp < kDustWarmUp) {
        smoothedEnergy = energy;
        if (down)
            impulses[std::size_t(n++)] = touch;
        return n;
    }
    smoothedEnergy += 0.06f * (energy - smoothedEnergy);
    // Only energy more than 0.05 above its running average counts. An energy of 1 against an
    // average of 0.45 leaves 0.5, which at 14 a second makes 7 pushes a second; those beyond the
    // limit of 2 a frame stay in the accumulator for later.
    impulseAccumulator += std::max(energy - smoothedEnergy - 0.05f, 0.0f) * 14 * frame.delta;
    for (int made = 0; impulseAccumulator >= 1 && made < kMaxEnergyImpulses; ++made) {
        impulseAccumulator -= 1;
        const float c = float(++impulseCounter);
        const float hx = SineHash(12.9898f * 1.37f * c + 156.466f),
                    hy = SineHash(78.233f * 1.91f * c + 38.9694f);
        // The x position is half hash, half pan: a centred sound lands between 0.25 and 0.75.
        impulses[std::size_t(n++)] = {
            std::clamp(0.5f * hx + 0.5f * (0.5f * strongestPan + 0.5f), 0.05f, 0.95f),
            std::clamp(hy, 0.05f, 0.95f), 0.05f * (std::min(strongest, 1.0f) + 0.5f), 0.12f};
    }
    if (down && n < kMaxDustImpulses)
        impulses[std::size_t(n++)] = touch;
    if (frame.noteOnset != 0 && n < kMaxDustImpulses - 1) {
        const float P = frame.onsetPitch, S = frame.onsetVelocity, count = float(frame.onsetCount);
        // The remainder keeps the hash argument small, as a float loses the fine digits of a long
        // running time.
        const float tm = float(std::fmod(frame.elapsed, 53.0));
        const float hy = SineHash(12.9898f * (tm + 5.1f * P) + 78.233f * (2.1f * count + 7.3f * S));
        impulses[std::size_t(n++)] = {
            std::clamp((P - 36) / 48, 0.05f, 0.95f), std::clamp(0.5f * hy + 0.25f, 0.25f, 0.75f),
            0.05f * (0.8f + 0.25f * std::min(count, 4.0f)) * (0.8f + 0.4f * S), 0.072f};
    }
    return n;
}

// Makes one step for each new frame time, however long the frame was. Time running backwards or a
// changed grain count reseeds; a repeated time returns early, so drawing the same frame again
// leaves the grains in place.
void DustGrainSystem::Step(const VisualFrameInput& input, const FrameContext& frame, int count) {
    count = std::clamp(count, kMinDustGrains, kMaxDustGrains);
    const double t = std::isfinite(frame.elapsed) ? frame.elapsed : 0.0;
    if (int(grains.size()) != count || lastTime > t)
        Reseed(count);
    if (t == lastTime)
        return;
    // The frame's grains stand in for its sounding excitations: amplitude as energy, with their pan.
    float E = 0, strongest = -1, strongestPan = 0;
    for (const FrameParticle& g : frame.particles) {
        E += g.amplitude;
        if (g.amplitude > strongest) {
            strongest = g.amplitude;
            strongestPan = g.pan;
        }
    }
    E = std::min(E, 2.0f);
    strongest = std::max(strongest, 0.0f);
    impulseCount = BuildImpulses(frame, E, strongest, strongestPan);

    const float T = float(t) + 9;
    const float s = 2 + 4 * qvskia::skin::Clamp01(input.resonatorStructure);
    const float phase = 0.06f * T;
    // Both modes wander slowly around values set by s, so the lines keep shifting. With a
    // structure of 0.5, s is 4 and a moves within 2.8..5.2.
    const Mode m1{s + 1.2f * std::sin(phase), 0.85f * s + 1.2f * std::sin(0.83f * phase + 1.1f)};
    const Mode m2{s + 1.2f * std::sin(0.91f * phase + 1.7f),
                  0.85f * s + 1.2f * std::sin(0.72f * phase + 2.3f)};
    // Falls from 0.004 to 0.0008 over the warm-up, so that fresh grains gather quickly.
    const float k1 = 0.0008f * (1 + 4 * (1 - qvskia::skin::Clamp01(warmUp / kDustWarmUp)));
    const float damping = std::max(0.9f - 0.1f * qvskia::skin::Clamp01(input.resonatorDamping), 0.5f);
    const float noise = 0.004f * qvskia::skin::Clamp01(input.cloudTexture) + 0.007f * (1 + 0.3f * E);
    const float k2 = 0.0018f * (1 + 0.2f * E);
    for (std::size_t i = 0; i < grains.size(); ++i) {
        DustGrain& g = grains[i];
        float F = 0, gx = 0, gy = 0;
        AddPlateTerm(m1, g.x, g.y, F, gx, gy);
        AddPlateTerm(m2, g.x, g.y, F, gx, gy);
        F *= 0.5f;
        gx *= 0.5f;
        gy *= 0.5f;
        // 1 on a zero line and about 0.2 at F = 0.2, which confines the drift along the lines to
        // their surroundings.
        const float w = std::exp(-40 * F * F);
        const float len = std::hypot(gx, gy) + 1e-5f;
        const float sg = F > 0 ? 1.0f : F < 0 ? -1.0f : 0.0f;
        // sg times the gradient points to larger |F|, so subtracting it pulls the grain towards a
        // zero line. The second term is at right angles to the gradient and carries the grain
        // along the line.
        float vx = g.vx - (sg * gx * k1 + (gy / len) * w * k2);
        float vy = g.vy + (-sg * gy * k1 + (gx / len) * w * k2);
        const float p = phases[i];
        const float a = 6 * g.x + p, b = 6 * g.y + p;
        // Jitter made of sines of place and time, offset by the grain's own phase, so it is
        // repeatable yet neighbours do not move as one.
        vx += 0.5f * noise * (0.5f * std::sin(15 * b - 0.7f * T) + std::sin(8 * b + 1.3f * T));
        vy += 0.5f * noise * (0.5f * std::cos(13 * a + 0.9f * T) + std::cos(9 * a - 1.1f * T));
        for (int k = 0; k < impulseCount; ++k) {
            const DustImpulse& im = impulses[std::size_t(k)];
            const float dx = g.x - im.x, dy = g.y - im.y;
            const float d2 = dx * dx + dy * dy, r2 = std::max(im.radius * im.radius, 1e-6f);
            // Beyond twice the radius the push is below exp(-4), about 0.02 of its strength, and
            // is skipped.
            if (d2 < 4 * r2) {
                const float ux = dx + 1e-5f, uy = dy + 1e-5f, ul = std::hypot(ux, uy);
                const float push = im.strength * std::exp(-d2 / r2);
                vx += push * ux / ul;
                vy += push * uy / ul;
            }
        }
        vx = std::clamp(damping * vx, -kMaxGrainSpeed, kMaxGrainSpeed);
        vy = std::clamp(damping * vy, -kMaxGrainSpeed, kMaxGrainSpeed);
        if (!std::isfinite(vx) || !std::isfinite(vy))
            vx = vy = 0;
        float x = g.x + vx, y = g.y + vy;
        // A step is at most 0.08 on each axis, so one reflection brings the grain back inside:
        // -0.03 becomes 0.03 and 1.05 becomes 0.95.
        if (x < 0) {
            x = -x;
            vx = -vx;
        } else if (x > 1) {
            x = 2 - x;
            vx = -vx;
        }
        if (y < 0) {
            y = -y;
            vy = -vy;
        } else if (y > 1) {
            y = 2 - y;
            vy = -vy;
        }
        g = {x, y, vx, vy};
    }
    lastTime = t;
    ++stepCount;
}

ChladniDustRenderer::ChladniDustRenderer() {
    mesh_.Reset(6 * kDustGrainsFull, 0, kTexelColumns, (kDustGrainsFull + kTexelColumns - 1) / kTexelColumns);
}

// The grains move before the effect is checked, so they keep moving even when the shader did not
// compile.
bool ChladniDustRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input,
                               const FrameContext& frame) {
    if (canvas == nullptr || rect.IsEmpty())
        return false;
    // A switch between the two counts makes Step reseed.
    const int n = rect.Height() < kDustSmallView ? kMinDustGrains : kDustGrainsFull;
    system_.Step(input, frame, n);
    const auto& effect = GetDustGrainsEffect();
    if (!effect.effect) {
        status_ = effect.errorText;
        return false;
    }
    const int count = int(system_.grains.size());
    const int rows = (count + kTexelColumns - 1) / kTexelColumns;
    mesh_.Reset(6 * count, 0, kTexelColumns, rows);
    const float h = rect.Height() * kGrainHalfSize;
    gfx::Point* pos = mesh_.Positions();
    gfx::Point* tex = mesh_.TexCoords();
    for (int i = 0; i < count; ++i) {
        const DustGrain& g = system_.grains[std::size_t(i)];
        const int c = i % kTexelColumns, r = i / kTexelColumns;
        float* texel = mesh_.Texel(c, r);
        // Resting grains get 1.2 and moving ones less, so settled lines stand out. At the limit on
        // both axes the speed is 0.113, giving about 0.86.
        texel[0] = 0.7f + 0.5f * (1 - qvskia::skin::Clamp01(std::hypot(g.vx, g.vy) * 6));
        texel[1] = texel[2] = 0;
        texel[3] = 1;
        WriteSpriteQuad(pos + 6 * i, tex + 6 * i, rect.left + g.x * rect.Width(),
                        rect.top + g.y * rect.Height(), h, 4.0f * float(c) + 2, 4.0f * float(r) + 2);
    }
    // Texels past the last grain of the last row stay unread.
    const float brightness = qvskia::skin::Clamp01(input.resonatorBrightness);
    BeginMeshSkinPanel(canvas, rect);
    status_ =
        mesh_.Draw(canvas, effect.effect, "grains", 0, gfx::BlendMode::kPlus, kFailureTexts,
                   [brightness](gfx::RuntimeEffectBuilder& b) { b.SetUniform("brightness", brightness); });
    canvas->Restore();
    return status_.empty();
}

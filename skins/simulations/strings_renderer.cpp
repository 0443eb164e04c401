/*
 * Animates a row of vertical strings as decaying amplitudes and draws them as thin ribbons in one
 * mesh. Advance lets the strings ring down and then plucks some of them for grains, note onsets
 * and the finger; Draw bends each string by its amplitude and the frame time, so the swing itself
 * is not stored. Step and Draw take the number of strings from the same detail level, and strings_
 * holds 64 at any level, so a change of level needs no new setup.
 */
#include "skins/simulations/strings_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kMaxGrainPlucks = 6;
constexpr float kGrainThreshold = 0.05f;
constexpr int kTouchNeighbours = 3;
constexpr float kNeighbourFalloff = 0.55f;
constexpr float kHalfWidth = 0.0045f;
constexpr AttributeMesh::FailureTexts kFailureTexts{"Loose Strings mesh allocation failed", "",
                                                    "Loose Strings shader binding failed"};

// gain: the resonator brightness mapped to 0.7..1.3. p: (4 i +- 1, brightness of string i).
constexpr const char* kStringsSource = R"(
uniform float gain;
float4 main(float2 p) {
    float id = floor((p.x + 2.0) / 4.0);
    float edge = p.x - 4.0 * id;
    float bright = p.y;
    float3 c = mix(float3(0.12, 0.18, 0.30), float3(0.80, 0.95, 1.0), clamp(bright, 0.0, 1.0));
    float a = (1.0 - abs(edge)) * max(0.0, bright) * gain;
    return float4(c * a * a, a);
}
)";

const std::shared_ptr<gfx::RuntimeEffect>& GetStringsEffect() {
    static const std::shared_ptr<gfx::RuntimeEffect> effect =
        qvskia::skin::CompileShaderEffect(kStringsSource).effect;
    return effect;
}

float Fract(float v) {
    return v - std::floor(v);
}

} // namespace

// Both limits are inclusive: 128 still gives 36 and 192 gives 48. The result must not pass
// kMaxLooseStrings, the size of strings_.
int LooseStringCount(int detail) {
    return detail <= 128 ? 36 : detail <= 192 ? 48 : 64;
}

// At the most, 64 strings of 65 rows and 2 sides make 8320 vertices, which 16-bit indices can
// address.
StringsRenderer::StringsRenderer() {
    mesh_.Reset(kLooseStringRows * 2 * kMaxLooseStrings, (kLooseStringRows - 1) * 6 * kMaxLooseStrings, 0, 0);
}

// Refilling the strings also wipes their frequencies, so initialised_ is cleared to have them
// seeded again. A zero counter restarts the sequence of strings that the grains pluck.
void StringsRenderer::Reset() {
    strings_.fill(LooseString{});
    initialised_ = false;
    energy_ = 0;
    lastTouched_ = -1;
    grainCounter_ = 0;
}

// Hashes the index alone to 0.7..1.3 and multiplies by 3, so a string keeps its own rate of 2.1 to
// 3.9 rad/s in every run. All 64 are seeded, however many are drawn.
void StringsRenderer::SeedFrequencies() {
    for (int i = 0; i < kMaxLooseStrings; ++i)
        strings_[std::size_t(i)].frequency =
            (Fract(43758.547f * std::sin((1.7f * float(i) + 0.3f) * 12.9898f + 156.466f)) * 0.6f + 0.7f) * 3;
    initialised_ = true;
}

void StringsRenderer::Advance(const FrameContext& frame, int n) {
    if (!initialised_)
        SeedFrequencies();
    // The decay factors are per thirtieth of a second, and the power fits them to the frame's
    // length: at 1/60 s frames is 0.5 and the ring-down factor 0.965^0.5, about 0.982. Decay comes
    // before the plucks, so a fresh pluck shows at full strength.
    const float frames = frame.delta * 30;
    const float ringDown = std::pow(0.965f, frames), glowDown = std::pow(0.88f, frames);
    for (LooseString& s : strings_) {
        s.amplitude *= ringDown;
        s.glow *= glowDown;
    }
    float total = 0;
    for (const FrameParticle& g : frame.particles)
        total += g.amplitude;
    energy_ += (1 - std::pow(0.9f, frames)) * (std::min(total, 2.0f) - energy_);

    const auto index = [n](float f) { return std::clamp(int(std::floor(f)), 0, n - 1); };
    int plucks = 0;
    for (const FrameParticle& g : frame.particles) {
        if (plucks >= kMaxGrainPlucks)
            break;
        if (!(g.amplitude > kGrainThreshold))
            continue;
        ++plucks;
        ++grainCounter_;
        // The running count is hashed to a string, so successive grains scatter over the sheet.
        // The pluck takes the larger amplitude, so a faint grain cannot quiet a string that rings
        // louder.
        const int i =
            index(Fract(43758.547f * std::sin(float(grainCounter_) * 1.37f * 12.9898f + 234.699f)) * n);
        strings_[std::size_t(i)].amplitude =
            std::max(strings_[std::size_t(i)].amplitude, std::min(g.amplitude, 1.0f));
    }
    for (const NoteOnset& o : frame.onsets) {
        // Pitch 36 to 84 runs across the strings: with 48 of them, pitch 60 plucks string 24.
        LooseString& s = strings_[std::size_t(index(n * std::clamp((o.pitch - 36) / 48, 0.02f, 0.98f)))];
        s.amplitude = std::max(s.amplitude, o.velocity * 0.5f + 0.7f);
        s.glow = std::min(o.velocity * 0.3f + 0.7f, 1.0f);
    }
    const VisualPointer& touch = frame.input;
    if (touch.flag != 0) {
        const int i = index(n * touch.touchX);
        // A finger plucks only on reaching another string; resting on one lets it ring down.
        // Lifting sets lastTouched_ to -1, so a new touch can pluck the same string again.
        if (i != lastTouched_) {
            const float s = std::min(touch.speed * 0.5f + 0.4f, 1.0f);
            const float a = 1.4f * s;
            LooseString& hit = strings_[std::size_t(i)];
            hit.amplitude = std::max(hit.amplitude, a);
            hit.glow = std::max(hit.glow, s);
            float w = 1;
            for (int d = 1; d <= kTouchNeighbours; ++d) {
                // Each string further out gets 0.55 of the one before: for the strongest pluck, a
                // = 1.4, the neighbours reach 0.46, 0.25 and 0.14.
                w *= kNeighbourFalloff;
                for (int j : {i - d, i + d}) {
                    if (j < 0 || j >= n)
                        continue;
                    LooseString& near = strings_[std::size_t(j)];
                    near.amplitude = std::max(near.amplitude, 0.6f * a * w);
                    near.glow = std::max(near.glow, 0.8f * w * s);
                }
            }
        }
        lastTouched_ = i;
    } else {
        lastTouched_ = -1;
    }
}

bool StringsRenderer::Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame& frame) {
    Advance(frame.context, LooseStringCount(frame.detail));
    return true;
}

bool StringsRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    const auto& effect = GetStringsEffect();
    if (canvas == nullptr || rect.IsEmpty() || !effect)
        return Fail("Loose Strings effect unavailable");
    if (!initialised_)
        SeedFrequencies();
    const int n = LooseStringCount(frame.detail);
    mesh_.Reset(kLooseStringRows * 2 * n, (kLooseStringRows - 1) * 6 * n, 0, 0);
    gfx::Point* pos = mesh_.Positions();
    gfx::Point* tex = mesh_.TexCoords();
    std::uint16_t* idx = mesh_.Indices();
    const float T = float(frame.Time());
    for (int i = 0; i < n; ++i) {
        const LooseString& s = strings_[std::size_t(i)];
        const float f = s.frequency;
        const float A = (s.amplitude + 0.03f + 0.08f * energy_) * 0.045f;
        const float b = 0.35f * s.glow + 0.7f * A + 0.45f;
        const float xc = 1.9f * (float(i) + 0.5f) / float(n) - 0.95f;
        const float m1 = std::cos(f * T), m2 = 0.4f * std::cos(2 * f * T), m3 = 0.2f * std::cos(3 * f * T);
        for (int j = 0; j < kLooseStringRows; ++j) {
            const float v = float(j) / float(kLooseStringRows - 1);
            // The three sines vanish at both ends, so a string is held there and swings in between
            // about its rest position xc.
            const float d =
                (m2 * std::sin(2 * kPi * v) + m1 * std::sin(kPi * v) + m3 * std::sin(3 * kPi * v)) * A + xc;
            const float y = rect.top + rect.Height() * (0.99f - 0.98f * v);
            const int a = kLooseStringRows * 2 * i + 2 * j;
            pos[a] = {rect.left + rect.Width() * ((d - kHalfWidth) * 0.5f + 0.5f), y};
            pos[a + 1] = {rect.left + rect.Width() * ((d + kHalfWidth) * 0.5f + 0.5f), y};
            // The shader finds the string as floor((x + 2) / 4) and its side from what is left:
            // string 3 spans 11 to 13, both giving 3, with -1 and +1 at the edges.
            tex[a] = {4.0f * float(i) - 1, b};
            tex[a + 1] = {4.0f * float(i) + 1, b};
            if (j + 1 < kLooseStringRows)
                WriteStrandQuad(idx + 6 * ((kLooseStringRows - 1) * i + j), a);
        }
    }
    const float gain = qvskia::skin::Clamp01(frame.input.resonatorBrightness) * 0.6f + 0.7f;
    BeginMeshSkinPanel(canvas, rect);
    const std::string failed =
        mesh_.Draw(canvas, effect, nullptr, 0, gfx::BlendMode::kPlus, kFailureTexts,
                   [gain](gfx::RuntimeEffectBuilder& b) { b.SetUniform("gain", gain); });
    canvas->Restore();
    return failed.empty() || Fail(failed);
}

std::unique_ptr<SkinRenderer> MakeStringsRenderer(const SkinMakeArgs&) {
    return std::make_unique<StringsRenderer>();
}

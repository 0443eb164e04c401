/*
 * Simulates a fixed pool of particles and draws the live ones as sprites. StepParticles reads the
 * controls and grains, lets touch and onsets fill free slots, then walks the pool once to move,
 * retire and refill particles, and Emit writes a vertex for each one that stays visible. Draw only
 * turns those vertices into a mesh, so it shows the last step's result. All random choices come
 * from one stream, so adding or reordering draws changes everything after them.
 */
#include "skins/simulations/cloud_viz_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
// Each step counts as a thirtieth of a second whatever the real frame time, which is why
// velocities below are divided by 30.
constexpr float kAgeStep = 1.0f / 30.0f;
// 0.3 squared, the distance at which the push in StepParticles falls to zero; change both
// together.
constexpr float kPushReach2 = 0.09f;   // squared
constexpr float kGlowReach2 = 0.0784f; // squared
constexpr float kOnsetGap = 0.6f;
constexpr AttributeMesh::FailureTexts kFailureTexts{"Cloud point mesh allocation failed",
                                                    "Cloud floating attribute upload failed",
                                                    "Cloud point binding failed"};

constexpr float kKindColours[3][3] = {
    {0.831f, 0.643f, 0.29f}, {0.561f, 0.847f, 0.706f}, {0.875f, 0.416f, 0.235f}};

// attributes: row 0 = colour and opacity of point i, row 1 red = its sharpness.
// The body after CompileSpriteCellEffect's opening, which finds r and index of the point.
constexpr const char* kCloudSource = R"(
    float4 colour = attributes.eval(float2(index + 0.5, 0.5));
    float sharpness = attributes.eval(float2(index + 0.5, 1.5)).r;
    float soft = max(1.0 - r * r, 0.0);
    float core = pow(soft, mix(6.0, 28.0, sharpness));
    float halo = soft * soft * mix(0.30, 0.05, sharpness);
    float glow = min(core + halo, 1.0);
    float alpha = colour.a * glow;
    return float4(colour.rgb * glow * alpha, alpha);
}
)";

// The whole result is kept, not just the effect, so that Draw can report the compiler's text. A
// failed compile is not tried again.
const gfx::RuntimeEffect::Result& GetCloudSpriteEffect() {
    static const gfx::RuntimeEffect::Result result =
        CompileSpriteCellEffect(kSpriteAttributesChild, kCloudSource);
    return result;
}

// A plain clamp would let NaN through, and it would then spread into positions and sizes.
float Clean01(float v) {
    return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
}

} // namespace

CloudVizRenderer::CloudVizRenderer(std::uint64_t seed) : stream_(seed) {
    vertices_.reserve(kCloudParticles);
    mesh_.Reset(6 * kCloudParticles, 0, kCloudParticles, 2);
    ResetParticles();
}

int CloudVizRenderer::Whole(int n) {
    // Lemire's multiply-and-shift on the full 64-bit output, rejecting the biased low products.
    const auto range = std::uint64_t(n);
    // This is 2^64 modulo n, by unsigned wrap-around. For n = 3 it is 1, so only a low product of
    // 0 is drawn again. n must be positive, as zero would divide by zero.
    const std::uint64_t threshold = (0 - range) % range;
    for (;;) {
        const unsigned __int128 m = (unsigned __int128)SplitMix64Next(stream_) * range;
        if (std::uint64_t(m) >= threshold)
            return int(m >> 64);
    }
}

// The random stream, touch strength and onset row are kept, so a reset doesn't replay the same
// cloud.
void CloudVizRenderer::ResetParticles() {
    pool_.fill(CloudParticle{});
    vertices_.clear();
    target_ = 0;
}

void CloudVizRenderer::Emit(const CloudParticle& p, float lightBase, float tone, float heightPx, float touchX,
                            float touchY) {
    const float f = std::clamp(p.life / std::max(p.lifeAtBirth, 0.001f), 0.0f, 1.0f);
    // Zero at birth, 1 at half life and zero again at death, so particles neither pop in nor
    // vanish abruptly. The opacity floor of 0.05 below still applies.
    const float fade = std::sin((1 - f) * kPi);
    const bool bright = p.sparkle < 0.55f;
    // With lightBase 0.4 and intensity 0.8 the first term is (0.8 - 0.3) * 1.7 = 0.85 and wins
    // over 0.28 and 0.45.
    const float b = bright ? 1.0f
                           : std::max({std::clamp((p.intensity - 0.5f * (1 - lightBase)) * 1.7f, 0.0f, 1.0f),
                                       0.7f * lightBase, 0.45f});
    const float dx = p.x - touchX, dy = p.y - touchY;
    const float m =
        std::min(1.0f, b + 0.5f * std::max(0.0f, 1 - (dx * dx + dy * dy) / kGlowReach2) * touchStrength_);
    const float G = bright ? 1.12f : 0.82f;
    const float* colour = kKindColours[std::clamp(p.kind, 0, 2)];
    const float gain = (0.7f + 0.5f * m) * tone * G;
    // Draw multiplies the size by half the rect height, which cancels heightPx here: a size of 0.5
    // gives 25 / 320 * 460, about 36 units, before the shrink for bright dots.
    vertices_.push_back({p.x, p.y, (1 - 0.3f * m) * (30 * p.size + 10) / 320 * 2 * (460 / heightPx),
                         colour[0] * gain, colour[1] * gain, colour[2] * gain,
                         std::max((0.35f + 0.55f * m) * fade * G, 0.05f), m});
}

void CloudVizRenderer::StepParticles(const VisualFrameInput& input, const FrameContext& frame, float width,
                                     float height) {
    const double t = std::isfinite(frame.elapsed) ? frame.elapsed : 0.0;
    const float w = std::max(width, 1.0f), h = std::max(height, 1.0f);
    const float reverb = Clean01(input.reverbMix);
    // Full brightness without reverb gives 1; full reverb takes 0.5 off. The square root lifts low
    // brightness settings.
    const float L = std::clamp(
        0.65f * std::sqrt(Clean01(input.resonatorBrightness)) + 0.35f - 0.5f * reverb * reverb, 0.0f, 1.0f);
    const float T = 0.55f + 0.45f * Clean01(input.textureMix);
    const float D = Clean01(input.cloudDensity);
    const float S = 0.1f + 0.4f * Clean01(input.cloudSpread);
    const float A = 0.5f + 1.4f * Clean01(input.cloudTexture);
    const float F = Clean01(input.cloudFeedback);
    const bool frozen = input.freeze != 0;
    // Larger panels get more particles: 800 by 460 is 368000, so twice the population.
    const float area = std::clamp(w * h / 184000, 1.0f, 4.0f);
    const float heightFactor = std::clamp(h / 460, 1.0f, 2.2f);

    struct Grain {
        float x, y, amplitude, phase, alpha;
        int kind;
    };
    std::array<Grain, kMaxCloudGrains> grains{};
    int n = 0;
    float amplitudeSum = 0;
    for (const FrameParticle& g : frame.particles) {
        if (n >= kMaxCloudGrains)
            break;
        // The frame's particle words: age is the grain's phase, word5 its kind.
        Grain& c = grains[std::size_t(n++)];
        // Positions go from 0..1 to -1..1 and are held inside the edge, so that births scattered
        // around a grain mostly start in view.
        c = {std::clamp(2 * g.x - 1, -0.92f, 0.92f),
             std::clamp(2 * g.y - 1, -0.92f, 0.92f),
             Clean01(g.amplitude),
             Clean01(g.age),
             1.0f,
             std::isfinite(g.word5) ? std::clamp(int(g.word5), 0, 2) : 0};
        amplitudeSum += c.amplitude;
    }
    // One grain of amplitude 0.5 at density 0.5 and area 1 gives 40 + 13 = 53. Without grains the
    // target is 0 and the swarm dies out by age.
    target_ = std::min(int(std::trunc((D + 0.5f) * float(n > 0 ? 40 + int(26 * amplitudeSum) : 0) * area)),
                       kMaxCloudPopulation);

    const VisualPointer& touch = frame.input;
    const bool touching = touch.flag != 0;
    const float px = 2 * touch.touchX - 1, py = 1 - 2 * touch.touchY;
    // A changed press count also catches a tap that ended before this step, when flag is already
    // clear.
    if (touch.pressCount != lastGesture_) {
        lastGesture_ = touch.pressCount;
        touchStrength_ = std::max(touchStrength_, 0.7f);
    }
    if (touching)
        touchStrength_ =
            std::max(touchStrength_, std::max(std::clamp(0.25f * std::fabs(touch.speed), 0.0f, 1.0f), 0.4f));
    // Takes free slots from the front of the pool and never replaces a live particle; births that
    // find no slot are dropped. It runs before the main walk, so newborns are moved and emitted in
    // the same step.
    const auto born = [&](float x, float y, float spread, float speedLo, float speedHi, float speedGain,
                          float lifeLo, float lifeHi, float sizeLo, float sizeHi, float intensity,
                          int count) {
        for (CloudParticle& p : pool_) {
            if (count <= 0)
                break;
            if (p.alive)
                continue;
            p.x = std::clamp(x + U(-spread, spread), -0.96f, 0.96f);
            p.y = std::clamp(y + U(-spread, spread), -0.96f, 0.96f);
            const float direction = U(0, 2 * kPi);
            const float speed = U(speedLo, speedHi) * speedGain;
            p.vx = speed * std::cos(direction);
            p.vy = speed * std::sin(direction);
            p.life = p.lifeAtBirth = U(lifeLo, lifeHi);
            p.size = heightFactor * U(sizeLo, sizeHi);
            p.intensity = intensity;
            p.sparkle = 0;
            p.kind = Whole(3);
            p.alive = true;
            --count;
        }
    };
    if (touchStrength_ > 0) {
        // A held touch loses about 0.017 a step but is lifted back to at least 0.4 above; after
        // release, 0.4 fades out in five steps.
        touchStrength_ = std::max(touchStrength_ - (touching ? 0.5f : 2.5f) / 30, 0.0f);
        if (touchStrength_ > 0)
            born(px, py, 0.05f, 0.06f, 0.2f, 0.4f + touchStrength_, 0.45f, 1.0f, 0.55f, 1.05f, 0.85f,
                 int(4 * touchStrength_));
    }
    if (frame.noteOnset != 0) {
        // Notes close together share a row, so a chord or fast run reads as one line. Each onset
        // restarts the gap, and the initial -10 lets the first one choose a row.
        if (t - lastOnset_ > kOnsetGap)
            onsetRow_ = U(-0.35f, 0.35f);
        lastOnset_ = t;
        const float centre = 2 * std::clamp((frame.onsetPitch - 36) / 48, 0.05f, 0.95f) - 1;
        const float level = frame.onsetVelocity;
        born(centre, onsetRow_, 0.06f, 0.05f, 0.16f, level + 0.4f, 0.5f, 1.0f, 0.5f, 0.92f,
             0.68f + 0.32f * level, std::min(frame.onsetCount, 3) + 2);
    }

    vertices_.clear();
    int emitted = 0;
    for (CloudParticle& p : pool_) {
        if (p.alive) {
            p.life -= kAgeStep;
            const float dx = p.x - px, dy = p.y - py;
            const float d2 = dx * dx + dy * dy;
            // The lower bound avoids dividing by a zero distance when a particle sits right under
            // the pointer.
            if (touchStrength_ > 0 && d2 >= 1e-5f && d2 <= kPushReach2) {
                const float dist = std::sqrt(d2);
                const float push = touchStrength_ * (1 - dist / 0.3f) * 0.06f;
                p.vx += push * dx / dist;
                p.vy += push * dy / dist;
            }
            p.x += p.vx / 30;
            p.y += p.vy / 30;
            // y points up, so this makes particles rise, more slowly while frozen.
            p.vy += (frozen ? 0.002f : 0.015f) / 30;
            if (p.life > 0 && std::fabs(p.x) <= 1 && std::fabs(p.y) <= 1) {
                Emit(p, L, T, h, px, py);
                ++emitted;
                continue;
            }
            p.alive = false;
        }
        // A slot freed just above can be refilled at once. emitted counts only the slots walked so
        // far, and survivors are never culled, so the population may exceed the target until they
        // die. n > 0 guards Whole.
        if (emitted < target_ && n > 0) {
            const Grain& g = grains[std::size_t(Whole(n))];
            p.x = std::clamp(g.x + U(-S, S), -0.94f, 0.94f);
            p.y = std::clamp(g.y + U(-S, S), -0.94f, 0.94f);
            const float k = (frozen ? 0.22f : 1.0f) * A * std::clamp(g.alpha, 0.5f, 1.8f);
            p.vx = k * U(-0.05f, 0.05f);
            p.vy = k * U(-0.05f, 0.03f);
            // From 0.7 to 1.8 seconds normally; frozen with full feedback it can reach 1.8 * 2.4 *
            // 2.8, about 12 seconds.
            p.life = p.lifeAtBirth = U(0.7f, 1.8f) * (frozen ? 2.4f : 1.0f) * (1 + 1.8f * F);
            p.intensity = g.amplitude;
            p.sparkle = U(0, 1);
            p.size = (0.3f + 0.7f * g.phase) * (1.1f * g.amplitude + 0.5f);
            p.kind = g.kind;
            p.alive = true;
            Emit(p, L, T, h, px, py);
            ++emitted;
        }
    }
    ++frameCounter_;
}

bool CloudVizRenderer::Step(gfx::Canvas*, const gfx::Rect& rect, const SkinFrame& frame) {
    StepParticles(frame.input, frame.context, rect.Width(), rect.Height());
    return true;
}

bool CloudVizRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame&) {
    if (canvas == nullptr || rect.IsEmpty())
        return Fail("Cloud renderer unavailable");
    BeginMeshSkinPanel(canvas, rect);
    const int n = int(vertices_.size());
    // An empty cloud counts as drawn, and the panel still has to be restored.
    if (n == 0) {
        canvas->Restore();
        return true;
    }
    const auto& effect = GetCloudSpriteEffect();
    if (!effect.effect) {
        canvas->Restore();
        return Fail(effect.errorText);
    }
    // The attribute texture is as wide as the number of sprites, so the index passed with sprite i
    // finds its own column.
    mesh_.Reset(6 * n, 0, n, 2);
    gfx::Point* pos = mesh_.Positions();
    gfx::Point* tex = mesh_.TexCoords();
    const float W = rect.Width(), H = rect.Height();
    for (int i = 0; i < n; ++i) {
        const CloudVertex& v = vertices_[std::size_t(i)];
        float* colour = mesh_.Texel(i, 0);
        colour[0] = v.r;
        colour[1] = v.g;
        colour[2] = v.b;
        colour[3] = v.opacity;
        float* light = mesh_.Texel(i, 1);
        light[0] = v.light;
        light[1] = light[2] = light[3] = 0;
        // The vertical term is negated because particle y points up and canvas y down.
        WriteSpriteCellQuad(pos + 6 * i, tex + 6 * i, rect.left + W * (0.5f * v.x + 0.5f),
                            rect.top + H * (0.5f - 0.5f * v.y), 0.5f * H * v.size, i);
    }
    const std::string failed =
        mesh_.Draw(canvas, effect.effect, "attributes", 0, gfx::BlendMode::kSrcOver, kFailureTexts);
    canvas->Restore();
    return failed.empty() || Fail(failed);
}

std::unique_ptr<SkinRenderer> MakeCloudVizRenderer(const SkinMakeArgs& args) {
    return std::make_unique<CloudVizRenderer>(args.entropy.Seed64());
}

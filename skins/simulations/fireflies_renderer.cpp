/*
 * Simulates a swarm of drifting, blinking dots and draws it as one mesh of quads. Step advances
 * the state through StepSwarm and draws nothing; Draw lets BuildDots flatten flies, sparks and
 * trail into dots_, then writes dot i to texel i and quad i, which the shader joins again by
 * index. In StepSwarm the beat clock and onset handling come first, because the coupling they
 * produce steers the blink phases at the end of the same step. Positions are fractions of the
 * rect, so the simulation does not depend on pixel size.
 */
#include "skins/simulations/fireflies_renderer.h"

#include "skins/framework/skin_gpu_helpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kShortestBeat = 0.2f, kLongestBeat = 2.0f;
constexpr float kSparkDropLevel = 0.004f, kSparkDropAge = 45.0f;
constexpr float kTrailLife = 1.3f, kTrailSpacing = 0.018f;
constexpr float kFlowAngle = 0.6981317f; // 40 degrees
constexpr float kTouchReach = 0.22f;
constexpr float kFireflyRadius = 0.0034f;
constexpr AttributeMesh::FailureTexts kFailureTexts{"Fireflies mesh allocation failed",
                                                    "Fireflies float attribute upload failed",
                                                    "Fireflies shader binding failed"};

// attributes: texel i = (blink phase, brightness weight, kind, glow level) of dot i.
// The body after CompileSpriteCellEffect's opening, which finds r and index of the dot.
constexpr const char* kFirefliesSource = R"(
    float4 data = attributes.eval(float2(index + 0.5, 0.5));
    float3 c;
    float a;
    if (data.z < 0.5) {
        float d = data.x - floor(data.x + 0.5);
        float g = d <= 0.0 ? pow(smoothstep(0.0, 1.0, clamp((d + 0.30) / 0.30, 0.0, 1.0)), 2.0)
                           : smoothstep(0.0, 1.0, clamp(1.0 - d / 0.22, 0.0, 1.0));
        float glow = g * (0.55 + 0.45 * data.y);
        float tone = 1.0 - exp(-1.6 * (0.10 + glow));
        a = pow(clamp(1.0 - r, 0.0, 1.0), 1.4) * min(0.9, tone);
        c = float3(0.62, 0.66, 0.22) * (0.55 + 0.55 * tone);
    } else {
        float glow = clamp(data.w, 0.0, 1.0);
        float halo = pow(clamp(1.0 - r, 0.0, 1.0), 1.6);
        float core = pow(clamp(1.0 - r / 0.35, 0.0, 1.0), 2.0);
        a = min(0.55, 0.55 * halo * glow + 0.90 * core * glow);
        c = float3(1.0, 0.72, 0.28) * core + float3(1.0, 0.55, 0.16) * halo * 0.6;
    }
    return float4(c * a, a);
}
)";

// The result is built on the first call and shared by all renderers. A failed compilation is kept
// as well, so Draw reports the same error text on later frames instead of compiling again.
const gfx::RuntimeEffect::Result& GetFirefliesEffect() {
    static const gfx::RuntimeEffect::Result result =
        CompileSpriteCellEffect(kSpriteAttributesChild, kFirefliesSource);
    return result;
}

// Stays in 0..1 for negative input too, because floor rounds down: -0.25 gives 0.75.
float Fract(float v) {
    return v - std::floor(v);
}
// Smoothstep polynomial without its clamp, so callers must pass z within 0..1.
float Smooth(float z) {
    return z * z * (3 - 2 * z);
}

} // namespace

// The largest result equals kMaxFireflies, the length of flies_; raising one needs the other
// raised too.
int FireflyCount(int detail) {
    return detail >= 384 ? 2000 : detail >= 256 ? 1000 : detail >= 192 ? 700 : 500;
}

float Wrap01(float x) {
    const float v = std::fmod(x, 1.0f);
    return v < 0 ? v + 1 : v;
}

// Reserves the full capacity up front so that stepping and drawing need not grow the vectors.
// Reset is also what gives stepClock_ and lastOnset_ their first values, since the class declares
// them without initialisers.
FirefliesRenderer::FirefliesRenderer(std::uint64_t seed) : random_(seed) {
    sparks_.reserve(kMaxFireflySparks);
    trail_.reserve(kMaxFireflyTrail + 1);
    dots_.reserve(kMaxFireflies + kMaxFireflySparks + kMaxFireflyTrail);
    mesh_.Reset(6 * int(dots_.capacity()), 0, int(dots_.capacity()), 1);
    Reset();
}

// Setting count_ to 0 makes the next StepSwarm or Draw reseed the flies, as FireflyCount never
// returns 0. random_ is left alone, so the random sequence continues across a reset.
void FirefliesRenderer::Reset() {
    count_ = 0;
    beatPeriod_ = 0.5f;
    beatPhase_ = sync_ = 0;
    hasPeriod_ = false;
    // NaN stands for "no earlier step or onset"; StepSwarm tests for it before using a time
    // difference.
    stepClock_ = lastOnset_ = kNaN;
    sparks_.clear();
    trail_.clear();
    dots_.clear();
    presence_ = 0;
    lastTrailX_ = lastTrailY_ = -1;
}

float FirefliesRenderer::Random() {
    return UniformFloatFromStream(random_, -0.5f, 0.5f);
}

// Rebuilds the whole swarm from hashes of the index, so a given count starts from the same layout
// each time and a change of count discards all current positions and phases.
void FirefliesRenderer::ResizeFireflies(int count) {
    count_ = std::clamp(count, 0, kMaxFireflies);
    for (int i = 0; i < count_; ++i) {
        const auto u = std::uint32_t(i);
        Firefly& f = flies_[std::size_t(i)];
        f.x = LowBiasHash01(1 + 2 * u);
        f.y = LowBiasHash01(7 + 2 * u);
        f.vx = f.vy = 0;
        f.phase = LowBiasHash01(13 + 7 * u);
        // A hash of 0 gives one blink a second, a hash of 1 a third of a blink.
        f.rate = 1 / (2 * LowBiasHash01(3 + 5 * u) + 1);
        f.weight = LowBiasHash01(17 + 11 * u);
    }
}

// While a matching note sounds, the spark follows the note's value, capped at 1. Otherwise it
// fades with age from 0.35 with a 15 s time constant: about 0.13 after 15 s.
float FirefliesRenderer::SparkBrightness(const FireflySpark& spark, const VisualFrameInput& input,
                                         float time) const {
    if (spark.state != 0 && input.notesValid != 0) {
        const int count = std::clamp(int(input.noteCount), 0, ActiveNoteList::kEntries);
        for (int i = 0; i < count; ++i) {
            // Slot and state must both match, so a slot taken over by a note with another state
            // does not light the old spark again.
            const ActiveNote& n = input.notes[std::size_t(i)];
            if (n.slot == spark.slot && n.state == spark.state && n.value > 0.01f)
                return std::min(n.value, 1.0f);
        }
    }
    return 0.35f * std::exp(-(time - spark.birth) / 15);
}

// Called by StepSwarm on an onset. Place and heading are hashed from pitch, velocity, onset count
// and time, not drawn from random_. When the list is full, the new spark replaces the dimmest one.
void FirefliesRenderer::SpawnSpark(const VisualFrameInput& input, const FrameContext& frame) {
    const float t = float(frame.elapsed);
    const float n = float(frame.onsetCount), v = frame.onsetVelocity, p = frame.onsetPitch;
    // The time is folded at 61 s, which keeps the sine arguments small enough for float precision
    // however long the skin runs.
    const float s = std::fmod(t, 61.0f) * 3.7f + 12.9898f * p + 5.1f * n;
    FireflySpark spark;
    spark.x = std::clamp(SineHash((7.7f * v + 1.3f) * 78.233f + 12.9898f * s), 0.06f, 0.94f);
    spark.y = std::clamp(SineHash((4.1f * v + 2.9f) * 78.233f + (1.7f * s + 9.2f) * 12.9898f), 0.06f, 0.94f);
    const float a = 2 * kPi * SineHash(3.1f * s * 12.9898f + 602.3941f);
    // Three onsets at velocity 0.5 give 5 * 2 + 7 + 10 = 27; the sum is capped at 30. A single
    // onset adds nothing for the count.
    spark.size = std::min(5 * (frame.onsetCount >= 2 ? n - 1 : 0.0f) + 14 * v + 10, 30.0f);
    const float speed = 0.01f / (1 + 0.02f * spark.size);
    spark.vx = speed * std::cos(a);
    spark.vy = speed * std::sin(a);
    spark.birth = t;
    spark.slot = frame.onsetSlot;
    // State 0 means no note was found for the slot, and SparkBrightness then uses the fade alone.
    spark.state = 0;
    if (input.notesValid != 0) {
        const int count = std::clamp(int(input.noteCount), 0, ActiveNoteList::kEntries);
        for (int i = 0; i < count; ++i)
            if (input.notes[std::size_t(i)].slot == spark.slot) {
                spark.state = input.notes[std::size_t(i)].state;
                break;
            }
    }
    if (int(sparks_.size()) < kMaxFireflySparks) {
        sparks_.push_back(spark);
        return;
    }
    std::size_t dimmest = 0;
    // Starting from infinity makes the first spark a candidate; on equal levels the earlier one is
    // replaced.
    float lowest = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < sparks_.size(); ++i) {
        const float level = SparkBrightness(sparks_[i], input, t);
        if (level < lowest) {
            lowest = level;
            dimmest = i;
        }
    }
    sparks_[dimmest] = spark;
}

// Freeze raises the sync to at least 0.3, so the coupling is then at least 0.27 even without a
// learnt beat.
float FirefliesRenderer::Coupling(const VisualFrameInput& input) const {
    return (input.freeze != 0 ? std::max(sync_, 0.3f) : sync_) * 0.9f;
}

void FirefliesRenderer::StepSwarm(const VisualFrameInput& input, const FrameContext& frame, int count) {
    if (count != count_)
        ResizeFireflies(count);
    const double t = frame.elapsed;
    const float dt = frame.delta;
    const float tf = float(t);
    const double previous = stepClock_;
    stepClock_ = t;
    // The beat clock runs on the difference of elapsed times. It is skipped on the first step
    // after a reset and when time stands still or runs backwards.
    if (!std::isnan(previous) && previous < t) {
        const float elapsed = float(t - previous);
        beatPhase_ = Wrap01(beatPhase_ + (beatPeriod_ > 0 ? elapsed / beatPeriod_ : 0.0f));
        sync_ *= std::exp(-0.25f * elapsed);
    }
    if (frame.noteOnset != 0) {
        const double previousOnset = lastOnset_;
        // Updated even when the interval is rejected below, so the next interval is measured from
        // this onset and not across a long pause.
        lastOnset_ = t;
        const float interval = float(t - previousOnset);
        if (!std::isnan(previousOnset) && interval >= kShortestBeat && interval <= kLongestBeat) {
            if (!hasPeriod_) {
                hasPeriod_ = true;
                beatPeriod_ = interval;
            } else if (const float ratio = interval / beatPeriod_; ratio > 0.82f && ratio < 1.18f) {
                // An interval within 18% of the period counts as on the beat. Sync closes 18% of
                // its gap to 1 (0, 0.18, 0.33), and the period moves a quarter of the way: 0.5 s
                // and an interval of 0.55 s give 0.5125 s.
                sync_ += (1 - sync_) * 0.18f;
                beatPeriod_ = 0.25f * interval + 0.75f * beatPeriod_;
                // Signed distance to the nearest beat: phase 0.9 gives +0.1, phase 0.2 gives -0.2.
                // The correction grows with sync, so a barely learnt beat is hardly shifted.
                const float d =
                    std::fabs(1 - beatPhase_) < std::fabs(beatPhase_) ? 1 - beatPhase_ : -beatPhase_;
                beatPhase_ = Wrap01(beatPhase_ + 0.35f * d * sync_);
            } else {
                // An interval off the tempo still pulls the period, but earns no sync and leaves
                // the phase alone.
                beatPeriod_ = 0.25f * interval + 0.75f * beatPeriod_;
            }
        }
    }
    const float coupling = Coupling(input);
    const VisualPointer& touch = frame.input;
    const bool touching = touch.flag != 0;
    // Touch presence rises with a 0.12 s time constant and falls with 0.7 s, so the repulsion
    // fades out after the finger lifts. The exponential form gives the same easing at different
    // frame rates.
    presence_ += (1 - std::exp(-dt / (touching ? 0.12f : 0.7f))) * ((touching ? 1.0f : 0.0f) - presence_);
    const float P = presence_;
    if (frame.noteOnset != 0)
        SpawnSpark(input, frame);
    for (FireflySpark& s : sparks_) {
        // The heading wanders by up to 0.3 rad a second. Speed is derived from size again each
        // step, so bigger sparks stay slower and the rounding of the vector cannot build up.
        const float angle = std::atan2(s.vy, s.vx) + 0.6f * Random() * dt;
        const float speed = 0.01f / (0.02f * s.size + 1);
        s.vx = speed * std::cos(angle);
        s.vy = speed * std::sin(angle);
        s.x = Wrap01(s.x + s.vx * dt);
        s.y = Wrap01(s.y + s.vy * dt);
    }
    // Both conditions must hold. A silent spark at 45 s still has a level of about 0.017, so it
    // lasts until about 67 s, when the fade passes 0.004.
    std::erase_if(sparks_, [&](const FireflySpark& s) {
        return SparkBrightness(s, input, tf) < kSparkDropLevel && tf - s.birth > kSparkDropAge;
    });
    if (touching) {
        if (lastTrailX_ < 0 ||
            std::hypot(touch.touchX - lastTrailX_, touch.touchY - lastTrailY_) > kTrailSpacing) {
            // Points are appended in time order, so the front one is the oldest.
            if (int(trail_.size()) >= kMaxFireflyTrail)
                trail_.erase(trail_.begin());
            trail_.push_back({touch.touchX, touch.touchY, tf});
            lastTrailX_ = touch.touchX;
            lastTrailY_ = touch.touchY;
        }
    } else {
        // The negative value makes the next touch drop its first point at once, whatever its
        // distance from the last one.
        lastTrailX_ = lastTrailY_ = -1;
    }
    std::erase_if(trail_, [tf](const FireflyTrailPoint& p) { return tf - p.time > kTrailLife; });

    const float c = std::cos(kFlowAngle), sn = std::sin(kFlowAngle);
    for (int i = 0; i < count_; ++i) {
        Firefly& f = flies_[std::size_t(i)];
        const auto u = std::uint32_t(i);
        const float x = f.x, y = f.y;
        // Four waves with amplitudes adding up to 3.2 give an angle of up to about 5 rad either
        // way, so the flow can point in any direction while its strength stays 0.028.
        const float a = (0.6f * std::cos((y * c + x * sn) * 9.72f * 1.9f + 0.24f * tf + 1.7f) +
                         std::sin((x * c - y * sn) * 9.72f * 1.3f - 0.17f * tf + 4.1f) +
                         0.6f * std::cos(6 * 2.3f * y - 0.15f * tf) + std::sin(6 * 1.7f * x + 0.21f * tf)) *
                        kPi / 2;
        const float flowX = 0.028f * std::cos(a), flowY = 0.028f * std::sin(a);
        // Within 0.08 of a border a spring force pushes back inwards: x = 0.03 gives +0.045.
        float fx = x < 0.08f ? 0.9f * (0.08f - x) : x > 0.92f ? -0.9f * (x - 0.92f) : 0.0f;
        float fy = y < 0.08f ? 0.9f * (0.08f - y) : y > 0.92f ? -0.9f * (y - 0.92f) : 0.0f;
        // Each fly alternates rest and a short dart. With both hashes at 0.5, rest is 3 s and the
        // cycle L is 3.6 s; g rises from 2.85 s to 3 s and falls back to 0 from 3.45 s to 3.6 s.
        // The hashed offset keeps the flies out of step.
        const float rest = 2 * LowBiasHash01(101 + 13 * u) + 2;
        const float L = 0.4f * LowBiasHash01(211 + 17 * u) + 0.4f + rest;
        float q = LowBiasHash01(307 + 19 * u) * L + tf;
        const float k = std::floor(q / L);
        q -= k * L;
        const float g = Smooth(std::clamp((q - (rest - 0.15f)) / 0.15f, 0.0f, 1.0f)) *
                        (1 - Smooth(std::clamp((q - (L - 0.15f)) / 0.15f, 0.0f, 1.0f)));
        if (g > 0 && 1 - P > 0) {
            // k numbers the cycle, so the random turn holds for one dart and changes for the next.
            // Going through a signed 64-bit integer makes the wrap to 32 bits well defined.
            const std::uint32_t b = 131 * u + 41 + 7919 * std::uint32_t(std::int64_t(k));
            const float r1 = LowBiasHash01(b) - 0.5f, r2 = LowBiasHash01(b + 3) - 0.5f,
                        r3 = LowBiasHash01(b + 5);
            const float angle = std::atan2(f.vy, f.vx) + 2 * r1 * 1.5f * g;
            const float dx = std::cos(angle), dy = std::sin(angle) - 0.8f * r2;
            const float m = (2 * r3 + 4) * 0.028f * g * (1 - P) * 6;
            const float len = std::hypot(dx, dy);
            if (len > 0) {
                fx += dx / len * m;
                fy += dy / len * m;
            }
        }
        const float tx = touch.touchX - x, ty = touch.touchY - y;
        // The small addend keeps the division below valid when a fly sits exactly under the
        // finger.
        const float l = std::hypot(tx, ty) + 0.0001f;
        if (l < kTouchReach && P > 0.001f) {
            const float nx = tx / l, ny = ty / l, w = (1 - l / kTouchReach) * P;
            // Pushes away from the finger and, twice as strongly, sideways around it. At half the
            // reach with full presence w is 0.5, giving a push of 0.4 and a swirl of 0.8.
            fx -= (0.5f * nx - ny) * 1.6f * w;
            fy -= (0.5f * ny + nx) * 1.6f * w;
        }
        const float vmax = (1 - P) * g * 0.5f + 0.1f;
        f.vx = std::clamp(((fx + flowX) * dt + f.vx) * 0.9f, -vmax, vmax);
        f.vy = std::clamp(((fy + flowY) * dt + f.vy) * 0.9f, -vmax, vmax);
        // std::clamp lets a NaN through, and a NaN velocity would spoil the position for good, so
        // the fly is stopped instead.
        if (!std::isfinite(f.vx) || !std::isfinite(f.vy))
            f.vx = f.vy = 0;
        f.x = std::clamp(f.x + f.vx * dt, 0.0f, 1.0f);
        f.y = std::clamp(f.y + f.vy * dt, 0.0f, 1.0f);
        // Phase coupling: a fly behind the beat speeds up and one ahead slows down, by at most
        // coupling cycles a second. With no coupling it blinks at its own rate.
        f.phase = Fract(f.phase + (std::sin(2 * kPi * (beatPhase_ - f.phase)) * coupling + f.rate) * dt);
    }
    ++frameCounter_;
}

// Flies go in first, then sparks, then trail, so later kinds are blended over earlier ones. The
// small wobble is added to the dot only and never feeds back into the simulation.
void FirefliesRenderer::BuildDots(const VisualFrameInput& input, const FrameContext& frame) {
    dots_.clear();
    const float t = float(frame.elapsed);
    for (int i = 0; i < count_; ++i) {
        const Firefly& f = flies_[std::size_t(i)];
        const auto u = std::uint32_t(i);
        const float phase = 2 * kPi * LowBiasHash01(883 + 43 * u);
        const float w = 2 * kPi * t * (0.6f + 0.6f * LowBiasHash01(809 + 41 * u));
        const float A = 0.002f + 0.002f * LowBiasHash01(953 + 47 * u);
        // Kind 0 makes the shader use phase and weight. The flash peaks where the phase wraps,
        // which is also where beatPhase_ has its beat.
        dots_.push_back({f.x + A * std::sin(0.62f * w + phase + 1.1f), f.y + A * std::sin(w + phase),
                         kFireflyRadius, f.phase, f.weight, 0, 0});
    }
    for (const FireflySpark& s : sparks_) {
        const float l = 2.399f * float(s.slot) + 1.3057f * t + 0.7f * s.birth;
        dots_.push_back({s.x + 0.0022f * std::sin(0.62f * l + 1.1f), s.y + 0.0022f * std::sin(l),
                         s.size * 2.6f / 288 * 0.5f, 0, 0, 1, SparkBrightness(s, input, t)});
    }
    for (const FireflyTrailPoint& p : trail_) {
        // The squared fade gives a quarter of the glow at half the life: 0.04 at 0.65 s.
        const float f = std::max(1 - (t - p.time) / kTrailLife, 0.0f);
        dots_.push_back({p.x, p.y, 6.5f / 288, 0, 0, 1, 0.16f * f * f});
    }
}

bool FirefliesRenderer::Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame& frame) {
    StepSwarm(frame.input, frame.context, FireflyCount(frame.detail));
    return true;
}

bool FirefliesRenderer::Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) {
    if (canvas == nullptr || rect.IsEmpty())
        return Fail("Fireflies unavailable");
    // The detail may have changed since the last step, or no step may have run since a reset.
    if (FireflyCount(frame.detail) != count_)
        ResizeFireflies(FireflyCount(frame.detail));
    BuildDots(frame.input, frame.context);
    const auto& effect = GetFirefliesEffect();
    if (!effect.effect)
        return Fail(effect.errorText);
    const int n = int(dots_.size());
    mesh_.Reset(6 * n, 0, std::max(n, 1), 1);
    gfx::Point* pos = mesh_.Positions();
    gfx::Point* tex = mesh_.TexCoords();
    for (int i = 0; i < n; ++i) {
        const FireflyDot& d = dots_[std::size_t(i)];
        float* texel = mesh_.Texel(i, 0);
        texel[0] = d.phase;
        texel[1] = d.weight;
        texel[2] = d.kind;
        texel[3] = d.glow;
        // Index i must be the texel column written above, because the shader finds its attributes
        // through it. The radius uses the height on both axes, which keeps dots round.
        WriteSpriteCellQuad(pos + 6 * i, tex + 6 * i, rect.left + rect.Width() * d.x,
                            rect.top + rect.Height() * d.y, rect.Height() * d.radius, i);
    }
    BeginMeshSkinPanel(canvas, rect);
    const std::string failed =
        n > 0 ? mesh_.Draw(canvas, effect.effect, "attributes", 0, gfx::BlendMode::kSrcOver, kFailureTexts)
              : std::string();
    // Restore runs before the failure is returned, so the canvas state stays balanced either way.
    canvas->Restore();
    return failed.empty() || Fail(failed);
}

std::unique_ptr<SkinRenderer> MakeFirefliesRenderer(const SkinMakeArgs& args) {
    return std::make_unique<FirefliesRenderer>(args.entropy.Seed64());
}

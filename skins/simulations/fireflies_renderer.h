#pragma once
// Fireflies (skin 7): a swarm of small lights drifting on a slow flow field and blinking, pulled
// towards a shared beat learnt from the note onsets; notes leave warm sparks that glow while the
// note sounds, a touch repels and swirls the swarm and leaves a short trail. One mesh of quads
// shaped by a float attribute texture.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/attribute_mesh.h"

#include <array>
#include <cstdint>
#include <vector>

struct Firefly {
    float x = 0, y = 0;   // 0..1 across and down the rect
    float vx = 0, vy = 0; // units a second
    float phase = 0;      // blink phase 0..1
    float rate = 0;       // blink cycles a second
    float weight = 0;     // brightness variation 0..1
};

struct FireflySpark {
    float x = 0, y = 0, vx = 0, vy = 0;
    float size = 10;        // 10..30
    float birth = 0;        // seconds
    std::int32_t slot = 0;  // note slot of the onset
    std::int32_t state = 0; // state word of that note, 0 when none
};

struct FireflyTrailPoint {
    float x = 0, y = 0, time = 0;
};

struct FireflyDot {
    float x = 0, y = 0, radius = 0;                  // radius as a fraction of the rect height
    float phase = 0, weight = 0, kind = 0, glow = 0; // the texel the shader reads
};

inline constexpr int kMaxFireflies = 2000;
inline constexpr int kMaxFireflySparks = 12;
inline constexpr int kMaxFireflyTrail = 40;

// Fireflies for a detail level: 500, 700, 1,000 or 2,000.
int FireflyCount(int detail);
// fmod(x, 1), plus 1 when negative.
float Wrap01(float x);

class FirefliesRenderer : public SkinRenderer {
public:
    explicit FirefliesRenderer(std::uint64_t seed);

    void ResizeFireflies(int count);
    void SeedSwarm(int count) { ResizeFireflies(count); }
    void StepSwarm(const VisualFrameInput& input, const FrameContext& frame, int count);
    void SpawnSpark(const VisualFrameInput& input, const FrameContext& frame);
    float SparkBrightness(const FireflySpark& spark, const VisualFrameInput& input, float time) const;
    void BuildDots(const VisualFrameInput& input, const FrameContext& frame);

    int Count() const { return count_; }
    const Firefly& Fly(int i) const { return flies_[std::size_t(i)]; }
    Firefly& Fly(int i) { return flies_[std::size_t(i)]; }
    const std::vector<FireflySpark>& Sparks() const { return sparks_; }
    std::vector<FireflySpark>& Sparks() { return sparks_; }
    const std::vector<FireflyTrailPoint>& Trail() const { return trail_; }
    const std::vector<FireflyDot>& Dots() const { return dots_; }
    float BeatPeriod() const { return beatPeriod_; }
    float BeatPhase() const { return beatPhase_; }
    float Sync() const { return sync_; }
    float Coupling(const VisualFrameInput& input) const;

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    float Random(); // uniform in -0.5..0.5

    float beatPeriod_ = 0.5f, beatPhase_ = 0, sync_ = 0;
    bool hasPeriod_ = false;
    double stepClock_, lastOnset_;
    std::uint64_t random_;
    std::array<Firefly, kMaxFireflies> flies_{};
    int count_ = 0;
    std::vector<FireflySpark> sparks_;
    std::vector<FireflyTrailPoint> trail_;
    std::vector<FireflyDot> dots_;
    float presence_ = 0;
    float lastTrailX_ = -1, lastTrailY_ = -1;
    std::uint64_t frameCounter_ = 0;
    AttributeMesh mesh_;
};

std::unique_ptr<SkinRenderer> MakeFirefliesRenderer(const SkinMakeArgs& args);

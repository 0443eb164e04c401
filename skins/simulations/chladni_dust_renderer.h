#pragma once
// Chladni Dust (skin 32): tens of thousands of fine grains sliding over a vibrating plate towards
// the nodal lines of a slowly changing standing-wave pattern, pushed by bursts of sound, note onsets
// and the pointer; drawn as one additive batch of tiny discs whose brightness comes from a per-grain
// float texture. Owned by the masses state and reached through the masses painter. UI thread.
#include "skins/framework/frame_context.h"
#include "skins/framework/visual_frame_input.h"
#include "skins/simulations/attribute_mesh.h"

#include "gfx/canvas.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct DustGrain {
    float x = 0, y = 0;   // 0..1 of the plate
    float vx = 0, vy = 0; // per step
};

struct DustImpulse {
    float x = 0, y = 0, strength = 0, radius = 0;
};

inline constexpr int kMinDustGrains = 12000;
inline constexpr int kMaxDustGrains = 80000;
inline constexpr int kDustGrainsFull = 40000;
inline constexpr int kMaxDustImpulses = 64;
inline constexpr float kDustWarmUp = 1.2f; // seconds
inline constexpr float kDustSmallView = 180.0f;

struct DustGrainSystem {
    std::vector<DustGrain> grains;
    std::vector<float> phases; // noise phase of each grain, 0..2 pi
    double lastTime;
    float warmUp = 0;
    float smoothedEnergy = 0;
    float impulseAccumulator = 0;
    std::uint32_t impulseCounter = 0;
    std::int64_t stepCount = 0;
    std::int32_t impulseCount = 0;
    std::array<DustImpulse, kMaxDustImpulses> impulses{};

    DustGrainSystem();
    // n grains at their fixed starting layout; the warm-up starts again.
    void Reseed(int n);
    // The impulses of the frame (0..64) into `impulses`.
    int BuildImpulses(const FrameContext& frame, float energy, float strongest, float strongestPan);
    // Advances the grains for one frame; count is clamped to 12,000..80,000.
    void Step(const VisualFrameInput& input, const FrameContext& frame, int count);
};

class ChladniDustRenderer {
public:
    ChladniDustRenderer();
    // True when it drew; false with a status text otherwise.
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const VisualFrameInput& input,
              const FrameContext& frame);
    const std::string& StatusText() const { return status_; }
    const DustGrainSystem& System() const { return system_; }

private:
    DustGrainSystem system_;
    AttributeMesh mesh_;
    std::string status_;
};

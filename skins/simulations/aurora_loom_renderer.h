#pragma once
// Aurora Loom (skin 3): a curtain of thin vertical light strands swaying over a 256-point wave
// string that a touch plucks; notes and the granular heads light bands of strands. One additive
// mesh whose brightness comes from a float texture of one texel per strand and row.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/attribute_mesh.h"

#include <array>

inline constexpr int kAuroraStringPoints = 256;
inline constexpr int kAuroraRows = 41;
inline constexpr int kMaxAuroraStrands = 400;

// Strands drawn for a detail level: 180, 280 or 400.
int AuroraStrandCount(int detail);

class AuroraLoomRenderer : public SkinRenderer {
public:
    AuroraLoomRenderer();
    // One frame of the string, envelope and energy.
    void Advance(const FrameContext& frame);
    float Height(int p) const { return heights_[std::size_t(p)]; }
    void SetHeight(int p, float h) { heights_[std::size_t(p)] = h; }
    float Envelope() const { return envelope_; }
    float Centre() const { return centre_; }
    float Accumulator() const { return accumulator_; }
    int LastSteps() const { return lastSteps_; }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    std::array<float, kAuroraStringPoints> heights_{}, next_{}, velocities_{};
    float accumulator_ = 0, impulse_ = 0, energy_ = 0, envelope_ = 0, centre_ = 0.5f;
    int lastSteps_ = 0;
    AttributeMesh mesh_;
};

std::unique_ptr<SkinRenderer> MakeAuroraLoomRenderer(const SkinMakeArgs& args);

#pragma once
// String Weave (skin 15): points on a slowly turning spiral joined by straight threads, point i to
// point (i x step) mod n, drawn at two scales that grow and cross-fade into an endless zoom; five
// knots glow with the notes. Spinning a finger turns the figure, a tap picks the next pattern.
#include "skins/framework/skin_gpu_helpers.h"
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/attribute_mesh.h"

#include <array>
#include <vector>

struct WeavePattern {
    int points;
    int step;
    float turns;
};
inline constexpr int kWeavePatternCount = 6;
inline constexpr std::array<WeavePattern, kWeavePatternCount> kWeavePatterns = {{
    {180, 71, 2.2f},
    {140, 39, 1.6f},
    {220, 89, 3.0f},
    {110, 23, 1.2f},
    {200, 61, 2.6f},
    {90, 17, 0.9f},
}};
inline constexpr int kWeaveKnots = 5;

// The point of fraction u along the spiral of the pattern's turns at the rotation angle, in weave
// units (origin at the centre, y up, 1 = half the shorter rect side).
gfx::Point WeavePoint(float u, float angle, float turns);

struct WeaveState {
    int pattern = 0;
    float angle = 0, zoomPhase = 0, energy = 0, flash = 0, spin = 0, coast = 0, largestDrag = 0;
    bool wasTouching = false;
    float startX = 0.5f, startY = 0.5f;
    float lastAngle = 0;
    bool hasAngle = false;
    std::array<float, kWeaveKnots> pulses{};
};

class StringWeaveRenderer : public SkinRenderer {
public:
    StringWeaveRenderer();
    // One step of the figure's motion from the notes, onsets and touch.
    void Advance(const VisualFrameInput& input, const FrameContext& frame);
    const WeaveState& State() const { return state_; }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    WeaveState state_;
    std::vector<gfx::Point> points_, dots_;
    AttributeMesh threads_;
    qvskia::skin::DotBatchScratch dotBatches_;
};

std::unique_ptr<SkinRenderer> MakeStringWeaveRenderer(const SkinMakeArgs& args);

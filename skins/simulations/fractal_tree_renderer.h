#pragma once
// Fractal Tree (skin 10): up to four two-way branching trees that grow from the bottom, sway with
// the held notes, lean towards a finger and regrow after their life. The segments are regenerated
// every frame from each tree's genome and drawn as one additive mesh of tapered quads.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/attribute_mesh.h"

#include <cstdint>
#include <vector>

struct TreeGenome {
    float trunkDirection = 1.5707964f; // radians, pi/2 straight up
    float rightSpread = 0.41887903f;   // 24 degrees
    float leftSpread = 0.296706f;      // 17 degrees
    float rightLength = 0.82f;
    float leftLength = 0.67f;
    float bend = 0.19198623f; // 11 degrees, added to both children
    float age = 0;            // seconds, wrapping at kTreeLife
};

struct TreeSegment {
    float startX, startY, endX, endY; // tree space: x right, y up, the end at full length
    float cosine, sine;
    float grown; // 0..1 of this segment's length
    std::int32_t depth;
};

inline constexpr int kMaxTrees = 4;
inline constexpr float kTreeLife = 47.8f;
inline constexpr int kTreeSegmentBudget = 8200; // for all trees of a frame together

// Maximum depth for a detail level: 9, 11 or 12.
int TreeMaxDepth(int detail);
// Growth level of a tree of the given age: 4.5 at birth rising to the maximum depth in 2.8 s,
// falling back over the last 11 s of its life.
float TreeGrowthLevel(float age, int maxDepth);

class FractalTreeRenderer : public SkinRenderer {
public:
    FractalTreeRenderer();
    void ResetTrees();
    void AddGenome(float x, double seed);
    void StepTrees(const VisualFrameInput& input, const FrameContext& frame);
    // Appends the segments of one tree (the sway already in its spreads); budget is shared.
    void GrowBranches(const TreeGenome& genome, float x, float y, float direction, float length, int depth,
                      int maxDepth, float growth, int& budget);
    // Rebuilds the segment list of every tree for the maximum depth.
    void BuildSegments(int maxDepth);

    const std::vector<TreeGenome>& Genomes() const { return genomes_; }
    std::vector<TreeGenome>& Genomes() { return genomes_; }
    const std::vector<TreeSegment>& Segments() const { return segments_; }
    float Lean() const { return lean_; }
    float RestingLean() const { return restingLean_; }
    float GrowthClock() const { return growthClock_; }

protected:
    void Reset() override { ResetTrees(); }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    std::vector<TreeGenome> genomes_;
    std::vector<TreeSegment> segments_;
    bool touchDown_ = false;
    float touchStartX_ = 0, touchStartY_ = 0;
    std::int32_t gestureSerial_ = 0;
    float travel_ = 0, lean_ = 0, restingLean_ = 0, growthClock_ = 0, swayPhase_ = 0, level_ = 0;
    std::int32_t genomeCounter_ = 0;
    std::int32_t frameCounter_ = 0;
    AttributeMesh mesh_;
};

std::unique_ptr<SkinRenderer> MakeFractalTreeRenderer(const SkinMakeArgs& args);

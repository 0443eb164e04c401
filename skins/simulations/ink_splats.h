#pragma once
// How sound and touch enter the ink fluid (Gaussian splats built once a step on the CPU) and the
// ribbon particles that the streak skins advect through the read-back velocity.
#include "skins/framework/frame_context.h"
#include "skins/framework/skin_gpu_helpers.h"
#include "skins/simulations/ink_variants.h"

#include <array>
#include <cstdint>
#include <vector>

struct InkSplat {
    float x = 0, y = 0;                 // simulation units 0..1, y up on screen
    float velocityX = 0, velocityY = 0; // cells per second added at the centre
    float red = 0, green = 0, blue = 0;
    float dyeAmount = 0;
    float radius = 0; // Gaussian radius, simulation units
    float inkWeight = 0;
};

struct InkSplatState {
    int lastPressCount = 0;
    int noteCounter = 0;
    int swirlCounter = 0;
    float dragVelocityX = 0, dragVelocityY = 0;
    float grainRate = 0;
    float noteEnergy = 0;
    float noteY = 0.42f;
    float level = 0;
    float lastPitch = -1000;
    double lastNoteTime = -1000.0;
};

struct InkSplatPalette {
    std::array<InkRgb, 4> voices;
    float touch[4] = {0, 0, 0, 0};
    float radiusScale = 1;
    bool ribbon = false;
};
InkSplatPalette MakeInkSplatPalette(const InkVariantParams& params);

// The step's splats in the order grains, note, touch-down, drag, swirls; updates the state.
// UI thread; `out` keeps its capacity.
void BuildInkSplats(InkSplatState& state, const FrameContext& frame, const InkSplatPalette& palette, float aspect,
                    std::vector<InkSplat>& out);

// The splat passes run tile by tile over the grid, each tile with only the splats that reach it.
inline constexpr int kInkSplatTilesPerSide = 8;
inline constexpr int kInkSplatTiles = kInkSplatTilesPerSide * kInkSplatTilesPerSide;

// For each tile of an N by N grid (row by row, kInkSplatTilesPerSide a side), the indices of the
// first `count` splats whose Gaussian is not exactly zero somewhere in it, in their order: tile t's
// are tileSplats[tileStarts[t] .. tileStarts[t + 1]). A splat beyond reach adds exactly nothing (its
// weight underflows to 0), so a pass over the shorter lists sums the same values. Splats of no
// usable radius or place reach every tile.
void SortInkSplatsIntoTiles(const std::vector<InkSplat>& splats, int count, int grid,
                            std::vector<int>& tileStarts, std::vector<int>& tileSplats);
// The pixel rect of tile t of an N by N grid: left, top, right, bottom.
std::array<int, 4> InkSplatTileRect(int tile, int grid);

// A ribbon particle: position, last sampled velocity, phase, speed 0..1 and the position before
// this frame's move (the seeded field's spare and home words).
using InkParticle = qvskia::skin::SeededParticle;
inline constexpr int kInkParticleCount = qvskia::skin::kSeededParticleCount;

struct RibbonStepParams {
    float dt = 0;
    float intensity = 0, speedScale = 1, speedThreshold = 0;
    float grid = 256;
    std::uint32_t frame = 0;
    float accelerationScale = 0;
    float trailSide = 1024;
    float width = 4;         // trail pixels
    float respawnChance = 0; // per frame
    InkRgb low, mid, high;
};
RibbonStepParams MakeRibbonStepParams(const InkVariantParams& params, float dt, int grid, std::uint32_t frame,
                                      int trailSide);

// Bilinear sample of the first two channels of an N by N RGBA float field (rows along y) at a unit
// position.
gfx::Point SampleVelocityBilinear(const float* field, int n, float u, float v);

void AdvanceInkParticle(InkParticle& particle, std::uint32_t index, const RibbonStepParams& step,
                        const float* velocity);

struct RibbonQuad {
    gfx::Point corners[6]; // two triangles in trail pixels
    InkRgb colour;
    bool emitted = false;
};
RibbonQuad BuildRibbonQuad(const InkParticle& particle, const RibbonStepParams& step);

std::uint32_t InkLowBias32(std::uint32_t h);

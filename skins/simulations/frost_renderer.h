#pragma once
// Skin 9 "Frost": crystal walkers on the CPU creep in from the edges, sprout from frost where notes
// land and branch at about 60 degrees; their segments become a small mesh drawn into a half-float
// frost field (density, age) that a GPU pass ages, melts and wipes under a dragging finger. The
// presentation draws a pale frosted pane, the ice with a short glow on fresh frost, and fog smudges
// with glints left by taps and notes.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/field_passes.h"

#include "gfx/rect.h"
#include "gfx/runtime_effect.h"
#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kMaxFrostBranches = 600;
inline constexpr int kMaxFrostSegments = 512;
inline constexpr int kMaxFrostVertices = 15360; // 2,560 quads
inline constexpr int kFrostGrid = 64;           // crossing grid cells per side
inline constexpr int kFrostEdgeCrawlers = 24;
inline constexpr int kFrostSmudges = 8;
inline constexpr std::uint64_t kFrostSeed = 0x46524F5354323032ull; // "FROST202"

// A crystal walker.
struct FrostBranch {
    float x = 0, y = 0;    // unit coordinates, y down
    float direction = 0;   // radians
    float age = 0;         // seconds
    float life = 1;        // seconds: the strength decays as exp(-age / life)
    float strength = 1;    // removed once strength x exp(-age / life) is 0.12 or less
    float brightness = 1;  // 1 main, 0.85 side branch
    float strokeWidth = 1; // width factor of the mesh
    std::int32_t generation = 0;
    float timeSinceFork = 0; // seconds
    float forkInterval = 0;  // seconds
    float forkTimeLeft = 0;  // seconds in which a split-off branch may fork again
    bool edge = false;       // an edge crawler: slower, never forks
};

struct FrostSegment {
    float x0, y0, x1, y1;
    float strokeWidth;
    std::int32_t generation;
};

struct FrostVertex {
    float x, y; // unit coordinates
    float u, v; // local coordinates of the deposit program
};

struct FrostSmudge {
    float x = 0.5f, y = 0.5f;
    float start = -1000; // frame time it was made
    float radius = 0.05f;
};

// The crystals: branches, the crossing grid and the random stream, apart from any GPU state.
class FrostCrystals {
public:
    FrostCrystals() { Reset(); }

    // Seeds the stream, empties the branches and the grid, and starts 24 edge crawlers.
    void Reset();
    // One frame of growth: moves, forks and retires branches, tops up the edge frost and appends
    // this frame's segments (at most 512).
    void Grow(float dt, float growth, std::vector<FrostSegment>& out);
    // A note at a point: two branches off the nearest crossed cell within 0.12, else a new crystal.
    void SeedCrystal(float level, float x, float y);
    // Appends a branch unless 600 exist (the stream advances either way).
    void AddBranch(float x, float y, float direction, float level, float lifeScale, int generation,
                   float brightness, bool forks);
    void SpawnEdgeCrawler();
    // Direction towards the neighbouring cell branches entered longest ago, or never.
    float DescentDirection(float x, float y) const;
    struct Nearest {
        bool found = false;
        float x = 0, y = 0, distance = 0;
    };
    Nearest FindNearestFrost(float x, float y, float radius) const;
    // Clears the crossing grid within radius of a point (a wipe).
    void ClearGridAround(float x, float y, float radius);

    float Random(); // 0..1 from the top 24 bits of the next SplitMix64 output
    float Uniform(float a, float b) { return a + (b - a) * Random(); }

    const std::vector<FrostBranch>& Branches() const { return branches_; }
    std::vector<FrostBranch>& MutableBranches() { return branches_; }
    float Cell(int i, int j) const { return grid_[std::size_t(j * kFrostGrid + i)]; }
    void SetCell(int i, int j, float v) { grid_[std::size_t(j * kFrostGrid + i)] = v; }
    float Clock() const { return clock_; }
    int EdgeCount() const;

private:
    std::uint64_t rng_ = kFrostSeed;
    std::vector<FrostBranch> branches_;
    std::array<float, kFrostGrid * kFrostGrid> grid_{};
    float clock_ = 0;
    float edgeTimer_ = 0;
};

// The field's size for the detail level and the device size.
qvskia::field::FieldSize FrostFieldSize(int sampleCount, float deviceWidth, float deviceHeight);

// The triangles of the segments for a width x height field (at most 15,360 vertices).
void BuildFrostDepositMesh(const std::vector<FrostSegment>& segments, int width, int height,
                           std::vector<FrostVertex>& out);

// The presentation's source: the shared accurate sine, then the frost presentation.
std::string BuildFrostPresentSource();

class FrostRenderer : public SkinRenderer {
public:
    FrostRenderer();

    const FrostCrystals& Crystals() const { return crystals_; }
    const std::array<FrostSmudge, kFrostSmudges>& Smudges() const { return smudges_; }
    qvskia::field::FieldSize Field() const { return {width_, height_}; }
    int LastSegmentCount() const { return int(segments_.size()); }
    float GrowthLevel() const { return growthLevel_; }
    // The field's (density, age) texels, for tests; empty on failure.
    std::vector<float> ReadField();

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    bool Prepare(gfx::Canvas* canvas, const gfx::Rect& rect, int sampleCount);
    bool EnsureTargets(gfx::Surface* source, float deviceWidth, float deviceHeight, int sampleCount);
    bool RunFieldPass(int pass, gfx::Surface& target, const FrameContext& context, float meltRate);
    bool DrawDeposits();
    void AddSmudge(float x, float y, float time, float radius);

    FrostCrystals crystals_;
    std::shared_ptr<gfx::Surface> field_, fieldNext_;
    std::array<FrostSmudge, kFrostSmudges> smudges_{};
    std::vector<FrostSegment> segments_;
    std::vector<FrostVertex> vertices_;
    std::vector<gfx::Point> meshPositions_, meshTexCoords_;
    int width_ = 0, height_ = 0;
    qvskia::field::FieldSize requested_;
    gfx::Rect device_;
    int smudgeIndex_ = 0;
    std::uintptr_t contextId_ = 0;
    bool needsClear_ = true;
    bool wasTouching_ = false;
    bool strokeValid_ = false;
    int lastPressCount_ = 0;
    std::uint32_t noteSprouts_ = 0;
    float strokeTravel_ = 0;
    float lastTouchX_ = 0.5f, lastTouchY_ = 0.5f;
    float growthLevel_ = 0;
};

std::unique_ptr<SkinRenderer> MakeFrostRenderer(const SkinMakeArgs& args);

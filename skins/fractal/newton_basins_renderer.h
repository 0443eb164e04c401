#pragma once
// Skin 46 "Shattered Light": Newton's method for five moving roots splits the plane into basins,
// each washed in its root's colour on paper, with the borders drawn as feathered ink. The wash is
// advected along the Newton flow so moving borders leave ink ghosts; notes kick the roots, a drag
// pulls the nearest one, a tap changes the colours, and now and then two roots collide and ring.
#include "skins/fractal/fractal_support.h"
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"

#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kNewtonRootCount = 5;
inline constexpr int kNewtonRingCount = 8;
inline constexpr int kNewtonColourModes = 3;

// Any thread; compiled on first use.
const qvskia::fractal::FractalEffect& GetNewtonFieldEffect();
const qvskia::fractal::FractalEffect& GetNewtonFlowEffect();
const qvskia::fractal::FractalEffect& GetNewtonPresentEffect();

// Base hue of a root in a colour mode, degrees.
float NewtonBaseHue(int mode, int root);
// The wash colour of a hue: a soft sextant colour lifted toward paper.
std::array<float, 3> NewtonHueColour(float hueDegrees);

struct NewtonRoot {
    float orbitPhase = 0, orbitSpeed = 0, baseRadius = 0, radiusSeed = 0, glowSeed = 0, flickerPhase = 0;
    float epicyclePhase = 0, epicycleSpeed = 0, epicycleRadius = 0;
    gfx::Point orbit{}, kick{}, kickVelocity{}, kickTarget{}, drag{}, dragVelocity{}, collision{},
        collisionVelocity{};
    gfx::Point position{}; // as the shaders see it, plane units
    float flash = 0;       // 0..1, set by a collision
    float hueDrift = 0, hueDriftTarget = 0;
    float energy = 0;
    float brightness = 0; // 0.04..1
};

// A shock ring: age -1 is free, a negative age above -0.999 starts later.
struct NewtonRing {
    float x = 0, y = 0, age = -1, amplitude = 0;
};

enum class NewtonCollision : int { kIdle, kApproaching, kCooling };

class NewtonBasinsRenderer : public SkinRenderer {
public:
    explicit NewtonBasinsRenderer(std::uint32_t seed);

    // Advances pointer, strikes, levels, roots, collisions, rings, border window and hues.
    void Step(const SkinRenderFrame& frame, float aspect);
    // A note on root k (ignored outside 0..4): a kick, a hue drift, a ring, maybe a collision.
    void Strike(int root, float pitch, float level, int count);
    // Probes 20 x 20 plane points and moves the border window toward their count spread; a negative
    // step sets it at once.
    void AdaptIterationRange(float t);
    std::string DescribeStatus() const;

    const std::array<NewtonRoot, kNewtonRootCount>& Roots() const { return roots_; }
    std::array<NewtonRoot, kNewtonRootCount>& MutableRoots() { return roots_; }
    const std::array<NewtonRing, kNewtonRingCount>& Rings() const { return rings_; }
    float BorderLow() const { return borderLow_; }
    float BorderSpan() const { return borderSpan_; }
    int ColourMode() const { return colourMode_; }
    int DraggedRoot() const { return dragged_; }
    NewtonCollision CollisionState() const { return collision_; }
    int CollisionCount() const { return collisionCount_; }
    float Hue(int root) const { return hues_[std::size_t(root)]; }
    float Level() const { return level_; }
    float Clock() const { return clock_; }

protected:
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    float Draw01();
    void AddRing(gfx::Point at, float age, float amplitude);
    int NearestRoot(gfx::Point p, int except) const;
    void StartCollision(int a, int b);
    void StepPointer(const SkinRenderFrame& frame, float aspect);
    void StepRoots(float t, const std::array<float, kNewtonRootCount>& levels, float speed);
    void ResolveCollision(float t);
    void PackRoots();
    bool EffectsReady() const;
    bool RunPasses(const SkinRenderFrame& frame);

    std::array<NewtonRoot, kNewtonRootCount> roots_{};
    std::array<NewtonRing, kNewtonRingCount> rings_{};
    std::uint32_t prng_ = 0;
    std::int32_t lastPressCount_ = 0;
    int nextRing_ = 0;
    NewtonCollision collision_ = NewtonCollision::kIdle;
    int collisionA_ = 0, collisionB_ = 1;
    int dragged_ = -1;
    int collisionCount_ = 0;
    int colourMode_ = 0;
    float clock_ = 0;
    float lastStrikeTime_ = -1000;
    float level_ = 0;
    float phaseClock_ = 0;
    float collisionStart_ = 0, nextCollision_ = 0, lastCollision_ = -1000;
    float borderLow_ = 3, borderSpan_ = 14;
    float pressTravel_ = 0;
    double pressTime_ = 0;
    bool wasDown_ = false;
    gfx::Point dragTarget_{};
    std::array<float, kNewtonRootCount> hues_{};
    std::vector<float> probe_;

    std::array<float, 4 * kNewtonRootCount> rootPosEnergy_{}, rootColour_{};
    qvskia::fractal::FieldWithHistory surfaces_; // the fresh wash and the advected pair
    bool fresh_ = true;
};

std::unique_ptr<SkinRenderer> MakeNewtonBasinsRenderer(const SkinMakeArgs& args);

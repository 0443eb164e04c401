#pragma once
// The koi pond's swimmers and ripples: five koi, each a chain of thirteen points that bends behind
// its head, resting, swimming and gliding between homes in five bands, fleeing a dragging finger and
// drawn to a resting one; ripples spread where notes start and where the pond is touched. Plain data
// stepped by the frame time, apart from any drawing. UI thread.
#include "skins/framework/frame_context.h"
#include "skins/framework/visual_frame_input.h"

#include <array>
#include <cstdint>

inline constexpr int kKoiCount = 5;
inline constexpr int kKoiSpinePoints = 13;
inline constexpr int kKoiRipples = 24;
inline constexpr float kKoiJointLength = 0.018f;

// One colour patch in body coordinates: x along the body (0 head .. 1 tail), y across (-1..1);
// rx <= 0 is an empty slot; ry < 0 is black, ry > 0 orange, |ry| the across-radius.
struct KoiPatch {
    float x = 0, y = 0, rx = 0, ry = 0;
};

enum class KoiState : std::int32_t { kResting = 0, kSwimming = 1, kGliding = 2 };

struct KoiFish {
    float homeX = 0, homeY = 0;                     // 0..1
    float fieldX = 0, fieldY = 0;                   // the home mapped into the visible pond
    float headX = 0, headY = 0;                     // the head at the start of the step
    std::array<float, kKoiSpinePoints * 2> spine{}; // x, y from the head (0) to the tail (12)
    std::array<KoiPatch, 4> patches{};
    float heading = 0;    // radians
    float glowOffset = 0; // added to the pond's energy, -0.06..0.06
    float length = 1;     // size factor 0.85..1.25
    float seed = 0;       // 10..910, the fish's hash seed
    float finPhase = 0;   // 0..2 pi
    float swimPhase = 0;  // radians, grows without bound
    bool turning = false;
    float wanderBase = 0;  // heading the fish meanders around
    float wanderTimer = 0; // seconds until it picks a new course
    KoiState state = KoiState::kGliding;
    float stateTimer = 1.5f;
    float speed = 0.03f;   // field units a second
    float activity = 0.4f; // tail beat amplitude
    float desired = 0, turnTarget = 0;
    float turnDuration = 1, turnElapsed = 0;
    float drawCounter = 0;      // counts random draws
    std::int32_t lastFled = -1; // the touch gesture this fish fled from

    float X(int k) const { return spine[std::size_t(2 * k)]; }
    float Y(int k) const { return spine[std::size_t(2 * k + 1)]; }
};

struct KoiRipple {
    float x = 0.5f, y = 0.5f;
    float start = -1000; // seconds
    float strength = 0;
};

struct KoiPond {
    std::array<KoiFish, kKoiCount> fish{};
    std::array<KoiRipple, kKoiRipples> ripples{};
    float aspect = 1;
    float energy = 0.08f; // smoothed musical level 0.08..1.1
    float pitchCentre = 0;
    float touchRippleTimer = 0;
    bool initialised = false;
    bool wanderActive = false;
    float wanderX = 0, wanderY = 0;
    float wanderDX = 0, wanderDY = 0;
    double lastOnsetTime = -1000;
    int rippleIndex = 0;
    std::int32_t lastTouchSerial = 0;
};

// Field scale of an aspect (width / height): the share of the square field the view shows.
struct KoiFieldScale {
    float x, y;
};
KoiFieldScale KoiFieldScaleOf(float aspect);

// Places the five fish in their bands and clears the ripples.
void PlaceKoi(KoiPond& pond);
// Re-maps every home into the pond visible at this aspect, without moving the fish.
void RemapKoiHomes(KoiPond& pond, float aspect);
// One step (dt capped at 0.05 s).
void StepKoi(KoiPond& pond, const VisualFrameInput& input, const FrameContext& context);
// The colour patches of fish number index.
void MakeKoiPattern(KoiFish& fish, int index);

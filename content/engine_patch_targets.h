#pragma once

// Engine functions and records that the patch pushes into, not yet declared by engine/engine_api.h.
// Named and typed as the engine defines them; the engine owns their definitions.

#include "engine/engine_api.h"

#include <array>
#include <cstdint>

// One modulation slot as the engine holds it; engine_set_mod_slot copies and sanitises it. The
// patch's default slot is DefaultModSlotSettings(), not these member defaults.
struct ModSlotSettings {
    std::int32_t type = 0; // 0 off, 1 LFO, 2 Euclidean
    std::int32_t shape = 0;
    bool sync = false;
    float rateHz = 0.0f;
    float divisionBeats = 1.0f;
    bool bipolar = false;
    std::int32_t euHits = 0;
    std::int32_t euSteps = 1;
    std::int32_t euRotation = 0;
    float euMorph = 0.0f;
    std::int32_t routeCount = 0;
    std::array<std::int32_t, 4> routeTarget{-1, -1, -1, -1};
    std::array<float, 4> routeDepth{};
    double anchorSeconds = 0.0; // engine-side phase anchor; callers leave it at 0
    double anchorPhase = 0.0;
};

void engine_set_mod_slot(Engine* engine, int slot, const ModSlotSettings* settings);
void engine_set_reverb_predelay_ms(Engine* engine, float ms);
void engine_set_ribbon_pitch(Engine* engine, float pitch);
float engine_get_head_anchor(const Engine* engine, int head);
float engine_get_head_phase(const Engine* engine, int head);

// Modulation helpers of the engine (any thread): shape drawing, the Euclidean pattern and a target
// value normalised by the target's range (ids outside 0..51 use 0..1).
void mod_shape_render(int shape, float amount, double phaseStart, double phaseEnd, float* out, int count);
bool euclid_step_on(int hits, int steps, int rotation, int position);
float NormalizeModTargetValue(int target, float x);

#pragma once

// Engine functions and records that the patch pushes into, not yet declared by engine/engine_api.h.
// Named and typed as the engine defines them; the engine is the owner of their definitions.

#include "engine/engine_api.h"

#include <cstdint>

// One modulation slot as the engine holds it; engine_set_mod_slot copies and sanitises it.
struct ModSlotSettings {
    std::int32_t type = 0; // 0 off, 1 LFO, 2 Euclidean
    std::int32_t shape = 0;
    bool sync = true;
    float rateHz = 1.0f;
    float divisionBeats = 1.0f;
    bool bipolar = true;
    std::int32_t euHits = 4;
    std::int32_t euSteps = 8;
    std::int32_t euRotation = 0;
    float euMorph = 0.0f;
    std::int32_t routeCount = 0;
    std::int32_t routeTarget[4] = {-1, -1, -1, -1};
    float routeDepth[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    double anchorSeconds = 0.0; // engine-side phase anchor; callers leave it at 0
    double anchorPhase = 0.0;
};

void engine_set_mod_slot(Engine* engine, int slot, const ModSlotSettings* settings);
void engine_set_reverb_predelay_ms(Engine* engine, float ms);
void engine_set_ribbon_pitch(Engine* engine, float pitch);
void engine_set_tuning_pitches(Engine* engine, const float* pitches, int count);
void engine_set_auto_notes(Engine* engine, const float* notes, int count);
void engine_set_drone_notes(Engine* engine, const float* notes, int count);
float engine_get_head_anchor(const Engine* engine, int head);
float engine_get_head_phase(const Engine* engine, int head);

// Shape and rhythm drawing shared with the engine's modulation evaluation (any thread).
void mod_shape_render(int shape, float amount, double phaseStart, double phaseEnd, float* out, int count);
bool euclid_step_on(int hits, int steps, int rotation, int position);

#pragma once

#include "engine/mod_targets.h"
#include "engine/relaxed.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

struct Engine;

// One modulation slot as the engine holds it; callers fill the same record.
struct ModSlotSettings {
    std::int32_t type = 0;  // 0 off, 1 LFO, 2 Euclidean
    std::int32_t shape = 0; // 0 sine, 1 triangle, 2 saw, 3 square, 4 smooth random, 5 stepped random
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
    double anchorSeconds = 0.0;
    double anchorPhase = 0.0;
};

// Eight slots, the five movement drifts and the per-target base and current values.
struct ModulationState {
    static constexpr int kSlots = 8;

    struct Slot {
        std::array<ModSlotSettings, 2> halves{};
        std::atomic<int> active{0};
        std::atomic<int> readers{0};
        std::mutex writerLock; // writers only; the audio thread never takes it
        // Evaluation state, audio thread.
        std::int64_t lastIntegerPhase = -1;
        float random = 0.0f;
        float smoothRandom = 0.0f;
        double lastPhase = 0.0;
        // The block's phase and output as float bits in one word, so the editor reads them as a pair.
        std::atomic<std::uint64_t> published{0};

        void Publish(float phase, float output);
        void ReadPublished(float& phase, float& output) const;
    };

    std::array<Slot, kSlots> slots{};
    // Set by the UI thread's setters and the audio thread's step; the editor reads them.
    std::array<Relaxed<float>, kModTargetCount> base{};
    std::array<Relaxed<float>, kModTargetCount> current{};
    std::array<Relaxed<std::uint8_t>, kModTargetCount> modulated{};
    Relaxed<bool> movementOn = false;
    Relaxed<float> movementDepth = 0.0f;
    Relaxed<double> movementStartSeconds = 0.0;
    // Read by the UI thread when a free-running slot is replaced.
    Relaxed<double> lastEvalSeconds = 0.0;
    Relaxed<double> lastEvalBeats = 0.0;
    double beatOffset = 0.0;
    double lastHostPosition = 0.0;
    bool hostPositionSeen = false;

    // Prepare: oscillators restart; bases take the table defaults on the first prepare only.
    void ResetOscillators();
    void LoadDefaultBases();
};

// Audio thread, once a block before the render.
void StepModulation(Engine& engine, int frames);
// Value of a slot at a phase; exposed for the editor's preview and for tests.
float ModSlotValue(const ModSlotSettings& settings, ModulationState::Slot& state, double phase);
// Random value of an integer phase, -1..1.
float ModPhaseHash(std::int64_t k);

void engine_set_mod_slot(Engine* engine, int slot, const ModSlotSettings* settings);
void engine_get_mod_target_flags(const Engine* engine, std::uint8_t* out, int n);
void engine_get_mod_target_values(const Engine* engine, float* out, int n);
void engine_get_mod_slot_output(const Engine* engine, int slot, std::uint32_t* phaseOut, std::uint32_t* outputOut);
// Draws a shape for the editor: amount × shape value over the phase span.
void mod_shape_render(int shape, float amount, double phaseStart, double phaseEnd, float* out, int count);

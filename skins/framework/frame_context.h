#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// One particle to draw: position and amplitude in the view's unit square, then the source values
// the skins colour and size it by.
struct FrameParticle {
    float x = 0.0f;         // 0.02..0.98
    float y = 0.0f;         // 0.02..0.98
    float amplitude = 0.0f; // 0.1..1
    float pan = 0.0f;       // -1..1
    float age = 0.0f;       // 0..1
    float sourceY = 0.0f;   // 0..1
    float word6 = 0.0f;
    float sourceX = 0.0f; // 0..1
    float word5 = 0.0f;
};
static_assert(sizeof(FrameParticle) == 36);

// A playback head of the cloud as the visuals draw it.
struct FrameHead {
    std::int32_t index = 0;
    std::uint8_t active = 0;
    float position = 0.0f;
    float rate = 0.0f;
    float shape = 0.0f;
};
static_assert(sizeof(FrameHead) == 20);

// The visuals' input record: a flag byte, the touch point, the touch pressure and room to spare.
struct VisualInputRecord {
    std::uint8_t flag = 0;
    float touchX = 0.5f;
    float touchY = 0.5f;
    float pressure = 0.0f;
    std::array<std::uint8_t, 16> reserved{};
};
static_assert(sizeof(VisualInputRecord) == 32);

struct FrameEvent {
    std::array<std::uint8_t, 20> bytes{};
};

// Everything one visual frame draws from, filled by the processor's analysis pull. UI thread.
struct FrameContext {
    double elapsed = 0.0;
    float delta = 1.0f / 30.0f;
    std::vector<FrameParticle> particles;
    std::vector<std::pair<float, float>> waveformBins;
    std::array<std::uint8_t, 20> skinWords{};
    VisualInputRecord input{};
    bool wantStageWaves = false;
    std::array<std::vector<float>, 5> stageWaves;
    std::vector<FrameHead> heads;
    float bloomLevel = 0.0f;
    bool wantScopeA = false;
    std::vector<std::pair<float, float>> scopeABins;
    std::vector<FrameEvent> events;
};

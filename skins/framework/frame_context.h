#pragma once

#include "bridge/editor_bridge.h"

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
    float pan = 0.0f; // 0, -0.6, +0.6 for heads 0, 1, 2
};
static_assert(sizeof(FrameHead) == 20);

// The pointer on the visual as the gesture layer leaves it: positions normalised to the skin rect
// (0 at the left and top), the last drag step, and how hard and fast the touch is.
struct VisualInputRecord {
    std::uint8_t flag = 0; // down: a press that tracks the pointer lasts
    float touchX = 0.5f;
    float touchY = 0.5f;
    float pressure = 0.0f; // 1 from the first press on; a drag keeps it at least 0.8
    float touchDX = 0.0f;  // change of x in the last drag event
    float touchDY = 0.0f;
    std::int32_t pressCount = 0;
    float speed = 0.0f; // hypot(dx, dy) x 60
};
static_assert(sizeof(VisualInputRecord) == 32);
using VisualPointer = VisualInputRecord;

// A note that started this frame: one per note slot whose state word changed.
struct NoteOnset {
    std::uint8_t flag = 1;
    float pitch = 60.0f;   // MIDI note number
    float velocity = 0.2f; // the note's level clamped to 0.2..1
    std::int32_t count = 1;
    std::int32_t slot = 0;
};
inline constexpr int kMaxFrameOnsets = 4; // the engine reports at most four notes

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

    // The notes of the frame and those that started in it, the loudest new note summarised.
    ActiveNoteList notes = [] {
        ActiveNoteList none;
        none.valid = 0;
        return none;
    }();
    std::uint8_t noteOnset = 0;
    float onsetPitch = 0.0f;
    float onsetVelocity = 0.0f;
    std::int32_t onsetCount = 0;
    std::int32_t onsetSlot = 0;
    std::vector<NoteOnset> onsets;
};

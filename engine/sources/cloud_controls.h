#pragma once

#include <array>

// One playback head's settings as the cloud reads them.
struct CloudHeadControls {
    bool enabled = false;
    float speedPercent = 0.0f; // -200..200
    float pitch = 0.0f;        // semitones, -48..48
    float offset = 0.0f;       // 0..1, the head's position
    float pan = 0.0f;          // -1..1
    float loopLength = -1.0f;  // -1..1, negative = off
    bool sync = false;
    float syncBeats = 0.0f; // 0 = still
};

// Everything the control surface sets on the cloud. The engine fills one from its stored settings and
// hands it to GranularCloud::Process every block; the cloud reads it at call and chunk boundaries.
struct CloudControls {
    float size = 0.5f;
    float density = 0.6f;
    float texture = 0.5f;
    float spread = 0.7f;
    float position = 0.0f;
    float positionJitter = 0.2f;
    bool deterministic = false;
    float feedback = 0.0f; // 0..0.98
    bool freeze = false;
    float tone = 0.0f;           // -1..1
    float grainSyncBeats = 0.0f; // > 0: grains start on beat triggers only
    float lengthSeconds = 6.0f;  // 0.04..16
    bool lengthSync = false;
    float syncBeats = 4.0f; // 1/16..64
    float tempo = 120.0f;   // BPM
    bool headsLocked = true;
    int tapeMode = 0;     // 0 16-bit stereo, 1 8-bit stereo, 2 16-bit mono, 3 8-bit mono
    int playbackMode = 0; // 0 GRAINS, 1 LOOP, 2 STRETCH, 3 SPECTRAL
    bool crossfadeJumps = true;
    // Allowed semitone values for pitch quantisation; owned by the engine, count 0..64.
    const float* scale = nullptr;
    int scaleCount = 0;
    std::array<CloudHeadControls, 3> heads{{
        {true, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, false, 0.0f},
        {false, 0.0f, 0.0f, 1.0f / 3.0f, -0.6f, -1.0f, false, 0.0f},
        {false, 0.0f, 0.0f, 2.0f / 3.0f, 0.6f, -1.0f, false, 0.0f},
    }};
};

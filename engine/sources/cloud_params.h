#pragma once

// What the cloud hands a player for one chunk of frames.
struct CloudParams {
    float position = 0.0f;
    float size = 0.5f;
    float pitch = 0.0f; // semitones
    float density = 0.6f;
    float texture = 0.5f;
    float spread = 0.7f;
    bool freeze = false;
    bool trigger = false;
    bool gate = true;
    float overlap = 0.6f;      // = density
    float windowShape = 0.5f;  // = texture
    float stereoSpread = 0.7f; // = spread
    bool deterministic = false;
    float jitter = 0.0f; // fraction of the tape
    float quantisation = 0.0f;
    float refreshRate = 0.0f;
    float phaseRandomisation = 0.0f;
    float warp = 0.0f;
};

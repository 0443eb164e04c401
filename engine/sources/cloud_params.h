#pragma once

// What the cloud hands a player for one chunk of frames.
struct CloudParams {
    float position = 0.0f;
    float size = 0.5f;
    float pitch = 0.0f; // semitones
    bool freeze = false;
    bool trigger = false;
    float overlap = 0.6f;      // the density control
    float windowShape = 0.5f;  // the texture control
    float stereoSpread = 0.7f; // the spread control
    bool deterministic = false;
    float jitter = 0.0f; // fraction of the tape
    float quantisation = 0.0f;
    float refreshRate = 0.0f;
    float phaseRandomisation = 0.0f;
    float warp = 0.0f;
};

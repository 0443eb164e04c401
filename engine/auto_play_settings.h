#pragma once

#include <cstdint>

// The auto-player's settings as the plug-in hands them to the engine in one record.
struct AutoPlaySettings {
    std::int32_t pattern = 0; // 0..9
    std::int32_t turingLength = 8;
    std::int32_t octaves = 2;
    float turingLock = 0.85f;
    float turingGateLock = 0.85f;
    float turingRange = 1.0f;
    float restProbability = 0.12f;
    std::int32_t velocity = 72;
    std::int32_t velocityJitter = 18;
    float gate = 0.6f;
    double rateSeconds = 0.75;
    float probability = 1.0f;
};

#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace telemetrytest {

inline constexpr double kRate = 48000.0;

// Interleaved stereo frames: a sine on the left, the right scaled by rightGain (1 same, -1 inverted).
inline std::vector<float> StereoSine(double hz, int frames, float amplitude, float rightGain = 1.0f,
                                     int startFrame = 0) {
    std::vector<float> out(2 * std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
        const float s =
            amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(startFrame + i) / kRate));
        out[2 * std::size_t(i)] = s;
        out[2 * std::size_t(i) + 1] = rightGain * s;
    }
    return out;
}

// Interleaved white noise from a fixed seed, the same on both channels.
inline std::vector<float> StereoNoise(int frames, float amplitude, std::uint32_t seed = 12345u) {
    std::vector<float> out(2 * std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float s = amplitude * (float(seed >> 8) / float(1u << 24) * 2.0f - 1.0f);
        out[2 * std::size_t(i)] = s;
        out[2 * std::size_t(i) + 1] = s;
    }
    return out;
}

} // namespace telemetrytest

namespace telemetrytest {

// Writes interleaved stereo frames into an output tap as the audio thread would, in host blocks.
template <class Ring> int WriteFrames(Ring& ring, const std::vector<float>& frames, int block = 512) {
    const int n = int(frames.size() / 2);
    std::vector<float> left(static_cast<std::size_t>(block)), right(static_cast<std::size_t>(block));
    int stored = 0;
    for (int at = 0; at < n; at += block) {
        const int k = std::min(block, n - at);
        for (int i = 0; i < k; ++i) {
            left[std::size_t(i)] = frames[2 * std::size_t(at + i)];
            right[std::size_t(i)] = frames[2 * std::size_t(at + i) + 1];
        }
        stored += ring.Write(left.data(), right.data(), k);
    }
    return stored;
}

} // namespace telemetrytest

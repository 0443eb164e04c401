#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>

// The cloud's tape: circular channels of 16-bit linear or 8-bit G.711 µ-law samples laid over one
// storage, with eight guard samples after the usable size so interpolating readers can read four
// samples ahead without wrapping. Readers see samples as floats of 16-bit value × 2^-15.
namespace cloud_tape {

inline constexpr int kGuardSamples = 8;
inline constexpr int kTailSamples = 257;
inline constexpr int kSeamFadeSamples = 256;
inline constexpr float kSampleScale = 1.0f / 32768.0f;
inline constexpr std::uint8_t kMuLawSilence = 127;

constexpr std::array<std::int16_t, 256> BuildMuLawTable() {
    std::array<std::int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) {
        const int u = ~code & 0xFF;
        const int exponent = (u >> 4) & 0x07;
        const int mantissa = u & 0x0F;
        const int magnitude = (((mantissa << 3) + 0x84) << exponent) - 0x84;
        table[std::size_t(code)] = std::int16_t((u & 0x80) != 0 ? -magnitude : magnitude);
    }
    return table;
}

// G.711 µ-law decode table to 16-bit linear.
inline constexpr std::array<std::int16_t, 256> kMuLawDecode = BuildMuLawTable();

std::uint8_t MuLawEncode(int pcm);

// Tape words the editor reads while the audio thread writes them: relaxed atomic access, which costs
// a plain load or store. The audio thread's own reads stay plain.
template <class T> T LoadShared(T& word) {
    return std::atomic_ref<T>(word).load(std::memory_order_relaxed);
}
template <class T> void StoreShared(T& word, T value) {
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

inline std::int16_t ToPcm(float x, float scale) {
    const float v = x * scale;
    // Clamp before converting so large or non-finite values never reach an undefined conversion.
    if (!(v > -32768.0f)) {
        return v != v ? 0 : -32768;
    }
    return v < 32767.0f ? std::int16_t(int(v)) : std::int16_t(32767);
}

} // namespace cloud_tape

struct TapeChannel16 {
    std::int16_t* samples = nullptr;
    std::int32_t size = 0; // usable samples; the guard follows
    std::int32_t writeHead = 0;
    std::int16_t* tail = nullptr;
    std::int32_t fadeCounter = 0;

    // The audio thread plays through Sample; the editor's waveform reads Raw while the tape records.
    float Sample(int i) const { return float(samples[i]) * cloud_tape::kSampleScale; }
    int Raw(int i) const { return cloud_tape::LoadShared(samples[i]); }
    void Store(int i, std::int16_t pcm) { cloud_tape::StoreShared(samples[i], pcm); }
};

struct TapeChannel8 {
    std::uint8_t* samples = nullptr;
    std::int32_t size = 0;
    std::int32_t writeHead = 0;
    std::int16_t* tail = nullptr;
    std::int32_t fadeCounter = 0;

    float Sample(int i) const {
        return float(cloud_tape::kMuLawDecode[samples[i]]) * cloud_tape::kSampleScale;
    }
    int Raw(int i) const { return cloud_tape::kMuLawDecode[cloud_tape::LoadShared(samples[i])]; }
    void Store(int i, std::int16_t pcm) { cloud_tape::StoreShared(samples[i], cloud_tape::MuLawEncode(pcm)); }
};

// The views a player reads: the first channel, and the second for stereo tapes.
template <class Channel> struct TapeViews {
    const Channel* first = nullptr;
    const Channel* second = nullptr;
    int channels = 1;
};

namespace cloud_tape {

// Wraps an index into 0..size - 1 (a negative index lands on size when it is a multiple of size,
// which the guard samples make readable).
inline int Wrap(int i, int size) {
    while (i >= size) {
        i -= size;
    }
    if (i < 0) {
        i = i % size + size;
    }
    return i;
}

// 4-point cubic Hermite through x[i..i+3], between i+1 and i+2.
template <class Channel> inline float Hermite(const Channel& ch, int i, float f) {
    const float x0 = ch.Sample(i);
    const float x1 = ch.Sample(i + 1);
    const float x2 = ch.Sample(i + 2);
    const float x3 = ch.Sample(i + 3);
    const float c = (x2 - x0) * 0.5f;
    const float v = x1 - x2;
    const float w = c + v;
    const float a = w + v + (x3 - x1) * 0.5f;
    const float b = w + a;
    return ((a * f - b) * f + c) * f + x1;
}

template <class Channel> inline float Linear(const Channel& ch, int i, float f) {
    const float x0 = ch.Sample(i);
    return x0 + (ch.Sample(i + 1) - x0) * f;
}

// 2^(p / 12) from a semitone table and a 1/256-semitone table, both indices truncating.
float PitchRatio(float semitones);

} // namespace cloud_tape

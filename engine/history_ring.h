#pragma once

#include <array>
#include <cstdint>

// A 2,048-sample history of one render stage, read by the editor without a lock.
struct HistoryRing {
    static constexpr int kSize = 2048;
    static constexpr int kMask = kSize - 1;

    std::array<float, kSize> left{};
    std::array<float, kSize> right{};
    std::uint16_t writeCounter = 0;

    // Audio thread.
    void Write(const float* l, const float* r, int frames) {
        for (int i = 0; i < frames; ++i) {
            const int at = (writeCounter + i) & kMask;
            left[std::size_t(at)] = l[i];
            right[std::size_t(at)] = r[i];
        }
        writeCounter = std::uint16_t(writeCounter + frames);
    }
    void WriteMono(const float* x, int frames) { Write(x, x, frames); }
    void WriteSilence(int frames) {
        for (int i = 0; i < frames; ++i) {
            const int at = (writeCounter + i) & kMask;
            left[std::size_t(at)] = 0.0f;
            right[std::size_t(at)] = 0.0f;
        }
        writeCounter = std::uint16_t(writeCounter + frames);
    }
    void Clear() {
        left.fill(0.0f);
        right.fill(0.0f);
        writeCounter = 0;
    }
};

namespace history {
inline constexpr int kOutput = 0;
inline constexpr int kDryMix = 1;
inline constexpr int kExciterInput = 2;
inline constexpr int kCloud = 3;
inline constexpr int kResA = 4;
inline constexpr int kResB = 5;
inline constexpr int kReverbWet = 6;
inline constexpr int kCount = 7;
} // namespace history

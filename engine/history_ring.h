#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// A 2,048-sample history of one render stage, read by the editor without a lock. Samples are relaxed
// atomics and the write counter is released after them, so a reader never races the audio thread; a
// frame overwritten while it is copied may come from the newer block, which a display never shows.
struct HistoryRing {
    static constexpr int kSize = 2048;
    static constexpr int kMask = kSize - 1;

    std::array<std::atomic<float>, kSize> left{};
    std::array<std::atomic<float>, kSize> right{};
    std::atomic<std::uint32_t> writeCounter{0};

    // Audio thread.
    void Write(const float* l, const float* r, int frames) {
        const std::uint32_t start = writeCounter.load(std::memory_order_relaxed);
        for (int i = 0; i < frames; ++i) {
            const std::size_t at = std::size_t((start + std::uint32_t(i)) & kMask);
            left[at].store(l[i], std::memory_order_relaxed);
            right[at].store(r[i], std::memory_order_relaxed);
        }
        writeCounter.store(start + std::uint32_t(frames), std::memory_order_release);
    }
    void WriteMono(const float* x, int frames) { Write(x, x, frames); }
    void WriteSilence(int frames) {
        const std::uint32_t start = writeCounter.load(std::memory_order_relaxed);
        for (int i = 0; i < frames; ++i) {
            const std::size_t at = std::size_t((start + std::uint32_t(i)) & kMask);
            left[at].store(0.0f, std::memory_order_relaxed);
            right[at].store(0.0f, std::memory_order_relaxed);
        }
        writeCounter.store(start + std::uint32_t(frames), std::memory_order_release);
    }
    // Control thread, never during rendering.
    void Clear() {
        for (int i = 0; i < kSize; ++i) {
            left[std::size_t(i)].store(0.0f, std::memory_order_relaxed);
            right[std::size_t(i)].store(0.0f, std::memory_order_relaxed);
        }
        writeCounter.store(0, std::memory_order_release);
    }

    // Any thread: the newest min(n, kSize) frames, oldest first, as (left, right) pairs; a mono ring
    // gives its left channel twice. Returns the number of frames copied.
    int Read(float* out, int n, bool mono) const {
        const int count = n < kSize ? n : kSize;
        const std::uint32_t start = writeCounter.load(std::memory_order_acquire) - std::uint32_t(count);
        for (int k = 0; k < count; ++k) {
            const std::size_t at = std::size_t((start + std::uint32_t(k)) & kMask);
            const float l = left[at].load(std::memory_order_relaxed);
            out[2 * k] = l;
            out[2 * k + 1] = mono ? l : right[at].load(std::memory_order_relaxed);
        }
        return count;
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

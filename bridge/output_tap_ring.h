#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

// A single-writer, single-reader stereo ring from the audio thread to one reader, which opens and
// closes it. The control word packs the write position (bits 0..47), a generation (bits 48..61) that
// changes on every open, close and reconfiguration, a reconfiguring flag (bit 62) and an open flag
// (bit 63), so a writer that raced a reader's reset abandons its block instead of corrupting it.
template <int N> class OutputTapRing {
    static_assert((N & (N - 1)) == 0, "ring size must be a power of two");

public:
    static constexpr int kFrames = N;
    static constexpr std::uint64_t kPositionMask = (1ull << 48) - 1;
    static constexpr std::uint64_t kGenerationShift = 48;
    static constexpr std::uint64_t kGenerationMask = 0x3FFFull << kGenerationShift;
    static constexpr std::uint64_t kReconfiguringBit = 1ull << 62;
    static constexpr std::uint64_t kOpenBit = 1ull << 63;

    static std::uint64_t Position(std::uint64_t c) { return c & kPositionMask; }
    static std::uint64_t NextGeneration(std::uint64_t c) {
        return (c + (1ull << kGenerationShift)) & kGenerationMask;
    }

    // Audio thread. Returns the frames stored; a closed ring stores nothing and drops nothing.
    int Write(const float* left, const float* right, int n) {
        if (left == nullptr || right == nullptr || n <= 0) {
            return 0;
        }
        const std::uint64_t c = control_.load(std::memory_order_acquire);
        if ((c & kOpenBit) == 0) {
            return 0;
        }
        writerBusy_.store(1, std::memory_order_seq_cst);
        if (control_.load(std::memory_order_seq_cst) != c) {
            writerBusy_.store(0, std::memory_order_release);
            return 0;
        }
        const bool needStamp = firstWriteStamp_.load(std::memory_order_relaxed) == 0;
        const std::uint64_t stamp = needStamp ? Now() : 0;
        const std::uint64_t w = Position(c);
        const std::uint64_t used = w - readPosition_.load(std::memory_order_acquire);
        const std::uint64_t free = used < std::uint64_t(N) ? std::uint64_t(N) - used : 0;
        const int k = int(std::min<std::uint64_t>(free, std::uint64_t(n)));
        for (int j = 0; j < k; ++j) {
            const std::size_t at = std::size_t((w + std::uint64_t(j)) & std::uint64_t(N - 1));
            left_[at] = left[j];
            right_[at] = right[j];
        }
        std::uint64_t expected = c;
        const bool committed =
            k > 0 ? control_.compare_exchange_strong(expected, ((w + std::uint64_t(k)) & kPositionMask) |
                                                                   (c & ~kPositionMask),
                                                     std::memory_order_acq_rel)
                  : control_.load(std::memory_order_acquire) == c;
        if (!committed) {
            writerBusy_.store(0, std::memory_order_release);
            return 0;
        }
        if (needStamp && k > 0) {
            std::uint64_t zero = 0;
            firstWriteStamp_.compare_exchange_strong(zero, stamp);
        }
        if (n > k) {
            dropped_.fetch_add(std::uint64_t(n - k), std::memory_order_relaxed);
        }
        writerBusy_.store(0, std::memory_order_release);
        return k;
    }

    // Reader thread: open or close the ring. Opening discards everything written before.
    void SetActive(bool activate) {
        std::uint64_t c = control_.load(std::memory_order_acquire);
        std::uint64_t next = 0;
        do {
            next = NextGeneration(c) | (c & kReconfiguringBit) | Position(c);
        } while (!control_.compare_exchange_weak(c, next, std::memory_order_acq_rel));
        readPosition_.store(Position(c), std::memory_order_release);
        if (!activate || (c & kReconfiguringBit) != 0) {
            return;
        }
        while (writerBusy_.load(std::memory_order_acquire) != 0) {
            std::this_thread::yield();
        }
        firstWriteStamp_.store(0, std::memory_order_relaxed);
        std::uint64_t expected = next;
        control_.compare_exchange_strong(expected, next | kOpenBit, std::memory_order_acq_rel);
    }

    // Reader thread. Reads only when the ring's closed state equals readWhenClosed.
    int Read(float* left, float* right, int n, bool readWhenClosed) {
        if (left == nullptr || right == nullptr || n <= 0) {
            return 0;
        }
        const std::uint64_t c = control_.load(std::memory_order_acquire);
        if (((c & kOpenBit) == 0) != readWhenClosed) {
            return 0;
        }
        const std::uint64_t r = readPosition_.load(std::memory_order_relaxed);
        const std::uint64_t available = Position(c) - r;
        const int k = int(std::min<std::uint64_t>(available, std::uint64_t(n)));
        for (int j = 0; j < k; ++j) {
            const std::size_t at = std::size_t((r + std::uint64_t(j)) & std::uint64_t(N - 1));
            left[j] = left_[at];
            right[j] = right_[at];
        }
        readPosition_.store(r + std::uint64_t(k), std::memory_order_release);
        return k;
    }

    // Writer side, from the reset path: a new rate closes the ring under a new generation.
    void Reconfigure(double sampleRate) {
        std::uint64_t c = control_.load(std::memory_order_acquire);
        if (sampleRate == sampleRate_.load(std::memory_order_relaxed) && (c & kReconfiguringBit) == 0) {
            return;
        }
        while (!control_.compare_exchange_weak(c, NextGeneration(c) | kReconfiguringBit | Position(c),
                                               std::memory_order_acq_rel)) {
        }
        sampleRate_.store(sampleRate, std::memory_order_release);
        c = control_.load(std::memory_order_acquire);
        while (!control_.compare_exchange_weak(c, NextGeneration(c) | Position(c), std::memory_order_acq_rel)) {
        }
    }

    bool IsOpen() const { return (control_.load(std::memory_order_acquire) & kOpenBit) != 0; }
    bool WriterBusy() const { return writerBusy_.load(std::memory_order_acquire) != 0; }
    std::uint64_t Control() const { return control_.load(std::memory_order_acquire); }
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::uint64_t FirstWriteStamp() const { return firstWriteStamp_.load(std::memory_order_relaxed); }
    // Any thread: the rate of the data in the ring.
    double SampleRate() const { return sampleRate_.load(std::memory_order_acquire); }

private:
    static std::uint64_t Now() {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        return ticks > 0 ? std::uint64_t(ticks) : 0;
    }

    std::array<float, N> left_{};
    std::array<float, N> right_{};
    // Reader-owned and writer-owned words sit on their own cache lines.
    alignas(64) std::atomic<std::uint64_t> readPosition_{0};
    alignas(64) std::atomic<std::uint64_t> control_{0};
    alignas(64) std::atomic<std::uint8_t> writerBusy_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<double> sampleRate_{0.0}; // written by the reset path, read by the reader
    std::atomic<std::uint64_t> firstWriteStamp_{0};
};

inline constexpr int kAnalysisTapFrames = 8192;
inline constexpr int kCaptureRingFrames = 131072;
using AnalysisTapRing = OutputTapRing<kAnalysisTapFrames>;
using CaptureTapRing = OutputTapRing<kCaptureRingFrames>;

// The reader-side entry points by their system names.
template <int N> void TapRingSetActive(OutputTapRing<N>& ring, bool activate) { ring.SetActive(activate); }
template <int N>
int CaptureRingRead(OutputTapRing<N>& ring, float* left, float* right, int n, bool readWhenClosed) {
    return ring.Read(left, right, n, readWhenClosed);
}

#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

// A list of up to 64 pitches written by one thread (the UI thread) and read by the audio thread at its
// next block: the writer fills the inactive half and then switches the index. A list handed out by
// pointer stays valid until the second following write.
class PitchList {
public:
    static constexpr int kCapacity = 64;

    // fillTo64: pad the stored half up to 64 entries with the last value (zeros when empty).
    void Publish(const float* values, int n, bool fillTo64 = false) {
        const int count = std::clamp(n, 0, kCapacity);
        const int inactive = 1 - active_.load(std::memory_order_relaxed);
        float* half = values_[inactive];
        for (int i = 0; i < count; ++i) {
            half[i] = std::isfinite(values[i]) ? values[i] : 0.0f; // a bad entry must not silence a model
        }
        if (fillTo64) {
            const float last = count > 0 ? half[count - 1] : 0.0f;
            std::fill(half + count, half + kCapacity, last);
        }
        count_[inactive] = count;
        active_.store(inactive, std::memory_order_release);
    }

    struct View {
        const float* data;
        int count;
    };
    // One read of the active index, so data and count belong to the same half.
    View Snapshot() const {
        const int half = active_.load(std::memory_order_acquire);
        return {values_[half], count_[half]};
    }

    const float* Data() const { return values_[active_.load(std::memory_order_acquire)]; }
    int Count() const { return count_[active_.load(std::memory_order_acquire)]; }
    float At(int i) const { return Data()[std::clamp(i, 0, kCapacity - 1)]; }

private:
    float values_[2][kCapacity]{};
    std::int32_t count_[2]{};
    std::atomic<std::int32_t> active_{0};
};

#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// Single-producer single-consumer ring of trivially copyable entries. The producer owns the write
// counter, the consumer the read counter; each publishes its counter after the entries it covers are
// complete, so neither side ever waits. Counters wrap as unsigned numbers.
template <typename T, int Capacity> class SpscRing {
    static_assert(Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "capacity must be a power of two");

public:
    static constexpr int kCapacity = Capacity;

    // Producer thread: false when the ring is full (the entry is not stored).
    bool Push(const T& entry) {
        const std::uint32_t write = write_.load(std::memory_order_relaxed);
        if (write - read_.load(std::memory_order_acquire) >= std::uint32_t(Capacity)) {
            return false;
        }
        entries_[write & kMask] = entry;
        write_.store(write + 1, std::memory_order_release);
        return true;
    }

    // Consumer thread: the oldest entry without taking it; null when empty.
    const T* Peek() const {
        const std::uint32_t read = read_.load(std::memory_order_relaxed);
        return read == write_.load(std::memory_order_acquire) ? nullptr : &entries_[read & kMask];
    }
    // Consumer thread: drops the entry that Peek returned.
    void Pop() { read_.store(read_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Consumer thread: moves up to n entries to out, oldest first; the read counter is stored once.
    int Drain(T* out, int n) {
        std::uint32_t read = read_.load(std::memory_order_relaxed);
        const std::uint32_t write = write_.load(std::memory_order_acquire);
        int taken = 0;
        while (taken < n && read != write) {
            out[taken++] = entries_[read & kMask];
            ++read;
        }
        read_.store(read, std::memory_order_release);
        return taken;
    }

    // Either side: entries waiting (a snapshot).
    int Size() const {
        return int(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
    }

    // Only while neither side runs (construction, prepare).
    void Clear() {
        write_.store(0, std::memory_order_relaxed);
        read_.store(0, std::memory_order_relaxed);
    }

private:
    static constexpr std::uint32_t kMask = std::uint32_t(Capacity - 1);

    std::array<T, Capacity> entries_{};
    std::atomic<std::uint32_t> write_{0};
    std::atomic<std::uint32_t> read_{0};
};

#pragma once

#include <atomic>

// A setting or readout that the audio thread and the editor share without a lock: every access is a
// relaxed atomic load or store, which costs what a plain one does. It reads and assigns like a plain
// value, so settings structs stay aggregates and copy as before; use it for values touched once per
// block, never for per-sample state.
template <class T> class Relaxed {
public:
    constexpr Relaxed(T value = T{}) noexcept : value_(value) {}
    Relaxed(const Relaxed& other) noexcept : value_(other.load()) {}
    Relaxed& operator=(const Relaxed& other) noexcept {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T value) noexcept {
        store(value);
        return *this;
    }
    operator T() const noexcept { return load(); }

    T load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(T value) noexcept { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<T> value_;
};

/*
 * Passes the clock settings from one thread to another without a lock. Store flattens them into
 * words and raises the counter before and after writing; TryLoad copies the words and accepts them
 * only if the counter was even and has not moved. The writer never waits, and the reader gives up
 * instead of blocking.
 */
#include "bridge/clock_settings.h"

std::array<float, kClockSettingsWords> ClockSettingsWords(const ClockSettings& s) {
    return {s.particlesClock,      s.cloudEngineMode, s.tempoBpm,      s.bufferSync,
            s.bufferLengthSeconds, s.bufferSyncBeats, s.cloudTapeMode, s.cloudPosition,
            s.headSync[0],         s.headSync[1],     s.headSync[2]};
}
// The indices must mirror the order in ClockSettingsWords; words 8 to 10 are the head syncs.
ClockSettings ClockSettingsFromWords(const std::array<float, kClockSettingsWords>& w) {
    ClockSettings s;
    s.particlesClock = w[0];
    s.cloudEngineMode = w[1];
    s.tempoBpm = w[2];
    s.bufferSync = w[3];
    s.bufferLengthSeconds = w[4];
    s.bufferSyncBeats = w[5];
    s.cloudTapeMode = w[6];
    s.cloudPosition = w[7];
    s.headSync = {w[8], w[9], w[10]};
    return s;
}

void SharedClockSettings::Store(const ClockSettings& settings) {
    const auto words = ClockSettingsWords(settings);
    // From 4 the counter goes to 5 here and to 6 after the words. A second writer at the same time
    // could make it even too early.
    sequence_.fetch_add(1, std::memory_order_acq_rel);
    for (int i = 0; i < kWords; ++i) {
        words_[std::size_t(i)].store(words[std::size_t(i)], std::memory_order_relaxed);
    }
    sequence_.fetch_add(1, std::memory_order_release);
}

bool SharedClockSettings::TryLoad(ClockSettings& out) const {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::int32_t before = sequence_.load(std::memory_order_acquire);
        if (before & 1) {
            continue;
        }
        std::array<float, kWords> words{};
        for (int i = 0; i < kWords; ++i) {
            words[std::size_t(i)] = words_[std::size_t(i)].load(std::memory_order_relaxed);
        }
        // Keeps the word reads ahead of the second look at the counter.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before) {
            out = ClockSettingsFromWords(words);
            return true;
        }
    }
    // out is left untouched, so the caller can keep its previous settings.
    return false;
}

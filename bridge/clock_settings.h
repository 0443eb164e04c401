#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// The clock-related patch values, in their fixed order.
struct ClockSettings {
    float particlesClock = 0.0f;
    float cloudEngineMode = 0.0f;
    float tempoBpm = 120.0f;
    float bufferSync = 0.0f;
    float bufferLengthSeconds = 6.0f;
    float bufferSyncBeats = 4.0f;
    float cloudTapeMode = 0.0f;
    float cloudPosition = 0.0f;
    std::array<float, 3> headSync{};
};

inline constexpr int kClockSettingsWords = 11;

// The settings as words in their fixed order, and back.
std::array<float, kClockSettingsWords> ClockSettingsWords(const ClockSettings& s);
ClockSettings ClockSettingsFromWords(const std::array<float, kClockSettingsWords>& words);

// The clock of the cloud's tape for one block.
struct ClockContext {
    bool synced = false;
    std::int32_t mode = 0;
    double bpm = 120.0;
    double bufferSeconds = 6.0;
    double sampleRate = 48000.0;
    float cloudPosition = 0.0f;
};

// The design worker's input: the six context values followed by the eleven settings.
struct DesignSnapshot {
    static constexpr int kValueCount = 17;
    std::array<double, kValueCount> values{};
};

// Clock settings shared between the UI thread (writer) and the audio thread (reader): eleven atomic
// words under a sequence counter that is odd while the writer writes.
class SharedClockSettings {
public:
    void Store(const ClockSettings& settings); // UI thread
    // Audio thread: at most three attempts; false when every one saw a write in progress.
    bool TryLoad(ClockSettings& out) const;
    std::int32_t Sequence() const { return sequence_.load(std::memory_order_acquire); }

private:
    static constexpr int kWords = kClockSettingsWords;
    std::array<std::atomic<float>, kWords> words_{};
    std::atomic<std::int32_t> sequence_{0};
};

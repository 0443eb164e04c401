#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// The sung voices' state for the editor: one record of 336 32-bit words published by the audio thread
// under a sequence counter (odd while writing). Readers on the UI thread never block the writer.
class EngineTelemetry {
public:
    static constexpr int kWords = 336;
    static constexpr int kArrayWords = 64;
    static constexpr int kWaveWords = 96;
    static constexpr int kReadAttempts = 8;

    // What the voice engine reports, laid out as its telemetry snapshot: two count words, five values
    // and four arrays (64, 64, 96 and 96 floats).
    struct VoiceSnapshot {
        std::uint32_t count0 = 0;
        std::uint32_t count1 = 0;
        float values[5] = {};
        const float* first = nullptr;
        const float* second = nullptr;
        const float* waveA = nullptr;
        const float* waveB = nullptr;
    };
    struct SlotState {
        bool sustaining = false;
        int phraseSlot = -1; // built-in row 0..15, user phrase 1000 + i, -1 none
        int vowel = 0;
        std::uint32_t noteOnCount = 0;
    };

    // Audio thread: a record of a running voice.
    void Publish(int voicesRendered, const VoiceSnapshot& snapshot, const SlotState& slot);
    // Audio thread: no voice runs; only the active and rendered words change.
    void PublishInactive(int voicesRendered);
    // Any thread: up to 8 attempts at a consistent copy of the 336 words; false when none succeeded or
    // nothing was ever published (out may then hold a torn copy).
    bool Read(float* out) const;

private:
    std::array<std::atomic<float>, kWords> words_{};
    std::atomic<std::int32_t> sequence_{0};
};

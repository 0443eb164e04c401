#pragma once

#include "platform/mapped_memory.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Values the setters store for the delay; the delay takes them over once a sub-block.
struct DelaySettings {
    float mix = 0.0f;
    float feedback = 0.625f;
    float timeKnob = 0.5f;
    float tone = 0.0f;
    bool sync = false;
    bool pingPong = false;
    int timeChangeMode = 1; // 0 glide, 1 crossfade (the default)
    // Bumped by the time-change setter (UI thread); the delay clears its time ramps when it sees a new count.
    std::atomic<std::uint32_t> timeRampResets{0};
};

// Tempo-syncable stereo delay with saturated feedback, a one-pole tone filter in the feedback path,
// ping-pong, and two ways of moving to a new time: a glide of the tap (the repeats bend in pitch)
// or a 10 ms crossfade between the old and the new tap.
class Delay {
public:
    static constexpr double kMaxSeconds = 8.3;
    static constexpr int kDivisionCount = 16;
    static constexpr float kMinMix = 1e-4f;

    void Prepare(double sampleRate); // control thread; allocates the lines
    // Audio thread, once a sub-block before Process.
    void TakeOver(const DelaySettings& settings, float tempoBpm);
    // Also while the mix heard last still fades out.
    bool Active() const { return mix_ > kMinMix || mixHeard_ > kMinMix; }
    void SetTime(double milliseconds);
    void UpdateTone();
    // Audio thread, in place.
    void Process(float* left, float* right, int frames);

    // Delay time of the settings in ms: a note division of the tempo when synced, else 5..2730 ms.
    static double TimeMs(const DelaySettings& settings, float tempoBpm);
    static double DivisionBeats(int index);
    static const char* DivisionLabel(int index);

    int LineLength() const { return int(lineL_.size()); }
    // Tests: saturate the feedback sample by sample, as the deferred chunks must match.
    static void ForceSampleBySample(bool on);
    double CurrentDelaySamples() const { return current_; }
    bool Crossfading() const { return crossfading_; }

private:
    static constexpr int kChunk = 64;
    // Cells past the write position a tap's cubic read can reach, plus a margin.
    static constexpr int kTapReach = 4;
    // The mix moves by mixStep a sample from mixStart (the value before the chunk's first sample).
    template <bool kDeferred>
    void ProcessChunk(float* left, float* right, int frames, float mixStart, float mixStep);
    inline void ReadLines(double delaySamples, float& left, float& right) const; // defined in delay.cpp, its only caller
    void StartCrossfade(double from, double to);
    void ClearTimeRamps();
    int FadeLength() const; // samples of a crossfade

    double sampleRate_ = 48000.0;
    std::vector<float, MappedAllocator<float>> lineL_; // megabytes each: returned to the system when freed
    std::vector<float, MappedAllocator<float>> lineR_;
    int writePos_ = 0;
    // Tap positions are kept in double: a float cannot resolve a fraction of a sample, nor the last
    // steps of a glide, in an eight-second line.
    double current_ = 0.0;
    double target_ = 0.0;
    double timeMs_ = 500.0;
    float feedback_ = 0.0f;
    float mix_ = 0.0f;
    // The mix at the end of the last Process: the next one ramps from it to mix_, so automation and
    // modulation of the mix make no steps. The first take-over after a prepare sets both.
    float mixHeard_ = 0.0f;
    bool mixUnheard_ = true;
    float tone_ = 0.0f;
    bool pingPong_ = false;
    int toneMode_ = 0; // -1 low-pass, 0 off, +1 high-pass
    float toneCoefficient_ = 0.0f;
    float toneStateL_ = 0.0f;
    float toneStateR_ = 0.0f;
    int timeChangeMode_ = 0;
    bool initialised_ = false;
    bool crossfading_ = false;
    double crossfadeFrom_ = 0.0;
    double crossfadeTo_ = 0.0;
    int crossfadeCounter_ = 0;
    std::uint32_t timeRampResetsSeen_ = 0;
};

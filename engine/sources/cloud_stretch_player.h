#pragma once

#include "engine/sources/cloud_params.h"
#include "engine/sources/cloud_tape.h"

#include <array>
#include <cstdint>

// Finds where a new stretch window lines up best with the one playing, comparing signs only: one bit a
// sample, 32 samples a word, scored by population count.
class Correlator {
public:
    static constexpr int kSourceWords = 130;
    static constexpr int kDestinationWords = 260;

    void Init();
    void StartSearch(int count, int offset, int stride);
    // Audio thread: scores one candidate.
    void EvaluateNextCandidate();

    std::array<std::uint32_t, kSourceWords> source{};
    // One zero word past the end lets the scoring loop read a word pair without a bounds check.
    std::array<std::uint32_t, kDestinationWords + 1> destination{};
    std::int32_t offset = 0; // tape index of the destination's first candidate centre
    std::int32_t stride = 0; // 16.16 samples per bit
    std::int32_t count = 0;  // source bits = candidates
    std::int32_t candidate = 0;
    std::int32_t bestScore = 0;
    std::int32_t bestCandidate = 0;
    bool done = true;
};

// Writes the signs of count samples from start (sampled every stride, 16.16) as bits, most significant
// first, into at most capacity words. Returns the number of bits stored (a multiple of 32).
template <class Channel>
int ExtractSignBits(const TapeViews<Channel>& views, int stride, int start, int count, std::uint32_t* words,
                    int capacity);

struct StretchWindow {
    std::int32_t start = 0;     // tape index
    std::int32_t phase = 0;     // 16.16 offset from start
    std::int32_t increment = 0; // 16.16 per frame
    float envelopeStep = 0.0f;
    bool done = true;
    bool half = false;
    bool successorScheduled = false;
};

// One head of the cloud in STRETCH mode: two triangular windows overlapping by half, each new one
// started at the splice the correlator found while the other played.
class StretchPlayer {
public:
    static constexpr int kStartWindow = 2048;

    void Reset() { *this = StretchPlayer{}; }

    // Audio thread. The cloud's share of a chunk: starts the search for the next splice when a window was
    // just scheduled, spends this chunk's search budget, then plays.
    template <class Channel>
    void Advance(const TapeViews<Channel>& views, const CloudParams& params, float* left, float* right,
                 int frames);

    template <class Channel>
    void Play(const TapeViews<Channel>& views, const CloudParams& params, float* left, float* right,
              int frames);

    int WindowSize() const { return windowSize_; }
    int Span() const { return span_; }
    int NextSource() const { return nextSource_; }
    float SmoothedPitch() const { return smoothedPitch_; }
    const Correlator& Search() const { return correlator_; }

private:
    template <class Channel>
    void ScheduleAlignedWindow(const TapeViews<Channel>& views, StretchWindow& window);
    template <class Channel>
    float WindowFrame(const TapeViews<Channel>& views, StretchWindow& window, float& right);

    Correlator correlator_;
    StretchWindow windowA_;
    StretchWindow windowB_;
    std::int32_t windowSize_ = kStartWindow;
    float targetPitch_ = 0.0f;
    float smoothedPitch_ = 0.0f;
    float positionUsed_ = 0.0f;
    float sizeParam_ = 0.0f;
    float nextRatio_ = 1.0f;
    bool searchStarted_ = true;
    std::int32_t windowCenter_ = 0;
    std::int32_t nextSource_ = 0;
    float ramp_ = 0.0f;
    float rampStep_ = 0.5f;
    std::int32_t span_ = 0;
};

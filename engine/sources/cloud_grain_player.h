#pragma once

#include "engine/sources/cloud_params.h"
#include "engine/sources/cloud_tape.h"
#include "engine/sources/shared_noise.h"

#include <array>
#include <cstdint>

struct Grain {
    std::int32_t start = 0;         // first tape index
    std::int32_t size = 0;          // frames, even
    std::uint64_t phase = 0;        // 16.16 read offset from start
    std::int32_t increment = 65536; // 16.16 read step per frame
    std::int32_t preDelay = 0;      // frames of the current call before the grain starts
    std::int32_t tapeLength = 0;    // tape length when scheduled
    float smoothness = 0.0f;
    float slope = 1.0f;
    float envelopePhase = 2.0f; // 0..2
    float envelopeStep = 0.0f;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    bool active = false;
    std::int32_t quality = 2; // 2 Hermite, 1 linear
};

// One head of the cloud in GRAINS mode: a pool of windowed grains read from the tape.
class GrainPlayer {
public:
    static constexpr int kGrainRecords = 64;
    static constexpr int kMaxChunk = 32;
    static constexpr int kMaxBatch = 16; // grains whose windows run in one vector

    // For tests: grain windows in lanes of 4 or 8 (as far as the processor runs them) in place of the
    // widest it runs; 0 restores the widest.
    static void ForceLanes(int lanes);

    // Control or audio thread (mode switches): clears every grain and the smoothing state.
    void Init(int channels, int maxGrains);

    // Audio thread: renders frames (<= 32) into the scratch, overwriting it. The cloud has already
    // written this chunk's input to the tape.
    template <class Channel>
    void Play(const TapeViews<Channel>& views, const CloudParams& params, float* left, float* right,
              int frames, NoiseStream& noise);

    void SetSeedingSuppressed(bool on) { seedingSuppressed_ = on; }
    int MaxGrains() const { return maxGrains_; }
    const Grain& GrainAt(int i) const { return grains_[std::size_t(i)]; }
    float SizeHint() const { return sizeHint_; }
    int ActiveCount() const;

private:
    void ScheduleGrain(Grain& grain, const CloudParams& params, int preDelay, int tapeLength, int head,
                       int quality, NoiseStream& noise);

    std::int32_t maxGrains_ = 32;
    std::int32_t softLimit_ = 24;
    std::int32_t channels_ = 2;
    float activeEstimate_ = 0.0f;
    float gain_ = 1.0f;
    float sizeHint_ = 1024.0f;
    float seedCounter_ = 0.0f;
    bool seedingSuppressed_ = false;
    std::array<Grain, kGrainRecords> grains_{};
    std::array<std::int32_t, kGrainRecords> freeList_{};
};

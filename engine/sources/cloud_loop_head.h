#pragma once

#include "engine/sources/cloud_params.h"
#include "engine/sources/cloud_tape.h"

#include <cstdint>

// One head of the cloud in LOOP mode: a delay tap behind the write head while the cloud records, and a
// loop with crossfaded cycle seams while it is frozen.
class LoopHead {
public:
    static constexpr int kCrossfadeFrames = 480;

    // Audio or control thread: every field back to rest.
    void Reset(bool crossfadeJumps);
    // Stops a running crossfade and takes the new jump behaviour.
    void SetCrossfadeJumps(bool on);

    // Audio thread: renders frames into the scratch (overwritten). Uses position, size, pitch and freeze.
    template <class Channel>
    void Play(const TapeViews<Channel>& views, const CloudParams& params, float* left, float* right,
              int frames);

    float Delay() const { return delay_; }
    float LoopDuration() const { return loopDuration_; }
    float LoopPoint() const { return loopPoint_; }
    float FadeLength() const { return fadeLength_; }
    bool Crossfading() const { return crossfading_; }

private:
    template <class Channel>
    void PlayTap(const TapeViews<Channel>& views, const CloudParams& params, float* left, float* right,
                 int frames, float max);
    template <class Channel>
    // tapDelay >= 0: the loop is entered from the tap, which played at that delay.
    void PlayLoop(const TapeViews<Channel>& views, const CloudParams& params, float* left, float* right,
                  int frames, float max, float tapDelay);

    float phase_ = 0.0f;
    float delay_ = 0.0f;
    float loopPoint_ = 0.0f;
    float loopDuration_ = 0.0f;
    float tailStart_ = 0.0f;
    float fadeLength_ = 1.0f;
    float tailLength_ = 0.0f;
    bool jumpRequest_ = true;
    bool crossfadeJumps_ = true;
    bool crossfading_ = false;
    float fadeFrom_ = 0.0f;
    float fadeTo_ = 0.0f;
    std::int32_t fadeCounter_ = 0;
    // Freeze edges: entering, the loop's first seam fades from where the tap was playing; leaving, the tap
    // starts where the loop was and crossfades (or glides) back to its delay.
    bool looping_ = false;
    bool resumingFromLoop_ = false;
    float loopRate_ = 1.0f;
};

/*
 * Renders one stereo chunk at a time from a recorded tape, either as a delayed tap of the running
 * tape or, once frozen, as a repeating loop. Play first clamps the stored positions to the current
 * tape, then hands the chunk to PlayTap or PlayLoop and converts the state when the freeze flag
 * changes. Positions are kept as distances in samples behind a base near the write head, so a
 * smaller distance means newer sound. Both paths turn these into fixed-point tape positions for
 * ReadAt, and both share phase_, which has to be 0 when a loop is entered.
 */
#include "engine/sources/cloud_loop_head.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHalfPi = 1.57079632679f;
constexpr float kGlide = 0.00005f;       // of the distance per frame
constexpr float kJumpTolerance = 0.001f; // of the longest delay
constexpr float kTapeMargin = 64.0f;     // samples kept clear of the write head
constexpr float kSeamFrames = 64.0f;
constexpr float kResumeTolerance = 0.5f; // samples
constexpr std::int64_t kOne = 4096;      // 20.12 fixed point

// Reads the tape at a 20.12 fixed-point position, both channels (mono: the same value twice).
template <class Channel>
inline void ReadAt(const TapeViews<Channel>& views, std::int64_t p, float& l, float& r) {
    // The upper bits of p are the frame index and the low 12 the fraction: p = 10240 gives index 2
    // and f = 2048 / 4096 = 0.5.
    const Channel& a = *views.first;
    const int i = cloud_tape::Wrap(int(p >> 12), a.size);
    const float f = float(p & 0xFFF) * (1.0f / 4096.0f);
    l = cloud_tape::Hermite(a, i, f);
    r = views.channels == 2 ? cloud_tape::Hermite(*views.second, i, f) : l;
}

inline std::int64_t Fixed(float samples) {
    return std::int64_t(double(samples) * double(kOne));
}

} // namespace

// The field defaults set jumpRequest_, so the next tap frame starts straight at its target, with
// no fade or glide from delay 0.
void LoopHead::Reset(bool crossfadeJumps) {
    *this = LoopHead{};
    crossfadeJumps_ = crossfadeJumps;
}

// delay_ holds the old side of a fade until the fade ends, so a stopped crossfade falls back to
// the delay it was leaving.
void LoopHead::SetCrossfadeJumps(bool on) {
    crossfadeJumps_ = on;
    crossfading_ = false;
    fadeCounter_ = 0;
}

template <class Channel>
void LoopHead::Play(const TapeViews<Channel>& views, const CloudParams& params, float* left, float* right,
                    int frames) {
    const float max = std::max(0.0f, float(views.first->size) - kTapeMargin);
    // A shorter tape must never leave the state pointing outside it.
    delay_ = std::clamp(delay_, 0.0f, max);
    fadeFrom_ = std::clamp(fadeFrom_, 0.0f, max);
    fadeTo_ = std::clamp(fadeTo_, 0.0f, max);
    tailStart_ = std::clamp(tailStart_, 0.0f, max);
    loopDuration_ = std::clamp(loopDuration_, 0.0f, max);
    // Comes after the clamp of loopDuration_, which keeps the upper bound here from going below 0.
    loopPoint_ = std::clamp(loopPoint_, 0.0f, max - loopDuration_);
    tailLength_ = std::min(tailLength_, loopDuration_);
    if (params.freeze) {
        if (!looping_) {
            // The seam of the first cycle fades from the tap's own continuation.
            const bool towardsNew = crossfading_ && fadeCounter_ * 2 >= kCrossfadeFrames;
            // A tap caught in mid-fade has two delays; the louder one is continued, which is
            // fadeTo_ from frame 240 of 480 on.
            const float tap = crossfading_ ? (towardsNew ? fadeTo_ : fadeFrom_) : delay_;
            crossfading_ = false;
            phase_ = 0.0f;
            looping_ = true;
            PlayLoop(views, params, left, right, frames, max, tap);
        } else {
            PlayLoop(views, params, left, right, frames, max, -1.0f);
        }
    } else {
        if (looping_) {
            // The distance at which the loop would have read its next frame, as a delay of the running tape.
            looping_ = false;
            // The loop's next read would be at phase_ + loopRate_. The added 1 is there because
            // the tap's base at its first frame lies one frame past the base the loop used, the
            // tape having moved on by this chunk.
            delay_ = std::clamp(loopPoint_ + loopDuration_ - phase_ - loopRate_ + 1.0f, 0.0f, max);
            jumpRequest_ = false;
            resumingFromLoop_ = true;
        }
        PlayTap(views, params, left, right, frames, max);
    }
}

template <class Channel>
void LoopHead::PlayTap(const TapeViews<Channel>& views, const CloudParams& params, float* left, float* right,
                       int frames, float max) {
    const Channel& a = *views.first;
    const float target = max * params.position;
    const float tolerance = kJumpTolerance * max;
    for (int k = 0; k < frames; ++k) {
        // The chunk is already on the tape, so frame k steps back by the r frames that follow it
        // and the delay counts from its own moment.
        const int r = frames - 1 - k;
        if (!crossfadeJumps_) {
            // Moving the delay bends the pitch: 10000 samples from the target it changes by 0.5
            // per frame, so the tape is read at half or one and a half times its speed.
            delay_ += (target - delay_) * kGlide;
            if (jumpRequest_) {
                jumpRequest_ = false;
                delay_ = target;
            }
        } else if (jumpRequest_) {
            delay_ = target;
            crossfading_ = false;
            jumpRequest_ = false;
        } else if (!crossfading_) {
            // Back from a loop, even a small distance is crossfaded: a jump of up to the tolerance clicks.
            const float jump = resumingFromLoop_ ? kResumeTolerance : tolerance;
            resumingFromLoop_ = false;
            if (std::fabs(target - delay_) <= jump) {
                delay_ = target;
            } else {
                // Both ends of the fade are fixed here. A target that moves during the fade is not
                // followed until the fade is over.
                fadeFrom_ = delay_;
                fadeTo_ = target;
                crossfading_ = true;
                fadeCounter_ = 0;
            }
        }

        const std::int64_t base = std::int64_t(a.size + a.writeHead - r - 4) * kOne;
        float l = 0.0f;
        float rr = 0.0f;
        if (crossfading_) {
            fadeCounter_ += 1;
            // The counter is raised first, so w runs from 1/480 to exactly 1. The gains keep equal
            // power: at w = 0.5 both are about 0.707 and their squares add up to 1.
            const float w = std::min(1.0f, float(fadeCounter_) / float(kCrossfadeFrames));
            const float oldGain = std::cos(w * kHalfPi);
            const float newGain = std::sin(w * kHalfPi);
            float l0, r0, l1, r1;
            ReadAt(views, base - Fixed(fadeFrom_), l0, r0);
            ReadAt(views, base - Fixed(fadeTo_), l1, r1);
            l = l0 * oldGain + l1 * newGain;
            rr = r0 * oldGain + r1 * newGain;
            if (w >= 1.0f) {
                delay_ = fadeTo_;
                crossfading_ = false;
                // If the target has moved on meanwhile, the next fade starts from the delay just
                // reached, so there is no step between the two.
                if (std::fabs(target - fadeTo_) > tolerance) {
                    fadeFrom_ = fadeTo_;
                    fadeTo_ = target;
                    crossfading_ = true;
                    fadeCounter_ = 0;
                }
            }
        } else {
            ReadAt(views, base - Fixed(delay_), l, rr);
        }
        left[k] = l;
        right[k] = rr;
    }
    phase_ = 0.0f;
}

template <class Channel>
void LoopHead::PlayLoop(const TapeViews<Channel>& views, const CloudParams& params, float* left, float* right,
                        int frames, float max, float tapDelay) {
    const Channel& a = *views.first;
    float nextPoint = max * params.position * 15.0f / 16.0f + kTapeMargin;
    const float size = params.size;
    // The cube gives fine control over short loops: size 0.5 yields 0.01 + 0.99 * 0.125, about 13%
    // of max. Point and duration together are held within max below.
    const float nextDuration = (0.01f + 0.99f * size * size * size) * max;
    if (nextPoint + nextDuration >= max) {
        nextPoint = max - nextDuration;
    }
    const float rate = cloud_tape::PitchRatio(params.pitch);
    loopRate_ = rate;
    // Unlike the tap's base this one stays put for the whole chunk; only phase_ moves the read
    // position.
    const std::int64_t base = std::int64_t(a.writeHead + a.size - 4) * kOne;
    for (int k = 0; k < frames; ++k) {
        // New position and size settings are taken over only here, at a cycle start, so turning a
        // control never cuts into a running cycle. A phase of 0 marks the entry from the tap.
        if (phase_ >= loopDuration_ || phase_ == 0.0f) {
            if (phase_ >= loopDuration_) {
                tailLength_ = loopDuration_;
            }
            tailLength_ = std::min(tailLength_, loopDuration_);
            // Needs the old loop point and duration, so it precedes their update. After a full
            // cycle it equals the old loopPoint_, where the last cycle stopped, and the tail plays
            // on from there.
            tailStart_ = tapDelay >= 0.0f ? tapDelay : loopDuration_ - tailLength_ + loopPoint_;
            tapDelay = -1.0f;
            loopDuration_ = nextDuration;
            loopPoint_ = nextPoint;
            // Measured in phase, not frames: at rate 0.5 it is 32, still 64 frames long, while at
            // rate 2 it stays 64 and passes in 32 frames.
            fadeLength_ = std::min(kSeamFrames, rate * kSeamFrames);
            phase_ = 0.0f;
        }
        // Advancing before the read leaves phase_ above 0, so the cycle start above is not taken
        // again on the next frame.
        phase_ += rate;
        const float fadeIn = fadeLength_ != 0.0f ? std::clamp(phase_ / fadeLength_, 0.0f, 1.0f) : 1.0f;
        float l, r;
        ReadAt(views, base - Fixed(loopPoint_ + loopDuration_ - phase_), l, r);
        l *= fadeIn;
        r *= fadeIn;
        if (fadeIn < 1.0f) {
            float tl, tr;
            ReadAt(views, base - Fixed(tailStart_ - phase_), tl, tr);
            l += tl * (1.0f - fadeIn);
            r += tr * (1.0f - fadeIn);
        }
        left[k] = l;
        right[k] = r;
    }
}

// The template bodies live in this source file, so a further channel type needs its own line here
// to link.
template void LoopHead::Play(const TapeViews<TapeChannel16>&, const CloudParams&, float*, float*, int);
template void LoopHead::Play(const TapeViews<TapeChannel8>&, const CloudParams&, float*, float*, int);

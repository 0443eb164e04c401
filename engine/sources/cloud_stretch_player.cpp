/*
 * Plays a tape through two overlapping windows whose starting points are chosen by matching sign
 * bits. Advance turns the audio from the newest window's centre onward, and a range around the
 * next source position, into bits, scores some candidates per call, then hands over to Play. When
 * a window reaches its midpoint, Play restarts the other at the best candidate so far.
 * ScheduleAlignedWindow then plans the window after that and clears searchStarted_, which makes
 * the next Advance begin a new search.
 */
#include "engine/sources/cloud_stretch_player.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

constexpr int kMaxPitchStep = 12; // semitones a window
constexpr int kWindowTolerance = 64;
constexpr int kMaxWindow = 4096;

} // namespace

void Correlator::Init() {
    source.fill(0);
    destination.fill(0);
    offset = stride = count = candidate = bestScore = bestCandidate = 0;
    // An idle correlator counts as done, so EvaluateNextCandidate returns at once until
    // StartSearch runs.
    done = true;
}

void Correlator::StartSearch(int bits, int firstCentre, int bitStride) {
    count = bits;
    offset = firstCentre;
    stride = bitStride;
    candidate = 0;
    bestScore = 0;
    bestCandidate = 0;
    done = false;
}

namespace {

// Equal bits of `words` source words against the destination stream from bit `offset`. Cloned for CPUs with
// a population-count instruction, which the search spends most of its time on.
#if defined(__x86_64__) && defined(__linux__) && !defined(QV_NO_SIMD_CLONES)
#define QV_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define QV_POPCOUNT_CLONES
#endif

QV_POPCOUNT_CLONES int MatchingBits(const std::uint32_t* source, const std::uint32_t* destination, int words,
                                    int offset) {
    const std::uint32_t* d = destination + offset / 32;
    // Drops the pair's bits before the offset: at offset 37, d starts at word 1 and the shift of
    // 27 leaves bits 5 to 36 of the pair. On a word boundary the shift is 32, valid for the 64-bit
    // pair, and selects d[w] alone.
    const int shift = 32 - offset % 32;
    int score = 0;
    for (int w = 0; w < words; ++w) {
        const std::uint64_t pair = (std::uint64_t(d[w]) << 32) | d[w + 1];
        score += std::popcount(~(std::uint32_t(pair >> shift) ^ source[w]));
    }
    return score;
}

} // namespace

void Correlator::EvaluateNextCandidate() {
    if (done) {
        return;
    }
    const int n = std::min(count, kSourceWords * 32);
    const int c = candidate;
    // The destination holds about twice the source bits, so the candidate's words stay inside it.
    const int words = std::min(n / 32, kDestinationWords - c / 32);
    const int score = words > 0 ? MatchingBits(source.data(), destination.data(), words, c) : 0;
    // The strict comparison keeps the earliest of equal scores.
    if (score > bestScore) {
        bestScore = score;
        bestCandidate = c;
    }
    candidate = c + 1;
    done = candidate >= count;
}

template <class Channel>
int ExtractSignBits(const TapeViews<Channel>& views, int stride, int start, int count, std::uint32_t* words,
                    int capacity) {
    const Channel& a = *views.first;
    const int size = a.size;
    // A non-negative start keeps Wrap off its negative branch, which can return size itself.
    while (start < 0) {
        start += size;
    }
    int bits = 0;
    int stored = 0;
    std::uint32_t word = 0;
    if (stride <= 0) {
        return 0;
    }
    for (std::int64_t f = 0; (f >> 16) < count && stored < capacity; f += stride) {
        const int i = cloud_tape::Wrap(start + int(f >> 16), size);
        const float frac = float(f & 0xFFFF) * (1.0f / 65536.0f);
        float v = cloud_tape::Linear(a, i, frac);
        if (views.channels == 2) {
            v += cloud_tape::Linear(*views.second, i, frac);
        }
        word = (word << 1) | (v > 0.0f ? 1u : 0u);
        if (++bits % 32 == 0) {
            words[stored++] = word;
            word = 0;
        }
    }
    // Left-justifies a partial last word to keep the bit order. Its zero padding counts in the
    // result: 1639 samples fill 52 words and return 1664.
    if (bits % 32 != 0 && stored < capacity) {
        words[stored++] = word << (32 - bits % 32);
    }
    return stored * 32;
}

template <class Channel>
void StretchPlayer::Advance(const TapeViews<Channel>& views, const CloudParams& params, float* left,
                            float* right, int frames) {
    if (!searchStarted_) {
        // Widening the stride with the window bounds the bit count: at ratio 1, a 2048 window
        // sampled every 1.25 and a 4096 window sampled every 2.5 both give 1639 samples.
        const float widthScale = std::clamp(float(windowSize_) / float(kStartWindow), 1.0f, 2.0f);
        const int stride = int(std::max(1.25f, nextRatio_) * widthScale * 65536.0f);
        const int count = ExtractSignBits(views, stride, windowCenter_, windowSize_,
                                          correlator_.source.data(), Correlator::kSourceWords);
        ExtractSignBits(views, stride, nextSource_ - windowSize_, 2 * windowSize_,
                        correlator_.destination.data(), Correlator::kDestinationWords);
        // A candidate's bits begin where its window would start, so half a window is added to get
        // its centre.
        correlator_.StartSearch(count, windowSize_ / 2 + nextSource_ - windowSize_, stride);
        searchStarted_ = true;
    }
    // The search is spread over the chunks while the current window plays.
    const int budget = correlator_.count / 4 + 16;
    // For 1664 bits the budget is 432, so the search ends in the fourth call. A window scheduled
    // sooner takes the best candidate so far.
    for (int i = 0; i < budget; ++i) {
        correlator_.EvaluateNextCandidate();
    }
    Play(views, params, left, right, frames);
}

// The order matters: the window must take the size and ratio its search used, before both are
// updated for the following one.
template <class Channel>
void StretchPlayer::ScheduleAlignedWindow(const TapeViews<Channel>& views, StretchWindow& window) {
    const Channel& a = *views.first;
    searchStarted_ = false;
    // The two shifts turn 16.16 into whole samples: stride 81920 at candidate 100 gives 5120 * 100
    // >> 12 = 125. Before the first search all terms are zero, so the centre is tape index 0.
    const int centre =
        correlator_.offset + int((std::int64_t(correlator_.stride >> 4) * correlator_.bestCandidate) >> 12);
    window.start = cloud_tape::Wrap(centre - windowSize_ / 2, a.size);
    window.increment = int(nextRatio_ * 65536.0f);
    window.phase = 0;
    window.done = window.half = window.successorScheduled = false;
    window.envelopeStep = 2.0f / float(windowSize_);

    // A jump from 0 to 30 semitones takes three windows: 12, 24, 30.
    smoothedPitch_ += std::clamp(targetPitch_ - smoothedPitch_, -float(kMaxPitchStep), float(kMaxPitchStep));
    nextRatio_ = cloud_tape::PitchRatio(smoothedPitch_);
    const float r = cloud_tape::PitchRatio(-smoothedPitch_);

    // Size 1 gives 4096 samples, size 0 gives 128.
    const int target = int(float(kMaxWindow) * std::exp2(5.0f * (sizeParam_ - 1.0f)));
    if (std::abs(windowSize_ - target) > kWindowTolerance) {
        // Covers 1/32 of the distance, then rounds down to a multiple of four: 2048 heading for
        // 4096 becomes 2112.
        windowSize_ += (target - windowSize_) >> 5;
        windowSize_ -= windowSize_ % 4;
    }
    span_ = std::max(0, a.size - 2 * windowSize_ - int(2.0f * float(windowSize_) * r));
    windowCenter_ = centre;
    // At position 0 this is one window behind the write head, so the search range, reaching one
    // window further, ends at the head's present place. A negative result is wrapped by the
    // readers.
    nextSource_ = a.writeHead - int(float(span_) * positionUsed_) - windowSize_;
}

// The envelope follows the tape offset, not output frames: a 2048 window at ratio 2 ends after
// 1024 frames.
template <class Channel>
float StretchPlayer::WindowFrame(const TapeViews<Channel>& views, StretchWindow& window, float& right) {
    const int offset = window.phase >> 16;
    const float e = float(offset) * window.envelopeStep;
    window.done = e >= 2.0f;
    window.half = e >= 1.0f;
    // The clamp covers the last frame, where the phase can overshoot and make 2 - e negative.
    const float weight = std::max(0.0f, e < 1.0f ? e : 2.0f - e);
    const Channel& a = *views.first;
    const int i = cloud_tape::Wrap(window.start + offset, a.size);
    const float f = float(window.phase & 0xFFFF) * (1.0f / 65536.0f);
    const float l = cloud_tape::Hermite(a, i, f) * weight;
    right += views.channels == 2 ? cloud_tape::Hermite(*views.second, i, f) * weight : l;
    window.phase += window.increment;
    return l;
}

template <class Channel>
void StretchPlayer::Play(const TapeViews<Channel>& views, const CloudParams& params, float* left,
                         float* right, int frames) {
    // After a reset the ramp is 0.5, then 1: position 0.2 is used as 0.6 in the first call and as
    // 0.2 from the second.
    ramp_ = std::min(1.0f, ramp_ + rampStep_);
    positionUsed_ = (1.0f - ramp_) * (1.0f - params.position) + params.position;
    targetPitch_ = params.pitch;
    sizeParam_ = params.size;
    if (windowA_.done && windowB_.done) {
        // Keeps a finished windowB_ whose half flag is still set from restarting windowA_ in the
        // loop below.
        windowB_.successorScheduled = true;
        ScheduleAlignedWindow(views, windowA_);
    }
    for (int k = 0; k < frames; ++k) {
        float l = 0.0f;
        float r = 0.0f;
        for (StretchWindow* w : {&windowA_, &windowB_}) {
            if (!w->done) {
                l += WindowFrame(views, *w, r);
            }
        }
        // A separate pass, so the new window's first frame lands in the same output sample as the
        // midpoint. With equal lengths and ratios the two weights then sum to about 1.
        for (StretchWindow* w : {&windowA_, &windowB_}) {
            if (w->half && !w->successorScheduled) {
                w->successorScheduled = true;
                StretchWindow& other = w == &windowA_ ? windowB_ : windowA_;
                ScheduleAlignedWindow(views, other);
                if (!other.done) {
                    l += WindowFrame(views, other, r);
                }
            }
        }
        left[k] = l;
        right[k] = r;
    }
}

// The template bodies live in this source file, so another channel type needs its own
// instantiations here to link.
template int ExtractSignBits(const TapeViews<TapeChannel16>&, int, int, int, std::uint32_t*, int);
template int ExtractSignBits(const TapeViews<TapeChannel8>&, int, int, int, std::uint32_t*, int);
template void StretchPlayer::Advance(const TapeViews<TapeChannel16>&, const CloudParams&, float*, float*,
                                     int);
template void StretchPlayer::Advance(const TapeViews<TapeChannel8>&, const CloudParams&, float*, float*, int);

#pragma once

#include <algorithm>
#include <array>
#include <cmath>

// Follows the played note with a median of the last four notes, jumping on large steps and strums;
// also keeps the settled note of eight sub-blocks ago for the voice that a strum leaves behind. When
// the previous strum is more recent than that (the notes of a chord arrive in consecutive
// sub-blocks), eight sub-blocks ago predates the left voice's own note, so it keeps that note.
class NoteSmoother {
public:
    void Init() {
        smoothed_ = stable_ = 69.0f;
        history_.fill(69.0f);
        fast_ = kFastStart;
        slow_ = kSlowStart;
        ring_.fill(0.0f);
        writeIndex_ = 0;
        delayed_ = 0.0f;
        sinceStrum_ = kReadBack;
    }

    void Process(float note, bool strum) {
        const float stableBefore = stable_;
        const bool recentStrum = sinceStrum_ < kReadBack;
        sinceStrum_ = strum ? 0 : std::min(sinceStrum_ + 1, kReadBack);
        if (std::fabs(note - smoothed_) > kJumpSemitones || strum) {
            smoothed_ = stable_ = note;
            fast_ = kFastStart;
            slow_ = kSlowStart;
            history_.fill(note);
        } else {
            history_ = {history_[1], history_[2], history_[3], note};
            std::array<float, 4> sorted = history_;
            std::sort(sorted.begin(), sorted.end());
            const float median = 0.5f * (sorted[1] + sorted[2]);
            smoothed_ += (median - smoothed_) * fast_;
            stable_ += (smoothed_ - stable_) * slow_;
            fast_ += (0.05f - fast_) * 0.01f;
            slow_ += (0.01f - slow_) * 0.01f;
        }
        ring_[std::size_t(writeIndex_)] = stable_;
        delayed_ = strum && recentStrum ? stableBefore : ring_[std::size_t((writeIndex_ - kReadBack) & kRingMask)];
        writeIndex_ = (writeIndex_ + 1) & kRingMask;
    }

    float Smoothed() const { return smoothed_; }
    float DelayedStable() const { return delayed_; }

private:
    static constexpr float kJumpSemitones = 0.4f;
    static constexpr float kFastStart = 0.5f;
    static constexpr float kSlowStart = 0.05f;
    static constexpr int kRingMask = 15;
    static constexpr int kReadBack = 8;

    float smoothed_ = 69.0f;
    float stable_ = 69.0f;
    float fast_ = kFastStart;
    float slow_ = kSlowStart;
    float delayed_ = 0.0f;
    std::array<float, 4> history_{};
    std::array<float, 16> ring_{};
    int writeIndex_ = 0;
    int sinceStrum_ = kReadBack; // sub-blocks since the last strum, up to kReadBack
};

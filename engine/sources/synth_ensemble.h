/*
 * Thickens a stereo signal by mixing in delayed copies whose delay sways around 1024 samples.
 * Process writes left and right to their own lines, reads three taps per side, the third from the
 * opposite line, then steps the shared write position. Init must supply the memory first, which
 * the class does not own.
 */
#pragma once

#include "engine/sources/synth_chorus.h"

#include <cstdint>

// Three-tap stereo ensemble on two lines of 2,048 cells, modulated by slow and fast sines a third of a
// cycle apart. Audio thread.
class SynthEnsemble {
public:
    static constexpr int kCells = 2048;

    // cells must hold 2 * kCells entries, left line first; they are not cleared here.
    void Init(std::int16_t* cells) {
        left_ = cells;
        right_ = cells + kCells;
        position_ = 0;
        phase1_ = phase2_ = 0.0f;
    }
    void Process(float* left, float* right, int n, float amount, float depth) {
        const float* sine = resonator_tables::SineTable();
        constexpr int kTableMask = resonator_tables::kSineSize - 1;
        // A third of a 4096-step cycle either way; the mask folds -1366 to 2730.
        constexpr int kOffsets[3] = {0, 1365, -1366};
        for (int i = 0; i < n; ++i) {
            phase1_ += 1.57e-5f;
            phase1_ -= phase1_ >= 1.0f ? 1.0f : 0.0f;
            phase2_ += 1.37e-4f;
            phase2_ -= phase2_ >= 1.0f ? 1.0f : 0.0f;
            const int j1 = int(phase1_ * 4096.0f);
            const int j2 = int(phase2_ * 4096.0f);
            float mod[3];
            for (int m = 0; m < 3; ++m) {
                const float slow = sine[(j1 + kOffsets[m]) & kTableMask];
                const float fast = sine[(j2 + kOffsets[m]) & kTableMask];
                // The offset must stay within the line: a depth of 900 sweeps at most 34 to 2014.
                mod[m] = depth * slow + 0.1f * depth * fast + 1024.0f;
            }
            reverb_memory::Write(left_, position_, left[i]);
            reverb_memory::Write(right_, position_, right[i]);
            const float wetL = 0.33f * (Tap(left_, mod[0]) + Tap(left_, mod[1]) + Tap(right_, mod[2]));
            const float wetR = 0.33f * (Tap(right_, mod[0]) + Tap(right_, mod[1]) + Tap(left_, mod[2]));
            left[i] = wetL * amount + left[i] * (1.0f - 0.5f * amount);
            right[i] = wetR * amount + right[i] * (1.0f - 0.5f * amount);
            // Moving down makes position + offset the sample written offset steps ago.
            position_ = (position_ - 1) & kMask;
        }
    }

private:
    static constexpr int kMask = kCells - 1;
    float Tap(const std::int16_t* line, float offset) const {
        return synth_memory::Read(line, kMask, position_, offset);
    }

    std::int16_t* left_ = nullptr;
    std::int16_t* right_ = nullptr;
    int position_ = 0;
    float phase1_ = 0.0f;
    float phase2_ = 0.0f;
};

#pragma once

#include <vector>

#include "lib/voice_arena.h"

namespace velodrae {

// FIR decimator from the oversampled internal rate to the output rate: a Kaiser-windowed sinc low-pass
// with its cut-off at 0.46 of the output rate, unit gain at 0 Hz. Factor 1 is a single unit tap.
class Decimator {
public:
    explicit Decimator(int factor);

    // Audio thread. Takes one internal sample; returns true when an output sample is ready in *out.
    bool Push(double x, double* out) {
        const int n = int(taps_.size());
        ring_[std::size_t(position_)] = x;
        ring_[std::size_t(position_ + n)] = x;
        position_ = position_ + 1 == n ? 0 : position_ + 1;
        if (++phase_ < factor_) {
            return false;
        }
        phase_ = 0;
        // The last n inputs, oldest first, against the taps reversed.
        *out = Convolve(ring_.data() + position_, reversed_taps_.data(), n);
        return true;
    }

    int Factor() const { return factor_; }
    const ArenaVector<double>& Taps() const { return taps_; }

private:
    static constexpr int kSums = 4;
    // Four running sums side by side (one sum would wait on each add in turn), added pairwise at the
    // end; built for the widest vectors the processor has, with the same sums in each.
    static double Convolve(const double* window, const double* reversed, int n);
    int factor_;
    ArenaVector<double> taps_;
    ArenaVector<double> reversed_taps_;
    ArenaVector<double> ring_; // twice the tap count, so the window is contiguous
    int position_ = 0;
    int phase_ = 0;
};

} // namespace velodrae

/*
 * Designs the low-pass taps once, at construction, and computes the dot product that yields each
 * output sample. The constructor also sizes the zero-filled ring to twice the tap count, because
 * Push writes every input at two places one tap count apart and hands Convolve an unbroken window.
 */
#include "airway/decimator.h"

#include <algorithm>
#include <cmath>

#include "lib/voice_math.h"

namespace velodrae {
namespace {

constexpr int kTapsPerFactor = 24;
constexpr double kCutoffOfOutputRate = 0.46;
constexpr double kKaiserBeta = 8.5;

// Zeroth-order modified Bessel function by its power series.
double BesselI0(double z) {
    double sum = 1.0;
    double term = 1.0;
    for (int j = 1; j < 29; ++j) {
        const double factor = (z / 2.0) / j;
        term *= factor * factor;
        sum += term;
        if (term < 1e-12 * sum) {
            break;
        }
    }
    return sum;
}

} // namespace

Decimator::Decimator(int factor) : factor_(std::max(factor, 1)) {
    if (factor_ == 1) {
        taps_ = {1.0};
    } else {
        // The odd count puts one tap exactly on the centre: factor 4 gives 97 taps, centre 48 and
        // a cut-off of 0.46 / 4 = 0.115 cycles per input sample.
        const int n = kTapsPerFactor * factor_ + 1;
        const double centre = 0.5 * kTapsPerFactor * factor_;
        const double fc = kCutoffOfOutputRate / factor_;
        const double norm = BesselI0(kKaiserBeta);
        taps_.resize(std::size_t(n));
        double total = 0.0;
        for (int k = 0; k < n; ++k) {
            const double offset = k - centre;
            const double sinc = offset == 0.0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * offset) / (kPi * offset);
            const double x = 2.0 * k / (n - 1) - 1.0;
            const double window = BesselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - x * x))) / norm;
            taps_[std::size_t(k)] = sinc * window;
            total += taps_[std::size_t(k)];
        }
        // Windowing shifts the taps' sum away from one, so dividing by it lets a constant input
        // through unchanged.
        for (double& t : taps_) {
            t /= total;
        }
    }
    reversed_taps_.assign(taps_.rbegin(), taps_.rend());
    ring_.assign(2 * taps_.size(), 0.0);
}

VELODRAE_SIMD_CLONES double Decimator::Convolve(const double* __restrict window,
                                                const double* __restrict reversed, int n) {
    double sums[kSums] = {};
    int k = 0;
    for (; k + kSums <= n; k += kSums) {
        for (int j = 0; j < kSums; ++j) {
            sums[j] += reversed[k + j] * window[k + j];
        }
    }
    // Tap counts are 1 or 24 * factor + 1, so exactly one product remains here.
    for (; k < n; ++k) {
        sums[0] += reversed[k] * window[k];
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

} // namespace velodrae

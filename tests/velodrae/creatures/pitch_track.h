#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "tests/support/spectrum.h"

namespace velodrae::creature_test {

// Fundamental of a harmonic sound between loHz and hiHz: the candidate whose first harmonics gather the
// most spectral magnitude. Robust where a formant or the radiation makes a harmonic stronger than the
// fundamental.
inline double HarmonicPitch(const float* samples, std::size_t count, double rate, double loHz, double hiHz) {
    std::size_t n = 0;
    const std::vector<double> mags = qvtest::MagnitudeSpectrum(samples, count, &n);
    const double binHz = rate / double(n);
    auto magnitudeAt = [&](double hz) {
        const double bin = hz / binHz;
        const std::size_t i = std::size_t(bin);
        if (i + 1 >= mags.size()) {
            return 0.0;
        }
        const double u = bin - double(i);
        return (1.0 - u) * mags[i] + u * mags[i + 1];
    };
    constexpr int kHarmonics = 6;
    double best = loHz;
    double bestScore = -1.0;
    for (double f = loHz; f <= hiHz; f *= 1.0005) {
        double score = 0.0;
        for (int k = 1; k <= kHarmonics && k * f < 0.45 * rate; ++k) {
            score += magnitudeAt(k * f);
        }
        if (score > bestScore) {
            bestScore = score;
            best = f;
        }
    }
    return best;
}

} // namespace velodrae::creature_test

/*
 * Measures test audio in the frequency domain. MagnitudeSpectrum windows the samples and runs Fft
 * on them; PeakFrequency and BandEnergy work on its magnitudes and use the FFT size it reports to
 * turn bins into Hz. Magnitudes are not scaled by the FFT size, so compare energies between
 * signals of the same length.
 */
#include "tests/support/spectrum.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace qvtest {

void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    // Puts the input in bit-reversed order, with j counting in reverse from the top bit: for n =
    // 8, i = 1, 2, 3, 4 gives j = 4, 2, 6, 1. Swapping only when i < j keeps a pair from being
    // swapped back.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    // Merges transforms of len / 2 into transforms of len until one covers the array.
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2.0 * std::numbers::pi / double(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

std::vector<double> MagnitudeSpectrum(const float* samples, std::size_t count, std::size_t* fftSize) {
    // The largest power of two within count: 3000 samples use the first 2048. count must be at
    // least 1, since n starts there.
    std::size_t n = 1;
    while (n * 2 <= count) {
        n *= 2;
    }
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        a[i] = samples[i] * w;
    }
    Fft(a);
    // The input is real, so the bins above n / 2 mirror those below.
    std::vector<double> mags(n / 2 + 1);
    for (std::size_t i = 0; i < mags.size(); ++i) {
        mags[i] = std::abs(a[i]);
    }
    if (fftSize != nullptr) {
        *fftSize = n;
    }
    return mags;
}

double PeakFrequency(const float* samples, std::size_t count, double sampleRate, double loHz, double hiHz) {
    std::size_t n = 0;
    const auto mags = MagnitudeSpectrum(samples, count, &n);
    const double binHz = sampleRate / double(n);
    // Bin 0 and the last bin are left out so that best - 1 and best + 1 exist. At 48 kHz and 2048
    // points a bin is 23.44 Hz, and 400 to 500 Hz searches bins 17 to 22.
    std::size_t lo = std::size_t(std::max(1.0, std::floor(loHz / binHz)));
    std::size_t hi = std::min(mags.size() - 2, std::size_t(std::ceil(hiHz / binHz)));
    std::size_t best = lo;
    for (std::size_t i = lo; i <= hi; ++i) {
        if (mags[i] > mags[best]) {
            best = i;
        }
    }
    const double a = std::log(mags[best - 1] + 1e-30);
    const double b = std::log(mags[best] + 1e-30);
    const double c = std::log(mags[best + 1] + 1e-30);
    const double denom = a - 2.0 * b + c;
    // The top of a parabola through three log magnitudes: 1, 3, 2 gives 0.5 * -1 / -3 = 0.17 bins
    // towards the larger neighbour. Three equal values would divide by zero, so the bin centre is
    // kept.
    const double offset = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
    return (double(best) + offset) * binHz;
}

double BandEnergy(const float* samples, std::size_t count, double sampleRate, double loHz, double hiHz) {
    std::size_t n = 0;
    const auto mags = MagnitudeSpectrum(samples, count, &n);
    const double binHz = sampleRate / double(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < mags.size(); ++i) {
        const double f = double(i) * binHz;
        // Both limits are included, so a bin on a shared edge counts in both bands.
        if (f >= loHz && f <= hiHz) {
            sum += mags[i] * mags[i];
        }
    }
    return sum;
}

} // namespace qvtest

#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace qvtest {

// In-place radix-2 FFT; the size must be a power of two.
void Fft(std::vector<std::complex<double>>& a);

// Magnitudes of a Hann-windowed FFT of the first power-of-two samples (bins 0..N/2).
std::vector<double> MagnitudeSpectrum(const float* samples, std::size_t count, std::size_t* fftSize = nullptr);

// Frequency of the strongest bin between loHz and hiHz, refined by parabolic interpolation.
double PeakFrequency(const float* samples, std::size_t count, double sampleRate, double loHz, double hiHz);

// Sum of squared magnitudes in a band, for comparing energy between bands.
double BandEnergy(const float* samples, std::size_t count, double sampleRate, double loHz, double hiHz);

} // namespace qvtest

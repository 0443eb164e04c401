#pragma once

#include <cstddef>
#include <vector>

namespace qvtest {

// Frequencies (Hz, ascending) of the peaks of an LPC spectral envelope of the samples: the signal is
// low-passed and decimated to about 12 kHz, pre-emphasised, Hamming-windowed and fitted with an
// all-pole model of the given order. Peaks are reported up to maxHz.
std::vector<double> EstimateFormants(const float* samples, std::size_t count, double sampleRate,
                                     int order = 14, double maxHz = 5000.0);

} // namespace qvtest

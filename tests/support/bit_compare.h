#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

// Samples whose bits differ between two renders (a length difference counts as differing samples):
// the relative tests compare an optimised path with the plain one this way.
inline int DifferingSamples(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    int differing = int(std::max(a.size(), b.size()) - n);
    for (std::size_t i = 0; i < n; ++i) {
        differing += std::memcmp(&a[i], &b[i], sizeof(float)) != 0 ? 1 : 0;
    }
    return differing;
}

// The level of the difference between a render and its reference, in dB of the reference's RMS (the
// inexact changes, a sum in another order, are held below -100 dB this way).
inline double DifferenceDb(const std::vector<float>& render, const std::vector<float>& reference) {
    const std::size_t n = std::min(render.size(), reference.size());
    double difference = 0.0;
    double signal = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(render[i]) - double(reference[i]);
        difference += d * d;
        signal += double(reference[i]) * double(reference[i]);
    }
    if (difference == 0.0) {
        return -400.0;
    }
    return signal > 0.0 ? 10.0 * std::log10(difference / signal) : 400.0;
}

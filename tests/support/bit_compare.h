#pragma once

#include <algorithm>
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

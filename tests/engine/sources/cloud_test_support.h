#pragma once

#include "engine/sources/granular_cloud.h"

#include <memory>
#include <vector>

namespace cloudtest {

inline constexpr double kRate = 48000.0;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

std::vector<float> Sine(double hz, int frames, float amplitude = 0.5f, double rate = kRate);

// A prepared cloud on the heap (it is large).
std::unique_ptr<GranularCloud> MakeCloud(double rate = kRate, double seconds = 6.0);

// Renders in host blocks of `block` frames; the input is the same on both channels unless right is given.
Stereo Render(GranularCloud& cloud, const CloudControls& controls, const std::vector<float>& left,
              const std::vector<float>* right = nullptr, int block = 512);

float Peak(const std::vector<float>& x, std::size_t from = 0);
float Rms(const std::vector<float>& x, std::size_t from = 0);
bool AllFinite(const Stereo& s);
// Largest |x[i] - x[i-1]| over [from, to).
float MaxStep(const std::vector<float>& x, std::size_t from, std::size_t to);

} // namespace cloudtest

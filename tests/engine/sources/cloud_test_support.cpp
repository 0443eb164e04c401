/*
 * Makes test signals and prepared clouds, runs audio through a cloud in blocks and measures the
 * result. A signal goes through Render, and the Stereo it returns goes to the measuring functions.
 * The helpers keep no state, but the cloud does, so successive Render calls carry on with the same
 * tape.
 */
#include "tests/engine/sources/cloud_test_support.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace cloudtest {

std::vector<float> Sine(double hz, int frames, float amplitude, double rate) {
    std::vector<float> x(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        // Phase comes from the frame index, so rounding does not build up, and each call starts at
        // phase zero.
        x[std::size_t(i)] = amplitude * float(std::sin(2.0 * std::numbers::pi * hz * double(i) / rate));
    }
    return x;
}

std::unique_ptr<GranularCloud> MakeCloud(double rate, double seconds) {
    auto cloud = std::make_unique<GranularCloud>();
    cloud->Prepare(rate, seconds);
    return cloud;
}

Stereo Render(GranularCloud& cloud, const CloudControls& controls, const std::vector<float>& left,
              const std::vector<float>* right, int block) {
    // The frame count comes from left, so a separate right input must be at least as long.
    const std::vector<float>& r = right != nullptr ? *right : left;
    Stereo out;
    out.left.resize(left.size());
    out.right.resize(left.size());
    for (std::size_t at = 0; at < left.size(); at += std::size_t(block)) {
        // The last block may be short: 48000 frames in blocks of 512 end with one of 384.
        const int n = int(std::min<std::size_t>(std::size_t(block), left.size() - at));
        cloud.Process(controls, left.data() + at, r.data() + at, out.left.data() + at, out.right.data() + at,
                      n);
    }
    return out;
}

float Peak(const std::vector<float>& x, std::size_t from) {
    float p = 0.0f;
    for (std::size_t i = from; i < x.size(); ++i) {
        // std::max keeps p when the sample is NaN, so a finite peak does not prove finite audio;
        // AllFinite checks that.
        p = std::max(p, std::fabs(x[i]));
    }
    return p;
}

float Rms(const std::vector<float>& x, std::size_t from) {
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i) {
        sum += double(x[i]) * double(x[i]);
    }
    return x.size() > from ? float(std::sqrt(sum / double(x.size() - from))) : 0.0f;
}

bool AllFinite(const Stereo& s) {
    return std::all_of(s.left.begin(), s.left.end(), [](float v) { return std::isfinite(v); }) &&
           std::all_of(s.right.begin(), s.right.end(), [](float v) { return std::isfinite(v); });
}

float MaxStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float m = 0.0f;
    // Starts at 1 at the earliest because each step looks back one sample.
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, x.size()); ++i) {
        m = std::max(m, std::fabs(x[i] - x[i - 1]));
    }
    return m;
}

} // namespace cloudtest

#pragma once
// Image statistics for skins whose pictures are too lively to compare with a reference: mean
// brightness, the spread of luminance and how much of the picture is lit.
#include <algorithm>
#include <cstddef>
#include <vector>

namespace qvtest {

struct SkinImageStats {
    double mean = 0;     // 0..1 over the colour channels
    double range = 0;    // brightest minus darkest luminance
    double litShare = 0; // share of pixels brighter than the lit threshold
};

inline double SkinLuma(const unsigned char* p) {
    return (0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]) / 255.0;
}

// rgba: unpremultiplied RGBA 8888 as qvtest::ReadRgba gives it.
inline SkinImageStats MeasureSkinImage(const std::vector<unsigned char>& rgba, double litThreshold = 0.12) {
    SkinImageStats s;
    if (rgba.empty())
        return s;
    double lo = 1, hi = 0;
    std::size_t lit = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        const double l = SkinLuma(&rgba[i]);
        s.mean += (rgba[i] + rgba[i + 1] + rgba[i + 2]) / (3 * 255.0);
        lo = std::min(lo, l);
        hi = std::max(hi, l);
        lit += l > litThreshold ? 1 : 0;
    }
    const double pixels = double(rgba.size() / 4);
    s.mean /= pixels;
    s.range = hi - lo;
    s.litShare = double(lit) / pixels;
    return s;
}

} // namespace qvtest

#pragma once
// The exciter envelope as six points in a unit square (x to the right, y 0 at full level, 1 at
// silence): delay, attack, decay to the sustain level, a sustain of fixed width, release. Pure.
#include <array>

namespace qvskia {

struct ContourPoint {
    double x = 0;
    double y = 0;
};
using ContourPointList = std::array<ContourPoint, 6>;

// Each segment but the sustain is 0.2 of the width at most.
inline constexpr double kContourSegmentWidth = 0.2;

// Values 0..1 (NaN gives 0) of delay, attack, decay, sustain, release.
ContourPointList ContourPoints(double delay, double attack, double decay, double sustain, double release);

// The four handles: the point each moves, the point its segment starts from, and its parameter
// (handle 2 also moves the sustain, parameter 30, with its height).
struct ContourHandle {
    int point;
    int anchor;
    int param;
};
inline constexpr int kContourHandleCount = 4;
inline constexpr ContourHandle kContourHandles[kContourHandleCount] = {
    {1, 0, 27}, {2, 1, 28}, {3, 2, 29}, {5, 4, 31}};
inline constexpr int kContourSustainParam = 30;
inline constexpr int kContourFirstParam = 27;

} // namespace qvskia

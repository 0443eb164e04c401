/*
 * Chains the envelope's segments from left to right, each point taking its x from the one before,
 * so a longer delay shifts the whole remaining outline.
 */
#include "editor/widgets/contour_points.h"

#include "drawing/drawing_helpers.h"

namespace qvskia {

ContourPointList ContourPoints(double delay, double attack, double decay, double sustain, double release) {
    const double w = kContourSegmentWidth;
    const double s = Clamp01(sustain);
    ContourPointList p;
    p[0] = {0, 1};
    p[1] = {w * Clamp01(delay), 1};
    p[2] = {p[1].x + w * Clamp01(attack), 0};
    p[3] = {p[2].x + w * Clamp01(decay), 1 - s};
    p[4] = {p[3].x + w, 1 - s};
    p[5] = {p[4].x + w * Clamp01(release), 1};
    return p;
}

} // namespace qvskia

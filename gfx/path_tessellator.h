#pragma once
// Private to gfx: paths as triangles for the canvas's own programs (stencil fills and strokes).
#include <vector>

#include "gfx/paint.h"
#include "gfx/path.h"

namespace gfx {

struct Contour {
    std::vector<Point> points;
    bool closed = false;
};

// Curves become 16 line segments each.
std::vector<Contour> FlattenPath(const Path& path);
// Appends one triangle (six floats).
void AddTriangle(std::vector<float>& t, Point a, Point b, Point c);
// Triangles covering the stroke of the contours with the paint's caps and joins; they may overlap,
// so the caller counts each pixel once (the canvas does so with the stencil buffer).
std::vector<float> StrokeTriangles(const std::vector<Contour>& contours, const Paint& paint, float width);

} // namespace gfx

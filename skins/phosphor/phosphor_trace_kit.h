#pragma once
// What the phosphor trace skins share: the dark ground, one-pixel additive polylines, the mapping of
// normalised points (-1..1, y up) into a rect, curve histories that never allocate once warm, the
// 1-2-1 smoother, and the trail field of the Harmonograph and the Rosette: two half-float surfaces
// decayed, deposited into and presented tone-mapped. UI thread with the GL context current.
#include "skins/framework/skin_gpu_helpers.h"

#include "gfx/canvas.h"
#include "gfx/path.h"
#include "gfx/rect.h"
#include "gfx/runtime_effect.h"
#include "gfx/surface.h"

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qvskia::phosphor {

using PointList = std::vector<gfx::Point>;
using ScopePairs = std::span<const std::pair<float, float>>;

// The phosphor ground (0.035, 0.04, 0.06).
void FillPhosphorBackground(gfx::Canvas* canvas, const gfx::Rect& rect);
gfx::Point MapTracePoint(gfx::Point p, const gfx::Rect& rect, float scale, bool square);
// The largest scale of the canvas's matrix; 1 without a canvas or for a degenerate matrix.
float CanvasMaxScale(const gfx::Canvas* canvas);

// Storage the drawing helpers reuse between frames.
struct TraceScratch {
    gfx::Path path;
    skin::DotBatchScratch dots;
};

// A one-device-pixel line through the mapped points, not anti-aliased. Without blenderMode the colour
// is colour x strength^2 added with the plus mode; with it colour x strength at alpha strength through
// the additive blender, so the trail's alpha grows too. Fewer than 2 points draw nothing.
void DrawPhosphorPolyline(gfx::Canvas* canvas, const gfx::Rect& rect, std::span<const gfx::Point> points,
                          const float (&color)[3], float strength, float scale, bool square, bool blenderMode,
                          TraceScratch& scratch);
// The canvas is there, the rect is not empty and the glow dot effect compiled.
bool CanDrawTraces(const gfx::Canvas* canvas, const gfx::Rect& rect);
// One one-pixel additive line from a to b (scale 1, not square).
void DrawPhosphorLine(gfx::Canvas* canvas, const gfx::Rect& rect, gfx::Point a, gfx::Point b,
                      const float (&color)[3], float strength, TraceScratch& scratch);
// Lines at every quarter but the centre across (-0.9..0.9 high, -0.95..0.95 wide) at gridStrength, and
// the centre axis at axisStrength: the graticule of the time-domain scopes.
void DrawGraticule(gfx::Canvas* canvas, const gfx::Rect& rect, const float (&color)[3], float gridStrength,
                   float axisStrength, TraceScratch& scratch);
// Separate one-pixel segments (points 2k and 2k + 1) in one path, drawn like a polyline without the
// blender; for many segments of one colour that do not overlap.
void DrawPhosphorSegments(gfx::Canvas* canvas, const gfx::Rect& rect, std::span<const gfx::Point> endpoints,
                          const float (&color)[3], float strength, float scale, bool square,
                          TraceScratch& scratch);
// Soft trail dots (alpha kept) deposited through the additive blender; true for an empty list, false
// when the canvas is null, an effect is missing or a mesh could not be made.
bool DepositGlowDots(gfx::Canvas* canvas, const gfx::Rect& rect, std::span<const gfx::Point> points,
                     const float (&color)[3], float alpha, float dotSize, TraceScratch& scratch);

// Each point interior to the list becomes (left + 2 self + right) / 4, left already smoothed in this
// pass; end points stay; x too unless keepX. Lists of fewer than 4 points are left alone.
void SmoothPolyline(PointList& points, int passes, bool keepX);

// The newest curves, newest first; pushing reuses the oldest list's storage.
class CurveHistory {
public:
    CurveHistory(int capacity, int pointsPerCurve);
    // Clears and returns the list that becomes the newest; the oldest is dropped when full.
    PointList& PushFront();
    int Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    const PointList& operator[](int i) const; // 0 = newest
    void Clear() { count_ = 0; }

private:
    std::vector<PointList> slots_;
    int head_ = 0;
    int count_ = 0;
};

// Compile-once effects of the trail field; null with the compiler's text on failure.
const gfx::RuntimeEffect::Result& GetTrailDotEffect();     // uniforms color, alpha
const gfx::RuntimeEffect::Result& GetAdditiveBlender();    // source + destination
const gfx::RuntimeEffect::Result& GetTrailDecayEffect();   // child field, uniform decay
const gfx::RuntimeEffect::Result& GetTrailPresentEffect(); // child field, uniforms rect, edge

// clamp(k x detail, 1, 1024): the side of a trail field.
int TrailEdge(int k, int detailSize);

struct TrailField {
    std::shared_ptr<gfx::Surface> surfaces[2];
    int current = 0;
    int edge = 0;

    bool Ready() const { return surfaces[0] && surfaces[1]; }
    // Makes both surfaces, cleared, when the edge changed or one is missing (losing the trail); false
    // when one could not be made. *remade tells whether it happened.
    bool Ensure(gfx::Canvas* canvas, int edge, bool* remade);
    // Fills the other surface with the current one times decay (capped at 1.8) and returns its canvas
    // for the deposits; null when the decay could not be drawn.
    gfx::Canvas* BeginStep(float decay);
    void Commit() { current ^= 1; }
    // The tone-mapped trail added over rect (the caller has filled the ground).
    void Present(gfx::Canvas* canvas, const gfx::Rect& rect) const;
};

// "halo: ...; deposit: ...; blend: ...; decay: ...; present: ...; targets=ready|not allocated".
std::string TrailStatusText(const TrailField& trail);

} // namespace qvskia::phosphor

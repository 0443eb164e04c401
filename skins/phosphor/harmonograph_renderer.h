#pragma once
// Harmonograph (skin 11): the two scope lists as X-Y figures. Each is centred and gain-normalised,
// band-passed at the loudest voice's pitch so the figure shows the harmonic being played, turned
// slowly and written into a trail field that fades over six to thirteen seconds; the live curves are
// drawn over the tone-mapped trail. There is no pendulum: the figure is the sound itself.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/phosphor/phosphor_trace_kit.h"

#include <array>

inline constexpr int kHarmonographPoints = 320;

// Turns a list of sample pairs into a display curve of at most 320 points.
struct CurveNormalizer {
    float meanX = 0, meanY = 0;
    float rms = 0;
    float crest = 0; // peak deviation over rms, 0..2
    bool primed = false;

    // Fewer than 2 pairs give an empty curve and leave the normaliser alone.
    void Apply(qvskia::phosphor::ScopePairs pairs, qvskia::phosphor::PointList& curve);
};

struct BandpassState {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};
struct BandpassCoefficients {
    float b0 = 0, a1 = 0, a2 = 0;
};
// A constant-peak-gain band-pass of quality 6 at f Hz (clamped to 1..5880) for a 12 kHz rate.
BandpassCoefficients HarmonographBandpass(float hz);
// Filters x with the first state and y with the second, mixing 0.6 filtered with 0.4 dry.
void BandpassCurve(qvskia::phosphor::PointList& curve, BandpassState& x, BandpassState& y,
                   const BandpassCoefficients& c);
// Rotates by angle and scales, then pulls points outside the ellipse of semi-axes (sx, sy) onto it.
void RotateCurve(qvskia::phosphor::PointList& curve, float angle, float scale, float sx, float sy);

struct HarmonographModel {
    CurveNormalizer normalizerA, normalizerB;
    std::array<BandpassState, 4> bands{}; // A x, A y, B x, B y
    qvskia::phosphor::PointList curveA, curveB;
    float pitch = 0; // band-pass centre in Hz, 220 from the first step
    float energy = 0;
    float phase = 0;
    float tiltTarget = 0, tilt = 0;
    float level = 0;
    float decayTime = 12.6f;
    float lineStrength = 0, dotStrength = 0, centreStrength = 0;
    float glow = 1;

    HarmonographModel();
    void Step(const SkinRenderFrame& frame, float aspect);
};

class HarmonographRenderer : public SkinRenderer {
public:
    HarmonographModel model;
    const qvskia::phosphor::TrailField& Trail() const { return trail_; }
    std::string Status() const { return qvskia::phosphor::TrailStatusText(trail_); }

protected:
    void Reset() override { model = HarmonographModel{}; }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    bool Usable(const gfx::Canvas* canvas, const gfx::Rect& rect) const;
    qvskia::phosphor::TrailField trail_;
    qvskia::phosphor::TraceScratch scratch_;
};

std::unique_ptr<SkinRenderer> MakeHarmonographRenderer(const SkinMakeArgs& args);

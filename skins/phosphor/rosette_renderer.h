#pragma once
// Rosette (skin 42): a pen runs in real time along two counter-rotating circles. The loudest voice's
// pitch class sets the speed of the first, the interval to the second voice the speed ratio of the
// second from a just-intonation table; levels set the radii and onsets push the phases. Each step's
// arc is resampled evenly and deposited as soft dots into a trail that fades over 18 to 45 seconds.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/phosphor/phosphor_trace_kit.h"

#include <array>

inline constexpr int kRosetteArcPoints = 384;
inline constexpr int kRosetteArcSamples = 49;

// The speed ratio of the second circle for an interval class (semitones mod 12, taken into 0..11).
float RosetteRatio(int intervalClass);

struct RosetteModel {
    float frequencyA = 0, frequencyB = 0; // turns a second
    float phaseA = 0, phaseB = 0;
    float amplitudeA = 0, amplitudeB = 0;
    float rotation = 0;
    float level = 0;
    float energy = 0;
    float ratio = 1.5f;
    float settleTimer = 1e9f;
    float tipTimer = 0;
    float previousAmplitudeA = 0, previousAmplitudeB = 0;
    float kickA = 0, kickB = 0, kickRotation = 0;
    float pendingA = 0, pendingB = 0;
    float decayTime = 45;
    float smallDotStrength = 0, largeDotStrength = 0, centreStrength = 0;
    float glow = 1;
    bool initialised = false;
    int currentClass = 7;
    int pendingClass = 0;
    bool pendingFlag = false;
    gfx::Point lastPoint{0, 0};
    bool hasLastPoint = false;
    qvskia::phosphor::PointList arc;

    RosetteModel();
    // detailSize of the frame is read as the trail edge in pixels.
    void Step(const SkinRenderFrame& frame);

private:
    void ResampleArc(float edge);
    std::array<gfx::Point, kRosetteArcSamples> raw_{};
    std::array<float, kRosetteArcSamples> lengths_{};
};

class RosetteRenderer : public SkinRenderer {
public:
    RosetteModel model;
    std::string Status() const { return qvskia::phosphor::TrailStatusText(trail_); }

protected:
    void Reset() override { model = RosetteModel{}; }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    bool Usable(const gfx::Canvas* canvas, const gfx::Rect& rect) const;
    qvskia::phosphor::TrailField trail_;
    qvskia::phosphor::TraceScratch scratch_;
};

std::unique_ptr<SkinRenderer> MakeRosetteRenderer(const SkinMakeArgs& args);

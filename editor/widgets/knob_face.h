#pragma once
// The look every knob shares: its metrics inside its rectangle, the machined face with its copper
// value arc and pointer, and the thin ring that shows a modulated value. UI thread.
#include <cstdint>
#include <string>

#include "drawing/cached_picture.h"
#include "gfx/rect.h"

namespace gfx {
class Canvas;
}

namespace qvskia {

struct KnobMetrics {
    float diameter = 0;
    float centreY = 0;
    float labelY = 0; // baselines
    float valueY = 0;
    float labelSize = 0;
    float valueSize = 0;
    float ringRadius = 0;
};

// The metrics of a knob in its rectangle; an explicit diameter above 0 replaces the automatic one.
KnobMetrics KnobGeometry(const gfx::Rect& rect, float explicitDiameter);

// The parts of a face no value changes, kept as images: the body under the value arc and the cap
// over it. One per knob.
struct KnobFaceCache {
    CachedPicture body, cap;
};

// The face at a value 0..1; highlighted while the pointer is down on it or over it. With a cache the
// parts no value changes come from its images.
void DrawKnobFace(gfx::Canvas* canvas, float cx, float cy, float diameter, float value, bool highlighted,
                  KnobFaceCache* cache = nullptr);

struct ModIndicator;

// The colour of the value text under every knob.
inline constexpr uint32_t kKnobValueColor = 0xFF8D7F65;

// A knob's face, modulation ring and label in its rectangle; the value text is the caller's, at
// the returned metrics.
KnobMetrics DrawKnob(gfx::Canvas* canvas, const gfx::Rect& rect, float explicitDiameter, float position,
                     bool highlighted, int target, const ModIndicator& indicator, const std::string& label,
                     KnobFaceCache* cache = nullptr);

// The animated state of one modulation target's ring: displayed value and opacity, both 0..1.
struct ModIndicator {
    float value = 0;
    float activity = 0;
};
inline constexpr int kModIndicatorCount = 52;

// One animation step: towards the target's live value while active, fading out otherwise. dt is
// the elapsed time in seconds (clamped to 0..0.1).
void StepModIndicator(ModIndicator& indicator, int target, float targetValue, bool active, float dt);
// The ring and its dot, for a target 0..51 whose indicator shows activity.
void DrawModRing(gfx::Canvas* canvas, int target, const ModIndicator& indicator, float cx, float cy,
                 float radius);

} // namespace qvskia

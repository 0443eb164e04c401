#pragma once
// The look every knob shares: its metrics inside its rectangle, the machined face with its copper
// value arc and pointer, and the thin ring that shows a modulated value. UI thread.
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/paint.h"
#include "gfx/rect.h"

namespace gfx {
class Canvas;
class Image;
} // namespace gfx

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

// The parts of a face no value changes (the body under the value arc, the cap over it), drawn once
// into two images at the face's place within a pixel and blitted while the size, scale, context
// and that place stay the same. One per knob. UI thread.
class KnobFaceCache {
public:
    KnobFaceCache();
    ~KnobFaceCache();
    KnobFaceCache(const KnobFaceCache&) = delete;
    KnobFaceCache& operator=(const KnobFaceCache&) = delete;

    // Private to the face: draws the body (0) or the cap (1) from the images, making them first
    // when the key changed; false when the canvas's matrix rotates or no image could be made.
    bool DrawPart(gfx::Canvas& canvas, float cx, float cy, float diameter, int part);

private:
    struct Key {
        std::uint64_t context = 0;
        float scale = 0, diameter = 0, fracX = -1, fracY = -1;
        bool operator==(const Key&) const = default;
    };
    bool Make(gfx::Canvas& canvas, const Key& key, float cx, float cy);

    Key key_;
    int originX_ = 0, originY_ = 0; // from the face's device centre (whole pixels) to the images'
    int width_ = 0, height_ = 0;
    std::shared_ptr<gfx::Image> images_[2];
    gfx::Paint paints_[2];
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

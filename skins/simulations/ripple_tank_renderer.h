#pragma once
// Ripple Tank (skin 5): circular wave fronts on a dark tank, summed by one shader from up to eight
// damped sine sources: two wandering ambient sources, one a sounding voice and one under the finger.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"

#include <array>

struct RippleSource {
    float x = 0, y = 0;   // fractions of the rect
    float wavenumber = 0; // radians per unit of rect height
    float amplitude = 0;
    float decay = 0;
};

inline constexpr int kRippleMaxSources = 8;
inline constexpr int kRippleVoiceSlots = 16;

struct RippleSources {
    std::array<RippleSource, kRippleMaxSources> source{};
    int count = 0;
};

class RippleTankRenderer : public SkinRenderer {
public:
    // The sources of frame time t at wave scale u (the drawn height / 500, at least 0.6).
    RippleSources BuildSources(const SkinFrame& frame, float u) const;
    float NoteEnvelope(int slot) const { return noteEnvelopes_[std::size_t(slot)]; }
    float TouchEnvelope() const { return touchEnvelope_; }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    std::array<float, kRippleVoiceSlots> noteEnvelopes_{};
    float touchEnvelope_ = 0;
    float touchX_ = 0.5f, touchY_ = 0.5f;
};

std::unique_ptr<SkinRenderer> MakeRippleTankRenderer(const SkinMakeArgs& args);

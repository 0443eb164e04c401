#pragma once
// Resonant Filaments (skin 0): one cool luminous ribbon for each ringing voice of note slots 0..3, a
// closed Lissajous-like curve shaped by the note's pitch class that drifts, spins and wobbles; a
// retaken voice releases its old ribbon as a rising, fading ghost. One additive mesh, two passes a
// ribbon (a wide glow and a narrow core) coloured from a float texture.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/attribute_mesh.h"

#include <array>
#include <cstdint>
#include <vector>

inline constexpr int kFilamentSlots = 4;
inline constexpr int kMaxFilamentGhosts = 10;
inline constexpr int kFilamentPoints = 180;

struct FilamentSlot {
    std::int32_t state = -1; // state word of the note shown, -1 for none
    float level = 0;
    float a = 2, b = 3, c = 3; // frequencies of the x wave, the y wave and the envelope
    float phase = 0;
};

struct FilamentCurve {
    float red = 0, green = 0, blue = 0;
    float centreX = 0, centreY = 0; // curve units: origin at the centre, y up, 1 = half the shorter side
    float a = 2, b = 3, c = 3;
    float phase = 0;
    float rotationRate = 0; // rad/s
    float level = 0;        // a ghost's fade
    float amplitude = 0.16f;
    float swirl = 0.02f;
    bool touchPush = false;
};

// The drifting centre of a note slot.
gfx::Point FilamentDrift(int slot, float phase, float time);
// The point of the curve at s in 0..1 (one loop), pushed from the touch point when the curve says so.
gfx::Point FilamentPoint(const FilamentCurve& curve, float time, float s, gfx::Point touch);

class FilamentsRenderer : public SkinRenderer {
public:
    FilamentsRenderer();
    void StepFilaments(const VisualFrameInput& input, const FrameContext& frame);
    const FilamentSlot& Slot(int i) const { return slots_[std::size_t(i)]; }
    const std::vector<FilamentCurve>& Ghosts() const { return ghosts_; }
    std::vector<FilamentCurve>& Ghosts() { return ghosts_; }
    float ParallelBlend() const { return parallelBlend_; }
    // The frame's ribbons: bass, ghosts, then the sounding voices.
    const std::vector<FilamentCurve>& BuildCurves(const FrameContext& frame);
    int ColourCount() const { return int(colours_.size() / 4); }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    std::array<FilamentSlot, kFilamentSlots> slots_{};
    std::vector<FilamentCurve> ghosts_, curves_;
    std::vector<gfx::Point> vertices_; // curve units
    std::vector<float> edges_;
    std::vector<float> colours_;
    float parallelBlend_ = 0;
    std::int32_t frameCounter_ = 0;
    AttributeMesh mesh_;
};

std::unique_ptr<SkinRenderer> MakeFilamentsRenderer(const SkinMakeArgs& args);

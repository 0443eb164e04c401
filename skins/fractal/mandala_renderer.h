#pragma once
// Skin 13 "Mandala": every pixel's angle folded into one mirrored wedge before a Julia iteration, the
// escape count posterized into stained-glass bands with dim grout and black spokes. The fold count
// glides among 5..12 with each press; a CPU probe keeps the bands matched to the picture.
#include "skins/fractal/fractal_support.h"
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"

#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kMandalaPaletteCount = 4;
inline constexpr int kMandalaPaletteFloats = 15; // near, mid, high, peak, interior as (L, a, b)
inline constexpr int kMandalaFoldCount = 6;
inline constexpr std::array<float, kMandalaFoldCount> kMandalaFoldTable = {5, 6, 7, 8, 10, 12};
using MandalaPalette = std::array<float, kMandalaPaletteFloats>;

// Any thread; built once.
const std::array<MandalaPalette, kMandalaPaletteCount>& MandalaPaletteTable();

// Any thread; compiled on first use.
const qvskia::fractal::FractalEffect& GetMandalaFieldEffect();
const qvskia::fractal::FractalEffect& GetMandalaPresentEffect();

// The angle folded into the mirrored wedge of 2 pi / max(folds, 1), after the phase turn.
float MandalaFoldAngle(float x, float y, float folds, float phase);

class MandalaRenderer : public SkinRenderer {
public:
    struct Model {
        float foldPhase = 0;
        float foldTarget = 6;
        float foldCount = 6;
        float foldVelocity = 0;
        float sweepPhase = 0;
        float radiusPhase = 0;
        float energy = 0;
        float runClock = 0;
        float rampSpan = 40;
        float paletteBlend = 1;
        int foldIndex = 1;
        int palette = 0;
        int previousPalette = 0;
        std::int32_t lastPressCount = 0;
    };

    MandalaRenderer();

    // Advances the state by the frame's capped step, then adapts the ramp span.
    void Step(const SkinRenderFrame& frame);
    // c sweeping just outside the main cardioid.
    gfx::Point JuliaConstant() const;
    // Probes a 20 x 20 grid of the folded fractal and moves the ramp span toward its 78th percentile;
    // a negative step sets it at once.
    void AdaptRampSpan(float t, int detail);
    void BlendPalette(MandalaPalette& out) const;
    // "field: ...; present: ...; target=ready" or "... target=not allocated".
    std::string DescribeStatus() const;

    const Model& State() const { return model_; }
    Model& MutableState() { return model_; }
    int Edge() const { return edge_; }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    bool EffectsReady() const;
    bool EnsureSurface(gfx::Canvas* canvas, const gfx::Rect& rect, int detail, bool& remade);
    bool RenderField(int detail);

    Model model_;
    std::vector<float> probe_;
    std::shared_ptr<gfx::Surface> field_;
    int edge_ = 0;
};

std::unique_ptr<SkinRenderer> MakeMandalaRenderer(const SkinMakeArgs& args);

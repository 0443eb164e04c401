#pragma once
// Spiral Bloom (skin 14): a quadratic Julia set near c = -0.7269 + 0.1889i (double spirals) rendered
// into a square half-float field, coloured by a smooth escape count through an OKLab ramp with the
// escape value kept in alpha as a height; presented cropped, slowly turned, breathing, softened and
// lit as an embossed relief over a woven pattern with fixed speckles. A press kicks c's target and
// may change the palette; notes raise the exposure, onsets deepen the relief.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"

#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

inline constexpr int kSpiralPalettes = 3;

// Six OKLab colours as (L, a, b): near, mid, high, peak (the ramp stops), interior, glow.
using SpiralPalette = std::array<std::array<float, 3>, 6>;
const SpiralPalette& SpiralPaletteTable(int index); // index mod 3

struct SpiralFieldSize {
    int edge = 0;
    int maxIterations = 0;
};
// From the detail size and, at 384 and above, the longer device side of the rect.
SpiralFieldSize SpiralFieldSizeFor(int detailSize, float longerDeviceSide);

struct SpiralBloomModel {
    float phase1 = 0, phase2 = 0;
    float spin = 0;
    float voiceEnergy = 0;
    float onsetEnergy = 0;
    float offsetX = 0, offsetY = 0;
    float cRe = -0.7269f, cIm = 0.1889f;
    float vRe = 0, vIm = 0;
    std::uint32_t lastPress = 0;
    int palette = 1;

    void Step(const SkinRenderFrame& frame);
};

class SpiralBloomRenderer : public SkinRenderer {
public:
    SpiralBloomModel model;
    std::string Status() const;
    int Edge() const { return edge_; }

protected:
    void Reset() override { model = SpiralBloomModel{}; }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    bool EnsureField(gfx::Canvas* canvas, int edge);
    SpiralFieldSize SizeFor(const gfx::Canvas& canvas, const gfx::Rect& rect, const SkinFrame& frame) const;
    // The field pass at the model's c and palette; false when the field or its shader failed.
    bool RenderField(gfx::Canvas* canvas, const SpiralFieldSize& size);
    std::shared_ptr<gfx::Surface> field_;
    int edge_ = 0;
};

std::unique_ptr<SkinRenderer> MakeSpiralBloomRenderer(const SkinMakeArgs& args);

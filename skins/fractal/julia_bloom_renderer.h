#pragma once
// Skin 45 "Julia Bloom": a quadratic Julia set whose constant rides a spring along the rim of the
// Mandelbrot cardioid, coloured by six OKLab palettes, with a slowly grown bloom layer integrated over
// about a hundred seconds.
#include "skins/fractal/fractal_support.h"
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"

#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

inline constexpr int kJuliaPaletteCount = 6;
inline constexpr int kJuliaPaletteFloats = 18; // near, mid, high, peak, interior, glow as (L, a, b)
using JuliaPalette = std::array<float, kJuliaPaletteFloats>;

// Any thread; built once.
const std::array<JuliaPalette, kJuliaPaletteCount>& JuliaPaletteTable();

// Any thread; compiled on first use.
const qvskia::fractal::FractalEffect& GetJuliaFieldEffect();
const qvskia::fractal::FractalEffect& GetJuliaAccumEffect();
const qvskia::fractal::FractalEffect& GetJuliaPresentEffect();

class JuliaBloomRenderer : public SkinRenderer {
public:
    // The journey, energy and palette state the field is drawn from.
    struct Model {
        float theta = 1.0f;
        float phase1 = 0, phase2 = 0, phase3 = 0;
        float radiusOffset = -0.05f;
        float energy = 0;
        float paletteBlend = 1;
        gfx::Point c{};
        gfx::Point velocity{};
        int palette = 0;
        int previousPalette = 0;
        std::int32_t lastPressCount = 0;
    };

    JuliaBloomRenderer();

    // Advances the journey, energy and palette blend by the frame's capped step.
    void Step(const SkinRenderFrame& frame);
    // The current palette cross-faded from the previous one.
    void BlendPalette(JuliaPalette& out) const;
    // The three compile errors run together, empty when all compiled.
    std::string DescribeStatus() const;

    const Model& State() const { return model_; }
    int Edge() const { return surfaces_.edge; }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    bool EffectsReady() const;
    bool RunFieldPasses(const SkinRenderFrame& frame);

    Model model_;
    qvskia::fractal::FieldWithHistory surfaces_; // the live field and the grown layer
};

std::unique_ptr<SkinRenderer> MakeJuliaBloomRenderer(const SkinMakeArgs& args);

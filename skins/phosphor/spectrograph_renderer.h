#pragma once
// Spectrograph (skin 39): each new frame windows the first scope list, transforms it with a radix-2
// FFT and writes the compressed magnitudes as one column of a 256-column ring, drawn through one
// shader: time left to right, bin 0 at the bottom, a breathing magma ramp, a soft scan band, faint
// grid lines and rings that onsets and touches send across the picture.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"

#include "gfx/surface.h"

#include <array>
#include <complex>
#include <memory>
#include <span>
#include <string>
#include <vector>

inline constexpr int kSpectrographColumns = 256;
inline constexpr int kSpectrographMaxRipples = 12;
inline constexpr float kSpectrographRippleLife = 1.3f; // seconds

// Forward transform in place, unscaled; the length must be a power of two.
void FftInPlace(std::span<std::complex<float>> values);
// The six-stop magma ramp at t (clamped to 0..1), linear rgb.
std::array<float, 3> SpectrographMagma(float t);
// A bin's shown value from its amplitude a: min(3.4 (2a / N)^0.35, 1).
float SpectrographValue(float amplitude, int fftSize);

struct SpectrographRipple {
    float x = 0, y = 0; // 0..1 of the rect, y down
    float age = 0;
    float strength = 0;
};

struct SpectrographModel {
    int fftSize = 512;
    int bins = 256;
    int writeColumn = 0;
    int headColumn = 0;
    int noteRipple = -1;        // the ripple the last onset made
    std::vector<float> history; // bin i at column j at i x 256 + j
    std::vector<SpectrographRipple> ripples;
    float lastPointerX = -1, lastPointerY = -1;

    SpectrographModel();
    void Step(const SkinRenderFrame& frame);
    void AddRipple(float x, float y, float strength);
    float At(int bin, int column) const { return history[std::size_t(bin * kSpectrographColumns + column)]; }

private:
    std::vector<std::complex<float>> window_;
};

class SpectrographRenderer : public SkinRenderer {
public:
    SpectrographRenderer();
    SpectrographModel model;
    std::string Status() const;

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    std::shared_ptr<gfx::Surface> texture_;
    std::vector<float> upload_;
};

std::unique_ptr<SkinRenderer> MakeSpectrographRenderer(const SkinMakeArgs& args);

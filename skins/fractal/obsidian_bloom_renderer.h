#pragma once
// Skin 47 "Obsidian Bloom": a power-8 Mandelbulb ray-marched at 0.45 of the view's resolution, lit
// like polished stone and kept steady by reprojecting a sub-pixel-jittered history through the
// turn. Sound lights the body and warms its recesses, onsets light glowing nodules, a drag spins it
// with inertia and a tap changes its palette.
#include "skins/fractal/fractal_support.h"
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"

#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

inline constexpr int kObsidianPulseCount = 4;
inline constexpr int kObsidianPaletteCount = 3;
inline constexpr int kObsidianJitterCount = 8;
inline constexpr float kObsidianRenderScale = 0.45f;
inline constexpr int kObsidianMinRenderSize = 64;

using Matrix3 = std::array<float, 9>; // row by row

// Any thread; compiled on first use.
const qvskia::fractal::FractalEffect& GetObsidianMarchEffect();
const qvskia::fractal::FractalEffect& GetObsidianReprojectEffect();
const qvskia::fractal::FractalEffect& GetObsidianPresentEffect();

// The standard six-sector HSV to RGB; hue in turns.
std::array<float, 3> HsvToRgb(float hue, float saturation, float value);
// The sub-pixel jitter of frame n: the Halton (2, 3) points minus 0.5, in pixels.
gfx::Point ObsidianJitter(int frame);
// The march size for a device-space size: 0.45 of it, at least 64 on each axis.
std::array<int, 2> ObsidianRenderSize(float deviceWidth, float deviceHeight);
// The half-size in target pixels of the square that holds the projected bounding sphere at the
// camera distance, or -1 when the camera is too near for a clip.
int ObsidianClipHalfSize(float distance, int height);

class ObsidianBloomRenderer : public SkinRenderer {
public:
    struct Pulse {
        float start = -1e9f;
        float direction[3] = {0, 0, 1};
        float amplitude = 0;
        float hue = 0.5f;
    };
    struct Model {
        float clock = 0;
        float yawPhase = 0.6f;
        float distance = 3.2f;
        float energy = 0; // E, fast
        float level = 0;  // S, slow
        float yawOffset = 0, pitchOffset = 0;
        float spinYaw = 0, spinPitch = 0;
        float pressTravel = 0;
        float paletteBlend = 1;
        float glowHue = 0.5f;
        std::int32_t pressCount = 0;
        bool pressActive = false;
        double pressTime = 0;
        int palette = 0, previousPalette = 0;
        Matrix3 rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::array<Pulse, kObsidianPulseCount> pulses{};
    };

    ObsidianBloomRenderer() = default;

    // Advances clock, followers, pulses, pointer spin, palette fade, distance and rotation by the
    // frame step (not capped).
    void Step(const SkinRenderFrame& frame);
    // The glow colour of a hue in the cross-faded palette.
    std::array<float, 3> PaletteColour(float hue, float saturationFactor) const;
    std::string DescribeStatus() const;

    const Model& State() const { return model_; }
    Model& MutableState() { return model_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int FrameCounter() const { return frameCounter_; }
    bool HistoryValid() const { return historyValid_; }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    bool EffectsReady() const;
    bool TargetsReady() const;
    bool EnsureTargets(gfx::Canvas* canvas, const gfx::Rect& rect);
    bool March(int pass, gfx::Surface& target, gfx::Point jitter);
    bool Reproject();

    Model model_;
    int frameCounter_ = 0;
    std::shared_ptr<gfx::Surface> colour_;
    std::array<std::shared_ptr<gfx::Surface>, 2> hit_, history_;
    int width_ = 0, height_ = 0;
    int writeIndex_ = 0, lastWritten_ = 0;
    bool historyValid_ = false;
    Matrix3 previousRotation_{1, 0, 0, 0, 1, 0, 0, 0, 1};
    float previousDistance_ = 3.2f;
    gfx::Point previousJitter_{};
    gfx::Point jitter_{};
};

std::unique_ptr<SkinRenderer> MakeObsidianBloomRenderer(const SkinMakeArgs& args);

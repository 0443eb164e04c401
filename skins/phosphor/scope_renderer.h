#pragma once
// Scope (skin 37) and Oscilloscope (skin 41): phosphor tubes without an offscreen trail. Each keeps
// its few newest curves and redraws them every frame, the newest brightest, as glow dots and
// one-pixel additive lines: the Scope the first scope list as an X-Y figure, the Oscilloscope its
// mono value against time over a graticule.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/phosphor/phosphor_trace_kit.h"

inline constexpr int kScopeCurves = 4;
inline constexpr int kOscilloscopeTraces = 3;

struct ScopeModel {
    qvskia::phosphor::CurveHistory curves{kScopeCurves, 1024};
    float meanX = 0, meanY = 0;
    float slowRms = 0.34f, fastRms = 0.34f;
    float energy = 0;
    bool first = true; // the rms followers not yet set from a signal

    void Step(const SkinRenderFrame& frame);
};

struct OscilloscopeModel {
    float mean = 0;
    qvskia::phosphor::CurveHistory traces{kOscilloscopeTraces, 360};

    // Keeps the history while the list holds fewer than 8 pairs.
    void Step(const SkinRenderFrame& frame);
};

class ScopeRenderer : public SkinRenderer {
public:
    ScopeModel model;

protected:
    void Reset() override { model = ScopeModel{}; }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    qvskia::phosphor::TraceScratch scratch_;
};

class OscilloscopeRenderer : public SkinRenderer {
public:
    OscilloscopeModel model;

protected:
    void Reset() override { model = OscilloscopeModel{}; }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    qvskia::phosphor::TraceScratch scratch_;
};

std::unique_ptr<SkinRenderer> MakeScopeRenderer(const SkinMakeArgs& args);
std::unique_ptr<SkinRenderer> MakeOscilloscopeRenderer(const SkinMakeArgs& args);

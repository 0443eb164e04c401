#pragma once
// The ink family (skins 1, 12, 20-26, 28-31): a stable-fluids simulation on an N by N half-float
// grid advanced by GPU passes, splats from the sound and touch, ribbon streaks for the four streak
// skins, and one presentation pass whose look the skin's variant row selects.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/ink_splats.h"
#include "skins/simulations/ink_variants.h"

#include "gfx/image.h"
#include "gfx/runtime_effect.h"
#include "gfx/surface.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The fifteen compiled ink effects (null where a source did not compile), made on first use.
// UI thread with a GL context current.
const std::array<gfx::RuntimeEffect::Result, 15>& GetInkEffects();
// The presentation compiled for one look (and with or without the marble sheen), made on first use;
// bakedCells: the halftone and ascii looks read their cells' weather from the cells pass's target.
const gfx::RuntimeEffect::Result& GetInkPresentEffect(InkPresentMode mode, bool sheen,
                                                      bool bakedCells = false);
// The cells pass of the halftone or the ascii look (InkWeatherCellsSource), made on first use.
const gfx::RuntimeEffect::Result& GetInkWeatherCellsEffect(bool halftone);

// The cells of the halftone's or ascii's grid the presentation can reach: texel (i, j) of the cells
// target holds cell (originX + i, originY + j). Empty for the other looks.
struct InkCellGrid {
    float originX = 0, originY = 0;
    int width = 0, height = 0;
};
InkCellGrid InkWeatherCellGrid(InkPresentMode mode, float pitch);

class InkVizRenderer : public SkinRenderer {
public:
    static constexpr int kDefaultGrid = 256;
    static constexpr int kMaxSplats = 512;

    // grid: the side N the fields are made with (the dispatcher's 256; tests use less).
    explicit InkVizRenderer(int skin, int grid = kDefaultGrid);

    const InkVariantParams& Params() const { return params_; }
    int GridSize() const { return gridSize_; }
    int TrailSize() const { return trailSize_; }
    float Clock() const { return clock_; }
    const InkSplatState& SplatState() const { return splatState_; }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    using SurfaceRef = std::shared_ptr<gfx::Surface>;

    bool Prepare(gfx::Canvas* canvas, const gfx::Rect& rect);
    bool EnsureTargets(gfx::Surface* source, int requestedGrid);
    bool AllocateFields(gfx::Surface* source, int n);
    bool StepFields(const FrameContext& frame);
    bool UploadAndSplat(int count);
    bool DrawRibbons();
    bool Present(gfx::Canvas* canvas, const gfx::Rect& rect);
    // Fills cells_ with the weather of each halftone or ascii cell; false where the look has none or
    // the float target is refused, and the presentation works it out at each pixel.
    bool BakeWeatherCells(gfx::Surface* source, InkPresentMode mode, const gfx::Rect& rect,
                          std::pair<float, float> stats);
    void BindPresentUniforms(gfx::RuntimeEffectBuilder& builder, const gfx::Rect& rect,
                             std::pair<float, float> stats) const;
    void BindSimUniforms(gfx::RuntimeEffectBuilder& builder, float bandOverride) const;
    template <class Binder> bool RunPass(int effect, gfx::Surface& target, Binder&& binder, float bandOverride = -1);

    SurfaceRef velocity_, velocityNext_, dye_, dyeNext_, pressure_, pressureNext_, curl_, divergence_, medium_,
        band_, bandNext_;
    SurfaceRef trail_, trailNext_;
    SurfaceRef cells_;
    gfx::Point cellOrigin_{0, 0};
    std::shared_ptr<gfx::Image> asciiRamp_;
    std::array<InkParticle, kInkParticleCount> particles_{};
    std::vector<float> velocityReadback_;
    std::vector<gfx::Point> ribbonPositions_, ribbonTexCoords_;
    std::vector<float> ribbonColours_;
    std::vector<InkSplat> splats_;
    std::vector<float> splatTexels_;
    std::vector<int> tileStarts_, tileSplats_;
    InkSplatState splatState_;
    InkSplatPalette palette_;
    InkVariantParams params_;
    int skinIndex_;
    int grid_;
    int gridSize_ = kDefaultGrid;
    int requestedGrid_ = 0;
    int trailSize_ = 1024;
    bool initialised_ = false;
    bool trailResetPending_ = true;
    std::uintptr_t contextId_ = 0;
    float clock_ = 0;
    float substepCarry_ = 0;
    float dt_ = 1.0f / 30.0f;
    float aspect_ = 1;
    float viewExtent_ = 0;
    std::uint32_t ribbonFrame_ = 0;
};

std::unique_ptr<SkinRenderer> MakeInkVizRenderer(const SkinMakeArgs& args);

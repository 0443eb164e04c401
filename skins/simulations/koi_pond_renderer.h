#pragma once
// Skin 6 "Koi Pond": five koi painted as triangle-strip meshes into a square half-float fish layer,
// then a water program composites the layer under procedural water, ripple shading and a ripple
// refraction bounded to about one device pixel.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/koi_simulation.h"

#include "gfx/rect.h"
#include "gfx/runtime_effect.h"
#include "gfx/surface.h"

#include <memory>
#include <string>
#include <vector>

// Any thread; compiled on first use. The water program (child `fish`).
const gfx::RuntimeEffect::Result& GetKoiWaterEffect();
std::string BuildKoiWaterSource();

// The fish layer's side for a device size: twice the larger side, 128..2048.
int KoiFishLayerSize(float deviceWidth, float deviceHeight);

// The mesh of one fish part: triangle-strip positions in fish-field units and local coordinates.
struct KoiMesh {
    std::vector<gfx::Point> positions, local;
};
// Kind 0 body (100 vertices), 1 pectoral fins (two strips of 4), 2 tail lobes (two strips of 10).
void BuildKoiBody(const KoiFish& fish, float glowBase, KoiMesh& body, KoiMesh (&fins)[2], KoiMesh (&tail)[2]);

class KoiPondRenderer : public SkinRenderer {
public:
    KoiPondRenderer();

    const KoiPond& Pond() const { return pond_; }
    int FishLayerSize() const { return surfaceSize_; }
    int SimulatedSteps() const { return steps_; }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    bool Prepare(gfx::Canvas* canvas, const gfx::Rect& rect);
    void PaintFish();
    bool DrawFishPart(const KoiMesh& mesh, const KoiFish& fish, int kind);

    KoiPond pond_;
    std::shared_ptr<gfx::Surface> fishSurface_;
    int surfaceSize_ = 0;
    float deviceExtent_ = 0;
    int steps_ = 0;
    KoiMesh body_, fins_[2], tail_[2];
    std::vector<gfx::Point> scaled_;
};

std::unique_ptr<SkinRenderer> MakeKoiPondRenderer(const SkinMakeArgs& args);

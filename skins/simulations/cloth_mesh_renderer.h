#pragma once
// Cloth Mesh (skin 36): a woven surface in perspective drawn as a wireframe of one-pixel lines; a
// height field of travelling waves billows with the grain level, and note onsets and touches drop
// expanding ring ripples onto it.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/attribute_mesh.h"

#include <array>
#include <cstdint>
#include <vector>

struct ClothRipple {
    float x = 0, y = 0; // cloth coordinates: u across, v from the front row to the back
    float age = 0;      // seconds
    float amplitude = 0;
};

inline constexpr int kMaxClothRipples = 20;
inline constexpr float kClothRippleLife = 1.5f;
inline constexpr int kClothRows = 72;
inline constexpr int kClothColumns = 96;

// Appends a ripple; with kMaxClothRipples stored the oldest (largest age, first of equals) goes first.
void AddClothRipple(std::vector<ClothRipple>& ripples, float x, float y, float amplitude);

class ClothMeshRenderer : public SkinRenderer {
public:
    ClothMeshRenderer();
    void Advance(const FrameContext& frame);
    const std::vector<ClothRipple>& Ripples() const { return ripples_; }
    float Energy() const { return energy_; }

protected:
    void Reset() override;
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    std::vector<ClothRipple> ripples_;
    float energy_ = 0;
    float lastTouchX_ = -1, lastTouchY_ = -1;
    std::uint32_t rippleCounter_ = 0;
    std::vector<gfx::Point> points_; // screen point of each grid point
    std::vector<float> heights_;
    AttributeMesh mesh_;
};

std::unique_ptr<SkinRenderer> MakeClothMeshRenderer(const SkinMakeArgs& args);

#pragma once
// Cloud (skin 18): the granular cloud as a drifting swarm of soft glowing points. A pool of 640
// particles is reborn from the grains, from note onsets and from touch; every live particle is one
// sprite of a single mesh whose colour and sharpness come from a two-row float texture.
#include "skins/framework/skin_renderer.h"
#include "skins/framework/skin_renderer_registry.h"
#include "skins/simulations/attribute_mesh.h"

#include <array>
#include <cstdint>
#include <vector>

struct CloudParticle {
    float x = 0, y = 0;   // -1..1, y up
    float vx = 0, vy = 0; // units a second
    float life = 0, lifeAtBirth = 1.0f;
    float size = 0.5f; // size parameter
    float intensity = 0;
    float sparkle = 0; // below 0.55 the particle is drawn bright
    std::int32_t kind = 0;
    bool alive = false;
};

struct CloudVertex {
    float x, y;    // -1..1
    float size;    // fraction of the rect height
    float r, g, b; // colour
    float opacity; // at least 0.05
    float light;   // 0..1, the dot's sharpness
};

inline constexpr int kCloudParticles = 640;
inline constexpr int kMaxCloudPopulation = 630;
inline constexpr int kMaxCloudGrains = 96;

class CloudVizRenderer : public SkinRenderer {
public:
    explicit CloudVizRenderer(std::uint64_t seed);
    void ResetParticles();
    // One step for a rect of width x height pixels.
    void StepParticles(const VisualFrameInput& input, const FrameContext& frame, float width, float height);

    const std::vector<CloudVertex>& Vertices() const { return vertices_; }
    const std::array<CloudParticle, kCloudParticles>& Particles() const { return pool_; }
    std::array<CloudParticle, kCloudParticles>& Particles() { return pool_; }
    int TargetPopulation() const { return target_; }
    float TouchStrength() const { return touchStrength_; }

protected:
    void Reset() override { ResetParticles(); }
    bool Step(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;
    bool Draw(gfx::Canvas* canvas, const gfx::Rect& rect, const SkinFrame& frame) override;

private:
    float U(float low, float high) { return UniformFloatFromStream(stream_, low, high); }
    int Whole(int n); // 0..n-1
    void Emit(const CloudParticle& p, float lightBase, float tone, float heightPx, float touchX,
              float touchY);

    std::array<CloudParticle, kCloudParticles> pool_{};
    std::uint64_t stream_;
    float touchStrength_ = 0;
    std::int32_t lastGesture_ = 0;
    float onsetRow_ = 0;
    double lastOnset_ = -10;
    int target_ = 0;
    std::int32_t frameCounter_ = 0;
    std::vector<CloudVertex> vertices_;
    AttributeMesh mesh_;
};

std::unique_ptr<SkinRenderer> MakeCloudVizRenderer(const SkinMakeArgs& args);

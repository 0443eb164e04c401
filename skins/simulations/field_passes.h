#pragma once
// Pieces the GPU field simulations share: one full-target pass of a runtime effect, field children,
// field sizing from the view's aspect, the frame's touch and grains as the field models read them,
// the hashes their seeds and deposits use, and the rounded presentation into the skin rect.
// UI thread with the GL context current.
#include "skins/framework/frame_context.h"

#include "gfx/canvas.h"
#include "gfx/rect.h"
#include "gfx/runtime_effect.h"
#include "gfx/shader.h"
#include "gfx/surface.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace qvskia::field {

// The corner radius every field skin is clipped with.
inline constexpr float kSkinCorner = 8.0f;

// Makes the builder's shader and fills the whole surface with it in source blending (replacing the
// pixels); false, with the surface untouched, when no shader could be made.
bool DrawEffectIntoSurface(gfx::Surface& surface, const gfx::RuntimeEffectBuilder& builder);
// The same over rect on the canvas (the shader sees canvas coordinates); false, with the canvas
// untouched, when no shader could be made.
bool FillRectWithEffect(gfx::Canvas& canvas, const gfx::Rect& rect, const gfx::RuntimeEffectBuilder& builder);

// A snapshot of the surface as a clamped child; filter 0 nearest, 1 linear.
void SetSurfaceChild(gfx::RuntimeEffectBuilder& builder, const char* name, gfx::Surface& surface, int filter);

// Fills rect, clipped to its rounded corners, with the shader in the given blend mode; the shader
// sees the rect's own coordinates (origin at its top left) or, without localOrigin, the canvas's.
void PresentInRoundedRect(gfx::Canvas& canvas, const gfx::Rect& rect, std::shared_ptr<gfx::Shader> shader,
                          gfx::BlendMode mode, bool localOrigin = true);

struct FieldSize {
    int width = 0;
    int height = 0;
    bool operator==(const FieldSize&) const = default;
};

// The long side gets longSide texels, the short side follows the aspect of (width, height) (each at
// least 1), rounded half away from zero and raised to minShort.
FieldSize AspectFieldSize(int longSide, int minShort, float width, float height);

// The rect's size in device pixels.
gfx::Rect DeviceRect(const gfx::Canvas& canvas, const gfx::Rect& rect);

// The pointer as the field models read it.
struct FrameTouch {
    bool active = false;
    float x = 0.5f, y = 0.5f;   // 0..1 across and down the skin rect
    float dx = 0.0f, dy = 0.0f; // the last move
    float strength = 0.0f;      // at least 0.8 while moving
    int pressCount = 0;
};
FrameTouch TouchOf(const FrameContext& context);

// The grain kind a particle carries: the cloud head 0..2 that made it, -1 for other sources.
inline int GrainKind(const FrameParticle& grain) {
    return int(std::lround(grain.word5));
}

// fract(sin(v) x 43758.547) in single precision, as the field programs hash.
inline float SineHash(float v) {
    const float s = std::sin(v) * 43758.547f;
    return s - std::floor(s);
}

inline std::uint32_t LowBias32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// The low 24 bits of a hash as a value in 0..1.
inline float UnitOf24(std::uint32_t h) {
    return float(h & 0xFFFFFFu) / 16777216.0f;
}

} // namespace qvskia::field

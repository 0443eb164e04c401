#pragma once
#include <memory>

#include "gfx/color.h"

namespace gfx {

class Blender;
class Shader;

enum class BlendMode {
    kSrc,      // replace
    kSrcOver,  // normal
    kPlus,     // additive
    kModulate, // multiply by the source
};

// How geometry is filled or stroked. Defaults follow the usual canvas conventions: opaque black,
// fill, hairline-free width 0 (drawn 1 pixel wide), butt caps, miter joins, anti-aliasing off.
struct Paint {
    enum class Style { kFill, kStroke };
    enum class Cap { kButt, kRound, kSquare };
    enum class Join { kMiter, kRound, kBevel };

    Paint() = default;
    explicit Paint(Color c) : color(Color4f::FromColor(c)) {}

    void SetColor(Color c) { color = Color4f::FromColor(c); }
    void SetColor4f(Color4f c) { color = c; }
    void SetAlphaf(float a) { color.a = a; }
    void SetAlpha(unsigned a) { color.a = (a & 0xFF) / 255.0f; }
    Color GetColor() const;
    float GetAlphaf() const { return color.a; }
    void SetStyle(Style s) { style = s; }
    void SetStroke(bool stroke) { style = stroke ? Style::kStroke : Style::kFill; }
    void SetStrokeWidth(float w) { strokeWidth = w; }
    void SetStrokeCap(Cap c) { cap = c; }
    void SetStrokeJoin(Join j) { join = j; }
    void SetStrokeMiter(float m) { miterLimit = m; }
    void SetAntiAlias(bool aa) { antiAlias = aa; }
    void SetBlendMode(BlendMode m) { blendMode = m; }
    void SetShader(std::shared_ptr<Shader> s) { shader = std::move(s); }
    // A custom blender replaces the blend mode.
    void SetBlender(std::shared_ptr<Blender> b) { blender = std::move(b); }

    Color4f color{0, 0, 0, 1};
    Style style = Style::kFill;
    float strokeWidth = 0;
    Cap cap = Cap::kButt;
    Join join = Join::kMiter;
    float miterLimit = 4;
    bool antiAlias = false;
    BlendMode blendMode = BlendMode::kSrcOver;
    std::shared_ptr<Shader> shader;
    std::shared_ptr<Blender> blender;
};

inline Color Paint::GetColor() const {
    return ColorSetARGB(UnitToByte(color.a), UnitToByte(color.r), UnitToByte(color.g), UnitToByte(color.b));
}

} // namespace gfx

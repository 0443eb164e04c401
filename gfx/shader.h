#pragma once
#include <memory>
#include <vector>

#include "gfx/color.h"
#include "gfx/image_info.h"
#include "gfx/matrix.h"

namespace gfx {

class Image;
class RuntimeEffect;

// What fills a paint's geometry. Immutable once made; shared between paints.
class Shader {
public:
    enum class Kind { kLinearGradient, kRadialGradient, kImage, kRuntime };
    static constexpr int kMaxGradientStops = 8;

    // Two to kMaxGradientStops colours; positions (0..1, ascending) may be null for even spacing.
    // Null when the count is out of range.
    static std::shared_ptr<Shader> MakeLinearGradient(Point p0, Point p1, const Color* colors,
                                                      const float* positions, int count,
                                                      TileMode mode = TileMode::kClamp);
    static std::shared_ptr<Shader> MakeRadialGradient(Point center, float radius, const Color* colors,
                                                      const float* positions, int count,
                                                      TileMode mode = TileMode::kClamp);
    static std::shared_ptr<Shader> MakeImage(std::shared_ptr<const Image> image, TileMode tx, TileMode ty,
                                             SamplingOptions sampling, const Matrix* localMatrix);

    Kind GetKind() const { return kind_; }

    // Gradient data (unpremultiplied stop colours).
    Point p0{}, p1{};
    float radius = 0;
    std::vector<Color4f> stopColors;
    std::vector<float> stopPositions;
    TileMode tileX = TileMode::kClamp, tileY = TileMode::kClamp;
    // Image data.
    std::shared_ptr<const Image> image;
    SamplingOptions sampling;
    Matrix localMatrix; // shader space to local (canvas) space
    // Runtime data: the effect, its uniform bytes and its children (null children sample transparent).
    std::shared_ptr<const RuntimeEffect> effect;
    std::vector<unsigned char> uniforms;
    std::vector<std::shared_ptr<Shader>> children;

    explicit Shader(Kind k) : kind_(k) {}

private:
    Kind kind_;
};

} // namespace gfx

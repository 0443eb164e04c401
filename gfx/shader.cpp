/*
 * Checks the inputs of gradient and image shaders and stores them as plain data in a new Shader,
 * without drawing. Bad input gives null, so callers must test the result.
 */
#include "gfx/shader.h"

#include "gfx/image.h"

namespace gfx {

namespace {
// Refuses before adding any stop. The lower limit of two also keeps the even spacing from dividing
// by zero.
bool FillStops(Shader& s, const Color* colors, const float* positions, int count) {
    if (!colors || count < 2 || count > Shader::kMaxGradientStops)
        return false;
    float last = 0;
    for (int i = 0; i < count; ++i) {
        s.stopColors.push_back(Color4f::FromColor(colors[i]));
        // Three stops without positions land at 0, 0.5 and 1.
        float p = positions ? positions[i] : (float)i / (float)(count - 1);
        // Given positions 0.5, 0.2 and 1.2 are stored as 0.5, 0.5 and 1.
        p = std::clamp(p, last, 1.0f); // keep them ascending
        s.stopPositions.push_back(p);
        last = p;
    }
    return true;
}
} // namespace

std::shared_ptr<Shader> Shader::MakeLinearGradient(Point p0, Point p1, const Color* colors,
                                                   const float* positions, int count, TileMode mode) {
    auto s = std::make_shared<Shader>(Kind::kLinearGradient);
    if (!FillStops(*s, colors, positions, count))
        return nullptr;
    s->p0 = p0;
    s->p1 = p1;
    s->tileX = s->tileY = mode;
    return s;
}

std::shared_ptr<Shader> Shader::MakeRadialGradient(Point center, float radius, const Color* colors,
                                                   const float* positions, int count, TileMode mode) {
    // The negated test refuses a NaN radius as well as zero and negative ones.
    if (!(radius > 0))
        return nullptr;
    auto s = std::make_shared<Shader>(Kind::kRadialGradient);
    if (!FillStops(*s, colors, positions, count))
        return nullptr;
    s->p0 = center;
    s->radius = radius;
    s->tileX = s->tileY = mode;
    return s;
}

std::shared_ptr<Shader> Shader::MakeImage(std::shared_ptr<const Image> image, TileMode tx, TileMode ty,
                                          SamplingOptions sampling, const Matrix* localMatrix) {
    if (!image)
        return nullptr;
    auto s = std::make_shared<Shader>(Kind::kImage);
    s->image = std::move(image);
    s->tileX = tx;
    s->tileY = ty;
    s->sampling = sampling;
    // A null matrix leaves the shader with its default-constructed one.
    if (localMatrix)
        s->localMatrix = *localMatrix;
    return s;
}

} // namespace gfx

#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "gfx/rect.h"

namespace gfx {

// An immutable triangle mesh: positions, optional texture coordinates (where the paint's shader is
// evaluated) and optional 16-bit indices.
class Vertices {
public:
    enum class Mode { kTriangles, kTriangleStrip };

    // Null when there are no vertices or an index is out of range.
    static std::shared_ptr<Vertices> MakeCopy(Mode mode, int vertexCount, const Point* positions,
                                              const Point* texCoords, int indexCount = 0,
                                              const uint16_t* indices = nullptr);

    Mode GetMode() const { return mode_; }
    const std::vector<Point>& Positions() const { return positions_; }
    const std::vector<Point>& TexCoords() const { return texCoords_; }
    const std::vector<uint16_t>& Indices() const { return indices_; }
    const Rect& Bounds() const { return bounds_; }

private:
    Vertices() = default;
    Mode mode_ = Mode::kTriangles;
    std::vector<Point> positions_, texCoords_;
    std::vector<uint16_t> indices_;
    Rect bounds_;
};

} // namespace gfx

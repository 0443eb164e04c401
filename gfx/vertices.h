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
    friend class VertexBuilder;
    Vertices() = default;
    Mode mode_ = Mode::kTriangles;
    std::vector<Point> positions_, texCoords_;
    std::vector<uint16_t> indices_;
    Rect bounds_;
};

// A mesh that is refilled every frame: its arrays keep their capacity, so a renderer whose mesh
// keeps its size allocates nothing after the first frame. UI thread.
class VertexBuilder {
public:
    // Sizes the mesh for the next fill; the contents are left as they were.
    void Reset(Vertices::Mode mode, int vertexCount, int indexCount, bool texCoords);

    Point* Positions() { return mesh_.positions_.data(); }
    Point* TexCoords() { return mesh_.texCoords_.empty() ? nullptr : mesh_.texCoords_.data(); }
    uint16_t* Indices() { return mesh_.indices_.empty() ? nullptr : mesh_.indices_.data(); }
    int VertexCount() const { return (int)mesh_.positions_.size(); }

    // The filled mesh with its bounds; null when it has no vertices or an index is out of range.
    const Vertices* Finish();

private:
    Vertices mesh_;
};

} // namespace gfx

/*
 * Builds triangle meshes in two ways: an independent checked copy, or a builder whose arrays are
 * refilled in place. For the builder, call Reset, write through its pointers, then call Finish.
 */
#include "gfx/vertices.h"

#include <algorithm>

namespace gfx {

std::shared_ptr<Vertices> Vertices::MakeCopy(Mode mode, int vertexCount, const Point* positions,
                                             const Point* texCoords, int indexCount,
                                             const uint16_t* indices) {
    if (vertexCount <= 0 || !positions || indexCount < 0 || (indexCount > 0 && !indices))
        return nullptr;
    // Indices are checked before anything is copied; with 4 vertices, index 4 is refused.
    for (int i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            return nullptr;
    std::shared_ptr<Vertices> v(new Vertices());
    v->mode_ = mode;
    v->positions_.assign(positions, positions + vertexCount);
    if (texCoords)
        v->texCoords_.assign(texCoords, texCoords + vertexCount);
    if (indexCount > 0)
        v->indices_.assign(indices, indices + indexCount);
    v->bounds_ = Rect::MakeBounds(positions, (size_t)vertexCount);
    return v;
}

// Fetch the array pointers again after this, since growing can move the arrays. Negative counts
// become zero.
void VertexBuilder::Reset(Vertices::Mode mode, int vertexCount, int indexCount, bool texCoords) {
    mesh_.mode_ = mode;
    mesh_.positions_.resize((size_t)std::max(vertexCount, 0));
    mesh_.texCoords_.resize(texCoords ? mesh_.positions_.size() : 0);
    mesh_.indices_.resize((size_t)std::max(indexCount, 0));
}

// Computes the bounds afresh because positions are written through raw pointers. The result
// belongs to the builder and changes with its next fill.
const Vertices* VertexBuilder::Finish() {
    const size_t n = mesh_.positions_.size();
    if (n == 0)
        return nullptr;
    for (uint16_t i : mesh_.indices_)
        if (i >= n)
            return nullptr;
    mesh_.bounds_ = Rect::MakeBounds(mesh_.positions_.data(), n);
    return &mesh_;
}

} // namespace gfx

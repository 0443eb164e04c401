#include "gfx/vertices.h"

namespace gfx {

std::shared_ptr<Vertices> Vertices::MakeCopy(Mode mode, int vertexCount, const Point* positions,
                                             const Point* texCoords, int indexCount,
                                             const uint16_t* indices) {
    if (vertexCount <= 0 || !positions || indexCount < 0 || (indexCount > 0 && !indices))
        return nullptr;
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

} // namespace gfx

#pragma once
// Private to gfx: a GL texture and its owner context.
#include <cstdint>
#include <memory>

#include "gfx/gl_api.h"
#include "gfx/image_info.h"

namespace gfx {

class GpuContext;

// Rows are stored bottom-up (image row 0 is the last GL row), the order GL renders in, so render
// targets and uploads share one orientation.
struct GpuTexture {
    GLuint id = 0;
    int width = 0, height = 0;
    ColorType colorType = kN32_ColorType;
    uint64_t contextId = 0;
    std::weak_ptr<void> contextAlive;

    GpuTexture() = default;
    GpuTexture(const GpuTexture&) = delete;
    GpuTexture& operator=(const GpuTexture&) = delete;
    ~GpuTexture();

    // Allocates storage; pixels (top-down rows, tightly packed) may be null.
    static std::shared_ptr<GpuTexture> Make(GpuContext& ctx, const ImageInfo& info, const void* pixels,
                                            size_t rowBytes);
    // Builds the mipmap chain when the texture changed since it was last built.
    void EnsureMipmaps();
    bool mipmapsValid = false;
    // Replaces a region with top-down rows.
    void Write(int x, int y, const ImageInfo& info, const void* pixels, size_t rowBytes);
};

void GlFormatFor(ColorType ct, GLenum* internalFormat, GLenum* format, GLenum* type);

} // namespace gfx

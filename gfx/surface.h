#pragma once
#include <memory>

#include "gfx/image_info.h"
#include "gfx/rect.h"

namespace gfx {

class Canvas;
class GpuContext;
class Image;
struct GpuTexture;

// A render target: an offscreen texture with a stencil buffer, or a window's framebuffer.
// UI thread, with the owning context's GL context current.
class Surface : public std::enable_shared_from_this<Surface> {
public:
    // Null when the format cannot be rendered to or the size is empty.
    static std::shared_ptr<Surface> MakeRenderTarget(GpuContext* ctx, const ImageInfo& info);
    // Wraps an existing framebuffer (0 for a window) of the given size; rows are bottom-up.
    static std::shared_ptr<Surface> WrapFramebuffer(GpuContext* ctx, unsigned fbo, int width, int height);
    ~Surface();

    // A new offscreen surface on the same context.
    std::shared_ptr<Surface> MakeSurface(const ImageInfo& info) const;
    Canvas* GetCanvas() { return canvas_.get(); }
    // Flushes pending drawing and returns an image of the current contents; later drawing on the
    // surface does not change the image.
    std::shared_ptr<Image> MakeImageSnapshot();
    // Synchronous read of a region into RGBA 8888 (premultiplied) or RGBA F32 pixels, top row first.
    bool ReadPixels(const ImageInfo& dstInfo, void* dst, size_t rowBytes, int srcX = 0, int srcY = 0);
    // Copies a region (device pixels, top-left origin) to the same place of another surface of the
    // same context, as a window shows the picture kept offscreen.
    bool CopyTo(Surface& dst, const IRect& area);
    // Replaces a region with premultiplied pixels of any of the image colour types.
    bool WritePixels(const ImageInfo& srcInfo, const void* src, size_t rowBytes, int dstX = 0, int dstY = 0);

    int Width() const { return info_.width; }
    int Height() const { return info_.height; }
    const ImageInfo& Info() const { return info_; }
    GpuContext* Context() const { return ctx_; }

    // Private to gfx.
    unsigned Framebuffer() const { return fbo_; }
    // Called before drawing: gives the surface a texture of its own when a snapshot shares it.
    void PrepareForWrite(bool discardContents);

private:
    Surface() = default;
    GpuContext* ctx_ = nullptr;
    ImageInfo info_;
    unsigned fbo_ = 0, stencil_ = 0;
    bool ownsFbo_ = false;
    std::shared_ptr<GpuTexture> texture_;
    std::unique_ptr<Canvas> canvas_;
    std::weak_ptr<void> alive_;
};

bool IsRenderable(ColorType ct);

} // namespace gfx

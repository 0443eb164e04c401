/*
 * Manages drawing targets that are either a texture with its own framebuffer and stencil buffer,
 * or a framebuffer owned by someone else. Each surface has a Canvas, which is flushed before
 * pixels are read, copied or replaced so that pending drawing lands first. A snapshot shares the
 * surface's texture instead of copying it, and the copy is put off until the next write, when
 * PrepareForWrite swaps in a fresh texture. Surfaces without a texture have nothing to share, so
 * their snapshots are copied at once.
 */
#include "gfx/surface.h"

#include "gfx/gl_api.h"

#include <cstring>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/gpu_context.h"
#include "gfx/gpu_texture.h"
#include "gfx/image.h"

namespace gfx {

namespace {
constexpr int kMaxSurfaceSize = 16384;

// Copies level 0 by a framebuffer blit, using the context's two helper framebuffers. The caller's
// read and draw bindings are put back afterwards, but the scissor test stays off.
void CopyTexture(GpuContext& ctx, GLuint from, GLuint to, int w, int h) {
    GLint prevRead = 0, prevDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ctx.ReadFramebuffer());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ctx.DrawFramebuffer());
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to, 0);
    // The scissor test also clips blits, so a leftover clip would leave part of the copy
    // unwritten.
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)prevRead);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)prevDraw);
}
} // namespace

bool IsRenderable(ColorType ct) {
    return ct != ColorType::kGray_8;
}

// Every failure after the surface object exists simply returns null: dropping the last reference
// runs the destructor, which deletes whichever GL objects were made by then. On return from a
// completed setup, framebuffer 0 is bound.
std::shared_ptr<Surface> Surface::MakeRenderTarget(GpuContext* ctx, const ImageInfo& info) {
    if (!ctx || info.IsEmpty() || info.width > kMaxSurfaceSize || info.height > kMaxSurfaceSize ||
        !IsRenderable(info.colorType))
        return nullptr;
    ctx->Flush();
    std::shared_ptr<Surface> s(new Surface());
    s->ctx_ = ctx;
    // Lets the destructor find out whether the context still exists, which the raw ctx_ pointer
    // cannot tell.
    s->alive_ = ctx->AliveToken();
    s->info_ = info;
    s->texture_ = GpuTexture::Make(*ctx, info, nullptr, 0);
    if (!s->texture_)
        return nullptr;
    glGenFramebuffers(1, &s->fbo_);
    s->ownsFbo_ = true;
    glBindFramebuffer(GL_FRAMEBUFFER, s->fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->texture_->id, 0);
    glGenRenderbuffers(1, &s->stencil_);
    glBindRenderbuffer(GL_RENDERBUFFER, s->stencil_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, info.width, info.height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s->stencil_);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The texture was made without pixel data, so it is cleared to transparent and the stencil to
    // zero. The scissor test would limit glClear and has to be off.
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return nullptr;
    // The canvas gets a raw pointer to its surface, which owns it, so neither keeps the other
    // alive in a cycle.
    s->canvas_ = std::make_unique<Canvas>(s.get(), ctx);
    return s;
}

// Leaves texture_ null and ownsFbo_ false. The first makes PrepareForWrite do nothing and
// WritePixels refuse; the second keeps the destructor from deleting the caller's framebuffer.
std::shared_ptr<Surface> Surface::WrapFramebuffer(GpuContext* ctx, GLuint fbo, int width, int height) {
    if (!ctx || width <= 0 || height <= 0)
        return nullptr;
    std::shared_ptr<Surface> s(new Surface());
    s->ctx_ = ctx;
    s->alive_ = ctx->AliveToken();
    s->info_ = ImageInfo::Make(width, height, kN32_ColorType);
    s->fbo_ = fbo;
    s->canvas_ = std::make_unique<Canvas>(s.get(), ctx);
    return s;
}

Surface::~Surface() {
    // The canvas goes first, while the surface it points to still has its members and framebuffer.
    canvas_.reset();
    if (alive_.expired())
        return; // the context and its GL objects are gone
    if (ownsFbo_ && fbo_)
        glDeleteFramebuffers(1, &fbo_);
    if (stencil_)
        glDeleteRenderbuffers(1, &stencil_);
}

std::shared_ptr<Surface> Surface::MakeSurface(const ImageInfo& info) const {
    return MakeRenderTarget(ctx_, info);
}

// Copy on write: a use count above one means something besides this surface holds the texture, so
// drawing must go to a new one. With discardContents the old pixels are not carried over, which is
// right only if the caller replaces all of them.
void Surface::PrepareForWrite(bool discardContents) {
    if (!texture_)
        return;
    texture_->mipmapsValid = false; // drawing is about to change level 0
    if (texture_.use_count() <= 1)
        return;
    auto fresh = GpuTexture::Make(*ctx_, info_, nullptr, 0);
    if (!fresh)
        return; // keep drawing into the shared texture rather than nowhere
    if (!discardContents)
        CopyTexture(*ctx_, texture_->id, fresh->id, info_.width, info_.height);
    // The copy above reads the old texture, so the swap has to come after it. The framebuffer
    // still has the old texture attached and must be pointed at the new one, or drawing would
    // change the snapshot.
    texture_ = std::move(fresh);
    GLint prev = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &prev);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_->id, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)prev);
}

std::shared_ptr<Image> Surface::MakeImageSnapshot() {
    canvas_->Flush();
    if (texture_)
        return Image::MakeFromTexture(texture_);
    // A window framebuffer: copy it out.
    auto copy = GpuTexture::Make(*ctx_, info_, nullptr, 0);
    // Copying rows in framebuffer order keeps them bottom-up, as they are in an offscreen
    // surface's texture.
    if (!copy)
        return nullptr;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindTexture(GL_TEXTURE_2D, copy->id);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, info_.width, info_.height);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return Image::MakeFromTexture(std::move(copy));
}

// The region must lie wholly inside the surface; it is refused, not clipped. A rowBytes of zero
// means tightly packed rows.
bool Surface::ReadPixels(const ImageInfo& dstInfo, void* dst, size_t rowBytes, int srcX, int srcY) {
    if (!dst || dstInfo.IsEmpty())
        return false;
    if (dstInfo.colorType != ColorType::kRGBA_8888 && dstInfo.colorType != ColorType::kRGBA_F32)
        return false;
    if (srcX < 0 || srcY < 0 || srcX + dstInfo.width > info_.width || srcY + dstInfo.height > info_.height)
        return false;
    const size_t minRow = dstInfo.MinRowBytes();
    if (rowBytes == 0)
        rowBytes = minRow;
    if (rowBytes < minRow)
        return false;
    canvas_->Flush();
    // Reading into a temporary buffer allows the rows to be turned over, and leaves dst untouched
    // if GL reports an error.
    std::vector<unsigned char> tmp(minRow * dstInfo.height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    // For a window's default framebuffer, the pixels are taken from the back buffer.
    if (fbo_ == 0)
        glReadBuffer(GL_BACK);
    // Rows in the temporary buffer have no padding, as the minRow steps below expect; 4 is GL's
    // default and is restored afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const bool isFloat = dstInfo.colorType == ColorType::kRGBA_F32;
    // GL counts rows from the bottom. On a surface 100 high, srcY 10 with height 20 starts at GL
    // row 70; output row 0 then comes from the last row read, GL row 89.
    glReadPixels(srcX, info_.height - (srcY + dstInfo.height), dstInfo.width, dstInfo.height, GL_RGBA,
                 isFloat ? GL_FLOAT : GL_UNSIGNED_BYTE, tmp.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (glGetError() != GL_NO_ERROR)
        return false;
    for (int y = 0; y < dstInfo.height; ++y)
        std::memcpy(static_cast<unsigned char*>(dst) + y * rowBytes,
                    tmp.data() + (dstInfo.height - 1 - y) * minRow, minRow);
    return true;
}

// The area is clipped to both surfaces, and an empty remainder returns false.
bool Surface::CopyTo(Surface& dst, const IRect& area) {
    const IRect a =
        area.Intersect({0, 0, info_.width, info_.height}).Intersect({0, 0, dst.Width(), dst.Height()});
    if (a.IsEmpty() || dst.ctx_ != ctx_)
        return false;
    canvas_->Flush();
    // Earlier drawing on the destination must land now, or it would later cover the copied pixels.
    // Its contents are kept because the area may be only a part of it.
    dst.canvas_->Flush();
    dst.PrepareForWrite(false);
    GLint prevRead = 0, prevDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prevRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &prevDraw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst.fbo_);
    glDisable(GL_SCISSOR_TEST);
    // Both are bottom-up in GL: flip the rows of the top-left area.
    const int y0 = info_.height - a.bottom, y1 = info_.height - a.top;
    // Each surface flips with its own height: for top 10 and bottom 30, a height of 100 gives rows
    // 70 to 90 and a height of 50 gives rows 20 to 40.
    const int d0 = dst.Height() - a.bottom, d1 = dst.Height() - a.top;
    glBlitFramebuffer(a.left, y0, a.right, y1, a.left, d0, a.right, d1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    ctx_->CountDrawCall();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)prevRead);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, (GLuint)prevDraw);
    return true;
}

bool Surface::WritePixels(const ImageInfo& srcInfo, const void* src, size_t rowBytes, int dstX, int dstY) {
    if (!texture_ || !src || srcInfo.IsEmpty())
        return false;
    if (rowBytes != 0 && rowBytes < srcInfo.MinRowBytes())
        return false; // rows would overlap and the last one would be read past its end
    if (dstX < 0 || dstY < 0 || dstX + srcInfo.width > info_.width || dstY + srcInfo.height > info_.height)
        return false;
    canvas_->Flush();
    // When the write covers the whole surface, a shared texture can be replaced without first
    // copying pixels that are about to be overwritten.
    const bool whole =
        dstX == 0 && dstY == 0 && srcInfo.width == info_.width && srcInfo.height == info_.height;
    PrepareForWrite(whole);
    if (srcInfo.colorType == ColorType::kGray_8) {
        // Textures of a surface are RGBA: expand gray to opaque RGBA 8888.
        std::vector<unsigned char> rgba((size_t)srcInfo.width * srcInfo.height * 4);
        for (int y = 0; y < srcInfo.height; ++y)
            for (int x = 0; x < srcInfo.width; ++x) {
                // Gray takes one byte per pixel, so a zero rowBytes steps by the width.
                unsigned char g =
                    static_cast<const unsigned char*>(src)[y * (rowBytes ? rowBytes : srcInfo.width) + x];
                unsigned char* p = &rgba[((size_t)y * srcInfo.width + x) * 4];
                p[0] = p[1] = p[2] = g;
                p[3] = 255;
            }
        texture_->Write(dstX, dstY, ImageInfo::Make(srcInfo.width, srcInfo.height, ColorType::kRGBA_8888),
                        rgba.data(), 0);
    } else {
        texture_->Write(dstX, dstY, srcInfo, src, rowBytes);
    }
    return glGetError() == GL_NO_ERROR;
}

} // namespace gfx

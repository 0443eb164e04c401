/*
 * Carries pictures from a PNG file, a PNG buffer or raw pixels into GL textures. A file is read
 * whole and decoded into premultiplied bytes, which are copied into a tightly packed image; the
 * first request for a texture uploads that copy and keeps the result for later requests from the
 * same context. Memory holds rows top-down and GL holds them bottom-up, and the upload turns them
 * over. The texture functions need the owning GL context to be current and unbind what they bound.
 */
#include "gfx/image.h"

#include <png.h>

#include <cstdio>
#include <cstring>

#include "gfx/gpu_context.h"
#include "gfx/gpu_texture.h"
#include "gfx/shader.h"

namespace gfx {

void GlFormatFor(ColorType ct, GLenum* internalFormat, GLenum* format, GLenum* type) {
    switch (ct) {
    case ColorType::kRGBA_8888:
        *internalFormat = GL_RGBA8, *format = GL_RGBA, *type = GL_UNSIGNED_BYTE;
        return;
    // Gray sits in the red channel alone; the swizzle set in GpuTexture::Make spreads it when a
    // shader reads it.
    case ColorType::kGray_8:
        *internalFormat = GL_R8, *format = GL_RED, *type = GL_UNSIGNED_BYTE;
        return;
    case ColorType::kRGBA_F16:
        *internalFormat = GL_RGBA16F, *format = GL_RGBA, *type = GL_HALF_FLOAT;
        return;
    case ColorType::kRGBA_F32:
        *internalFormat = GL_RGBA32F, *format = GL_RGBA, *type = GL_FLOAT;
        return;
    }
}

// A texture name means nothing once its context is gone, so an expired token skips the delete.
GpuTexture::~GpuTexture() {
    if (id && !contextAlive.expired())
        glDeleteTextures(1, &id);
}

namespace {
// Uploads top-down rows into the bottom-up texture row order.
void UploadRows(int x, int y, int texHeight, const ImageInfo& info, const void* pixels, size_t rowBytes) {
    GLenum internal, format, type;
    GlFormatFor(info.colorType, &internal, &format, &type);
    // Rows of one-byte pixels, or with an odd stride, need not start on GL's default four-byte
    // boundary.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const size_t bpp = BytesPerPixel(info.colorType);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(rowBytes / bpp));
    const auto* src = static_cast<const unsigned char*>(pixels);
    for (int row = 0; row < info.height; ++row) {
        // In a texture 4 rows high, the first source row written at y = 1 lands in GL row 4 - 1 -
        // 1 = 2.
        const int glRow = texHeight - 1 - (y + row);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, glRow, info.width, 1, format, type, src + row * rowBytes);
    }
    // Unpack settings belong to the context, so GL's defaults go back for later uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}
} // namespace

std::shared_ptr<GpuTexture> GpuTexture::Make(GpuContext& ctx, const ImageInfo& info, const void* pixels,
                                             size_t rowBytes) {
    if (info.IsEmpty())
        return nullptr;
    auto t = std::make_shared<GpuTexture>();
    t->width = info.width;
    t->height = info.height;
    t->colorType = info.colorType;
    t->contextId = ctx.Id();
    t->contextAlive = ctx.AliveToken();
    GLenum internal, format, type;
    GlFormatFor(info.colorType, &internal, &format, &type);
    // Clears errors left by earlier calls, so that the check below sees only those of this
    // allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &t->id);
    glBindTexture(GL_TEXTURE_2D, t->id);
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)internal, info.width, info.height, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Only level 0 exists yet; EnsureMipmaps lifts this limit when it builds the rest.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    if (info.colorType == ColorType::kGray_8) {
        const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    // Returning here drops the last reference, and the destructor deletes the texture name.
    if (glGetError() != GL_NO_ERROR) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return nullptr;
    }
    if (pixels)
        UploadRows(0, 0, info.height, info, pixels, rowBytes ? rowBytes : info.MinRowBytes());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

void GpuTexture::EnsureMipmaps() {
    if (mipmapsValid)
        return;
    glBindTexture(GL_TEXTURE_2D, id);
    // glGenerateMipmap stops at the maximum level, so the 0 set by Make would leave it nothing to
    // build.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    mipmapsValid = true;
}

// The info describes the region, not the texture. The region must lie inside the texture, and y
// counts from the top.
void GpuTexture::Write(int x, int y, const ImageInfo& info, const void* pixels, size_t rowBytes) {
    mipmapsValid = false;
    glBindTexture(GL_TEXTURE_2D, id);
    UploadRows(x, y, height, info, pixels, rowBytes ? rowBytes : info.MinRowBytes());
    glBindTexture(GL_TEXTURE_2D, 0);
}

std::shared_ptr<Image> Image::MakeFromPixels(const ImageInfo& info, const void* pixels, size_t rowBytes) {
    if (info.IsEmpty() || !pixels)
        return nullptr;
    const size_t minRow = info.MinRowBytes();
    if (rowBytes == 0)
        rowBytes = minRow;
    // A stride shorter than a row would make the rows overlap; 0 was already taken as tightly
    // packed.
    if (rowBytes < minRow)
        return nullptr;
    std::shared_ptr<Image> img(new Image());
    img->info_ = info;
    // Padding is dropped: for 3 RGBA pixels with a stride of 16, each row copies 12 bytes and the
    // source steps by 16.
    img->cpuPixels_.resize(minRow * info.height);
    for (int y = 0; y < info.height; ++y)
        std::memcpy(img->cpuPixels_.data() + y * minRow,
                    static_cast<const unsigned char*>(pixels) + y * rowBytes, minRow);
    return img;
}

// cpuPixels_ stays empty, which marks the image as texture-backed and ties it to the context of
// that texture.
std::shared_ptr<Image> Image::MakeFromTexture(std::shared_ptr<GpuTexture> texture) {
    if (!texture)
        return nullptr;
    std::shared_ptr<Image> img(new Image());
    img->info_ = ImageInfo::Make(texture->width, texture->height, texture->colorType);
    img->texture_ = std::move(texture);
    return img;
}

std::shared_ptr<GpuTexture> Image::Texture(GpuContext& ctx) const {
    if (texture_ && texture_->contextId == ctx.Id())
        return texture_;
    if (cpuPixels_.empty())
        return nullptr; // a snapshot of another context
    // One texture is kept, so a request from another context replaces it. If Make fails, null is
    // stored and the next call tries again.
    texture_ = GpuTexture::Make(ctx, info_, cpuPixels_.data(), info_.MinRowBytes());
    return texture_;
}

std::shared_ptr<Shader> Image::MakeShader(TileMode tx, TileMode ty, SamplingOptions sampling,
                                          const Matrix* localMatrix) const {
    return Shader::MakeImage(shared_from_this(), tx, ty, sampling, localMatrix);
}

namespace {

// libpng reports through these instead of printing to stderr.
[[noreturn]] void PngError(png_structp png, png_const_charp) {
    // libpng does not allow an error handler to return; this jumps to the setjmp in
    // MakeFromPNGData.
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {
}

// A read position in the caller's buffer, which is not owned and must outlive the decode.
struct PngReadState {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* st = static_cast<PngReadState*>(png_get_io_ptr(png));
    // libpng's read callback has no result to report a short read with, so it must raise an error.
    if (st->pos + count > st->size)
        png_error(png, "truncated PNG data");
    std::memcpy(out, st->data + st->pos, count);
    st->pos += count;
}

} // namespace

std::shared_ptr<Image> Image::MakeFromPNGData(const void* data, size_t size, std::string* error) {
    auto fail = [&](const char* msg) -> std::shared_ptr<Image> {
        if (error)
            *error = msg;
        return nullptr;
    };
    if (!data || size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0)
        return fail("not a PNG file");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png)
        return fail("PNG decoder could not be made");
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return fail("PNG decoder could not be made");
    }
    PngReadState st{static_cast<const unsigned char*>(data), size, 0};
    // Everything that owns memory is made before the jump point: a longjmp skips destructors.
    std::vector<unsigned char> pixels;
    std::vector<png_bytep> rows;
    int width = 0, height = 0;
    // setjmp returns 0 at first and non-zero when PngError jumps back. png, info and error are not
    // changed in between, so they are still valid to use here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail("corrupt PNG data");
    }
    png_set_read_fn(png, &st, ReadFromMemory);
    png_read_info(png, info);
    width = (int)png_get_image_width(png, info);
    height = (int)png_get_image_height(png, info);
    // Checked before any pixel memory is taken: the largest size allowed needs 16384 * 16384 * 4
    // bytes, which is 1 GiB.
    constexpr int kMaxDimension = 16384;
    if (width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail("PNG size out of range");
    }
    // These conversions bring each colour type to 8-bit RGBA: palettes and low bit depths are
    // expanded, 16-bit samples cut to 8, gray is copied to three channels, and opaque alpha is
    // added where there is none.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Applies the conversions to the row size that png_get_rowbytes reports.
    png_read_update_info(png, info);
    // The row pointers below are width * 4 bytes apart, so a longer row would run into the next.
    if (png_get_rowbytes(png, info) != (size_t)width * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail("unsupported PNG layout");
    }
    pixels.resize((size_t)width * height * 4);
    rows.resize((size_t)height);
    // The pointers lead into pixels, which must not be resized until the read is over.
    for (int y = 0; y < height; ++y)
        rows[y] = pixels.data() + (size_t)y * width * 4;
    png_read_image(png, rows.data());
    // Reads on to the end chunk, so data cut off after the picture fails too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // Premultiplies, with 127 added to round to nearest: colour 199 at alpha 128 gives 25599 / 255
    // = 100, where plain division would give 99. Alpha 255 leaves colours as they are.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const unsigned a = pixels[i + 3];
        for (int c = 0; c < 3; ++c)
            pixels[i + c] = (unsigned char)((pixels[i + c] * a + 127) / 255);
    }
    return MakeFromPixels(ImageInfo::Make(width, height, ColorType::kRGBA_8888), pixels.data(),
                          (size_t)width * 4);
}

std::shared_ptr<Image> Image::MakeFromPNGFile(const std::string& path, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        if (error)
            *error = "cannot open " + path;
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    unsigned char buf[65536];
    size_t n;
    // An empty file leaves no bytes, and the decoder then reports that it is not a PNG file.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return MakeFromPNGData(bytes.data(), bytes.size(), error);
}

} // namespace gfx

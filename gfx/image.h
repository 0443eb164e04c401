#pragma once
#include <memory>
#include <string>
#include <vector>

#include "gfx/image_info.h"
#include "gfx/matrix.h"

namespace gfx {

class GpuContext;
class Shader;
struct GpuTexture;

// An immutable picture: CPU pixels uploaded on first use, or a GPU texture (a surface snapshot).
class Image : public std::enable_shared_from_this<Image> {
public:
    // Copies premultiplied pixels; null for an empty size or null pixels.
    static std::shared_ptr<Image> MakeFromPixels(const ImageInfo& info, const void* pixels, size_t rowBytes);
    // Decodes a PNG file or buffer (any PNG colour type) into premultiplied RGBA 8888.
    static std::shared_ptr<Image> MakeFromPNGFile(const std::string& path, std::string* error = nullptr);
    static std::shared_ptr<Image> MakeFromPNGData(const void* data, size_t size,
                                                  std::string* error = nullptr);
    static std::shared_ptr<Image> MakeFromTexture(std::shared_ptr<GpuTexture> texture);

    int Width() const { return info_.width; }
    int Height() const { return info_.height; }
    const ImageInfo& Info() const { return info_; }
    ColorType GetColorType() const { return info_.colorType; }
    bool IsTextureBacked() const { return !cpuPixels_.size(); }

    std::shared_ptr<Shader> MakeShader(TileMode tx, TileMode ty, SamplingOptions sampling,
                                       const Matrix* localMatrix = nullptr) const;

    // UI thread, with ctx's GL context current: the texture, uploading CPU pixels on first use.
    std::shared_ptr<GpuTexture> Texture(GpuContext& ctx) const;

private:
    Image() = default;
    ImageInfo info_;
    std::vector<unsigned char> cpuPixels_; // tightly packed top-down rows
    mutable std::shared_ptr<GpuTexture> texture_;
};

} // namespace gfx

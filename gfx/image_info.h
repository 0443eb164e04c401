/*
 * Describes how pixels are laid out in memory and how an image is sampled, as plain values that
 * constant expressions can use. The row size follows from the width and the pixel format.
 */
#pragma once
#include <cstddef>

namespace gfx {

// Pixel formats of images and surfaces; colours are premultiplied.
enum class ColorType {
    kRGBA_8888, // the N32 format of this layer
    kGray_8,
    kRGBA_F16,
    kRGBA_F32,
};

constexpr ColorType kN32_ColorType = ColorType::kRGBA_8888;

constexpr size_t BytesPerPixel(ColorType ct) {
    switch (ct) {
    case ColorType::kRGBA_8888:
        return 4;
    case ColorType::kGray_8:
        return 1;
    case ColorType::kRGBA_F16:
        return 8;
    case ColorType::kRGBA_F32:
        return 16;
    }
    // Reached only by a value outside the enum.
    return 4;
}

struct ImageInfo {
    int width = 0;
    int height = 0;
    ColorType colorType = kN32_ColorType;

    static constexpr ImageInfo Make(int w, int h, ColorType ct) { return {w, h, ct}; }
    // The width is widened before multiplying, so large rows do not overflow int; test IsEmpty
    // first, as a negative width would wrap.
    constexpr size_t MinRowBytes() const { return (size_t)width * BytesPerPixel(colorType); }
    constexpr bool IsEmpty() const { return width <= 0 || height <= 0; }
};

enum class TileMode { kClamp, kRepeat, kMirror };
enum class FilterMode { kNearest, kLinear };

enum class MipmapMode { kNone, kNearest, kLinear };

struct SamplingOptions {
    FilterMode filter = FilterMode::kNearest;
    MipmapMode mipmap = MipmapMode::kNone;
    constexpr SamplingOptions() = default;
    // Explicit, so a bare FilterMode does not turn into sampling options unnoticed.
    constexpr explicit SamplingOptions(FilterMode f, MipmapMode m = MipmapMode::kNone)
        : filter(f), mipmap(m) {}
};

} // namespace gfx

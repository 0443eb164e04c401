#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// A PNG file's pixels as 8-bit RGBA, top row first; false when it cannot be read.
inline bool ReadPngRgba(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        return false;
    }
    width = int(image.width);
    height = int(image.height);
    return true;
}

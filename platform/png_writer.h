#pragma once
#include <string>

namespace platform {

// Writes 8-bit RGBA pixels (top row first, unpremultiplied) as a PNG file. Returns an empty string
// on success, else a message.
std::string WritePng(const std::string& path, int width, int height, const unsigned char* rgba,
                     size_t rowBytes);

} // namespace platform

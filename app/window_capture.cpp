/*
 * Copies a window rectangle into memory as RGBA and writes it out as a PNG, and builds
 * time-stamped names for such pictures.
 */
#include "app/window_capture.h"

#include "platform/png_writer.h"
#include "platform/x11_window_tools.h"

#include <cstdlib>
#include <vector>

bool CaptureWindowPng(void* display, unsigned long window, int x, int y, int width, int height,
                      const std::string& path) {
    if (display == nullptr || window == 0 || path.empty() || width <= 0 || height <= 0) {
        return false;
    }
    std::vector<std::uint8_t> rgba;
    if (!platform::CaptureWindowRgba(display, window, x, y, width, height, rgba)) {
        return false;
    }
    // WritePng answers with a text that is empty on success. A row is four bytes per pixel, so 800
    // pixels make 3200 bytes.
    return platform::WritePng(path, width, height, rgba.data(), std::size_t(width) * 4).empty();
}

std::string ScreenshotFileName(std::time_t now) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    // "/var/tmp/" becomes "/var/tmp", while a lone "/" is kept.
    if (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &local);
    return folder + "/Quorvel_screenshot_" + stamp + ".png";
}

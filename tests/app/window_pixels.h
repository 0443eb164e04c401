#pragma once

#include "platform/x11_window_tools.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// How many pixels of the window are the dialogs' accent colour (an OK button, a hovered item, the
// editor's knob arcs); -1 when the window cannot be read.
inline int AccentPixels(const std::string& display, unsigned long window, int width, int height) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) {
        return -1;
    }
    std::vector<std::uint8_t> rgba;
    const bool ok = platform::CaptureWindowRgba(dpy, window, 0, 0, width, height, rgba);
    XCloseDisplay(dpy);
    int n = 0;
    for (std::size_t i = 0; ok && i < rgba.size(); i += 4) {
        n += std::abs(rgba[i] - 0xD4) < 6 && std::abs(rgba[i + 1] - 0x7B) < 6 &&
             std::abs(rgba[i + 2] - 0x50) < 6;
    }
    return ok ? n : -1;
}

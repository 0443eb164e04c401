#pragma once

#include <ctime>
#include <string>

// Saves a rectangle of a window (the editor as drawn on screen) as an opaque PNG. False when the window
// or the path is missing, the rectangle is empty, the pixels cannot be read or the file not written.
bool CaptureWindowPng(void* display, unsigned long window, int x, int y, int width, int height,
                      const std::string& path);

// "<temporary folder>/Quorvel_screenshot_<YYYYmmdd_HHMMSS>.png", the folder from $TMPDIR (an absolute
// path), else /tmp. Two shots in one second share a name; the second replaces the first.
std::string ScreenshotFileName(std::time_t now);

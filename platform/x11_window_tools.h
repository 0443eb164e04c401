#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What a program's own top-level window needs of X11 beyond drawing: placement, size limits, its
// class, the screen scale, plain child windows, reading back its pixels and raising a window of an
// earlier instance. `display` is the Display* of the connection that owns the window. UI thread.
namespace platform {

struct ScreenArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// The work area of the current desktop (_NET_WORKAREA), else the whole screen.
ScreenArea WorkArea(void* display);
// Xft.dpi / 96 from the resource database; 1 when the server does not say.
float ReadScreenScale(void* display);
void SetWindowClass(void* display, unsigned long window, const std::string& name,
                    const std::string& className);
void SetSizeLimits(void* display, unsigned long window, int minWidth, int minHeight, int maxWidth,
                   int maxHeight);
void MoveResizeWindow(void* display, unsigned long window, int x, int y, int width, int height);

// A child window that only holds other windows (an embedded editor); 0 on failure.
unsigned long CreateContainerWindow(void* display, unsigned long parent, int x, int y, int width, int height);
void DestroyContainerWindow(void* display, unsigned long window);

// The pixels of a window's rectangle as the server holds them (visible children included), as RGBA with
// alpha 255, top row first. False when the window cannot be read.
bool CaptureWindowRgba(void* display, unsigned long window, int x, int y, int width, int height,
                       std::vector<std::uint8_t>& rgba);

// The first top-level window with this title and class on the display (its own connection); 0 for none.
unsigned long FindWindowNamed(const char* displayName, const std::string& title,
                              const std::string& className);
// Finds a top-level window with this title and class on the display (its own connection) and asks the
// window manager to activate it, raising it where no window manager runs. False when none was found.
bool RaiseWindowNamed(const char* displayName, const std::string& title, const std::string& className);

} // namespace platform

namespace platform {
// Delivers a key with these modifiers (ShiftMask 1, ControlMask 4) to the window whichever of its
// descendants has the focus, also when another client owns that descendant (an embedded editor).
void GrabKey(void* display, unsigned long window, unsigned long keysym, unsigned modifiers);
} // namespace platform

namespace platform {
// The window that has the keyboard focus (0 for none or the root) and a way to give it to a window,
// for modal layers that must take the keys from an embedded editor and give them back.
unsigned long FocusedWindow(void* display);
void FocusWindow(void* display, unsigned long window);
} // namespace platform

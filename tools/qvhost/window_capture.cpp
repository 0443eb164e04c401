/*
 * Reads a window's pixels out of the pixmap the X server keeps for it under the Composite
 * extension. KeepWindowContents turns that storage on and has to succeed first; ReadKeptContents
 * then names the pixmap, copies it to client memory and converts it to RGBA. X errors met during
 * the read set a flag through a temporary error handler, so a failed request gives an empty result
 * instead of ending the program as Xlib's default handler would.
 */
#include "tools/qvhost/window_capture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstddef>

namespace qvhost {

namespace {
bool failed = false;
int NoteError(Display*, XErrorEvent*) {
    failed = true;
    return 0;
}
} // namespace

bool KeepWindowContents(void* display, unsigned long window) {
    Display* dpy = static_cast<Display*>(display);
    int event = 0, error = 0, major = 0, minor = 2;
    if (dpy == nullptr || !XCompositeQueryExtension(dpy, &event, &error) ||
        !XCompositeQueryVersion(dpy, &major, &minor) || (major == 0 && minor < 2)) {
        return false; // naming a window's pixmap needs 0.2
    }
    XCompositeRedirectWindow(dpy, window, CompositeRedirectAutomatic);
    XSync(dpy, False);
    return true;
}

std::vector<unsigned char> ReadKeptContents(void* display, unsigned long window, int* width, int* height) {
    Display* dpy = static_cast<Display*>(display);
    std::vector<unsigned char> px;
    if (dpy == nullptr) {
        return px;
    }
    // Errors of earlier requests belong to the previous handler, so they are drained before
    // NoteError goes in and the flag is cleared.
    XSync(dpy, False);
    failed = false;
    XErrorHandler previous = XSetErrorHandler(NoteError);
    const Pixmap pixmap = XCompositeNameWindowPixmap(dpy, window);
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XImage* image = nullptr;
    if (pixmap != 0 && XGetGeometry(dpy, pixmap, &root, &x, &y, &w, &h, &border, &depth) && !failed) {
        image = XGetImage(dpy, pixmap, 0, 0, w, h, AllPlanes, ZPixmap);
    }
    XSync(dpy, False);
    // A pixmap has no visual: its pixels are laid out as the window's.
    XWindowAttributes attributes{};
    const bool visual = XGetWindowAttributes(dpy, window, &attributes) && attributes.visual != nullptr;
    const unsigned long rm = visual ? attributes.visual->red_mask : 0,
                        gm = visual ? attributes.visual->green_mask : 0,
                        bm = visual ? attributes.visual->blue_mask : 0;
    // Zero masks are refused because __builtin_ctzl is undefined for 0. Only this path writes
    // *width and *height.
    if (image != nullptr && !failed && rm != 0 && gm != 0 && bm != 0) {
        px.resize(std::size_t(w) * h * 4);
        for (unsigned row = 0; row < h; ++row) {
            for (unsigned col = 0; col < w; ++col) {
                const unsigned long p = XGetPixel(image, int(col), int(row));
                unsigned char* o = &px[(std::size_t(row) * w + col) * 4];
                // A mask's trailing zeros give the shift: with a red mask of 0xff0000 it is 16,
                // and pixel 0x336699 yields 0x33.
                o[0] = (unsigned char)((p & rm) >> __builtin_ctzl(rm));
                o[1] = (unsigned char)((p & gm) >> __builtin_ctzl(gm));
                o[2] = (unsigned char)((p & bm) >> __builtin_ctzl(bm));
                o[3] = 255;
            }
        }
        *width = int(w);
        *height = int(h);
    }
    if (image != nullptr) {
        XDestroyImage(image);
    }
    if (pixmap != 0) {
        XFreePixmap(dpy, pixmap);
    }
    // Brings in late errors, such as one from XFreePixmap, while NoteError is still installed.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return px;
}

} // namespace qvhost

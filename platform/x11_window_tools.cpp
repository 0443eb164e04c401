/*
 * Free functions that set up, place, capture, find and focus X windows through Xlib, along with
 * the screen's work area, its scale and key grabs. They keep no state of their own: most work on
 * the caller's connection, while the two searches by title and class open a connection and close
 * it again. Where a window of another client may vanish midway, the error handler is swapped for
 * one that ignores errors. That handler belongs to the whole process, so each swap is kept short,
 * and XSync runs before the old one returns so that late errors still meet the ignoring one.
 */
#include "platform/x11_window_tools.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

Display* Dpy(void* display) {
    return static_cast<Display*>(display);
}

// Errors on windows that vanished in between (another client's windows) are expected and ignored.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// Counts the zero bits below the mask's lowest set bit: 0xFF00 gives 8. The test for zero keeps an
// empty mask from looping forever and gives 0.
int ChannelShift(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Moves the mask down to bit 0 and counts its run of ones: 0xF800 becomes 0x1F, which gives 5.
int ChannelBits(unsigned long mask) {
    mask >>= ChannelShift(mask);
    int bits = 0;
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
    return bits;
}

std::uint8_t Channel(unsigned long pixel, unsigned long mask) {
    const int bits = ChannelBits(mask);
    // An empty mask must leave here, since the scaling below would divide by (1 << 0) - 1, which
    // is zero.
    if (bits == 0) {
        return 0;
    }
    const unsigned long value = (pixel & mask) >> ChannelShift(mask);
    // Wide channels drop their low bits, narrow ones are stretched so that full stays full: 10-bit
    // 1023 >> 2 is 255, and 5-bit 31 * 255 / 31 is 255 while 16 gives 131.
    return std::uint8_t(bits >= 8 ? value >> (bits - 8) : value * 255 / ((1ul << bits) - 1));
}

} // namespace

ScreenArea WorkArea(void* display) {
    Display* dpy = Dpy(display);
    // The whole default screen is the answer unless the property below proves usable.
    ScreenArea area{0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
    // With True the atom is looked up without being created, so None means that no client of this
    // server has named it yet.
    const Atom workArea = XInternAtom(dpy, "_NET_WORKAREA", True);
    if (workArea == None) {
        return area;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), workArea, 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 32 && count >= 4) {
        // Xlib hands out format 32 data as an array of C long, even where long has 64 bits, so
        // reading it as 32-bit integers would mix up the values. The first four are x, y, width
        // and height of the first desktop.
        const long* v = reinterpret_cast<const long*>(data);
        if (v[2] > 0 && v[3] > 0) {
            area = {int(v[0]), int(v[1]), int(v[2]), int(v[3])};
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    return area;
}

float ReadScreenScale(void* display) {
    // Xlib keeps this string from when the connection was opened, so a later change of the
    // resources is not seen through the same display.
    const char* resources = XResourceManagerString(Dpy(display));
    if (resources == nullptr) {
        return 1.0f;
    }
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    float scale = 1.0f;
    char* type = nullptr;
    XrmValue value{};
    if (db != nullptr && XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
        const float dpi = std::strtof(value.addr, nullptr);
        // The limits hold the scale between 0.25 and 8; 144 gives 1.5. Text that is no number
        // parses as 0 and so leaves the scale at 1.
        if (dpi >= 24.0f && dpi <= 768.0f) {
            scale = dpi / 96.0f;
        }
    }
    // value.addr points into the database, which therefore has to outlive the parsing above.
    if (db != nullptr) {
        XrmDestroyDatabase(db);
    }
    return scale;
}

void SetWindowClass(void* display, unsigned long window, const std::string& name,
                    const std::string& className) {
    XClassHint* hint = XAllocClassHint();
    if (hint == nullptr) {
        return;
    }
    // The hint's fields want writable strings. These copies own them until XSetClassHint has run,
    // and XFree then releases the struct alone.
    std::string n = name, c = className;
    hint->res_name = n.data();
    hint->res_class = c.data();
    XSetClassHint(Dpy(display), window, hint);
    XFree(hint);
    // The UTF-8 title as window managers read it.
    const Atom netName = XInternAtom(Dpy(display), "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(Dpy(display), "UTF8_STRING", False);
    char* title = nullptr;
    // Copies the title already stored in WM_NAME, byte for byte, so the title has to be set before
    // this call; without one, _NET_WM_NAME is left as it was.
    if (XFetchName(Dpy(display), window, &title) && title != nullptr) {
        XChangeProperty(Dpy(display), window, netName, utf8, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(title), int(std::strlen(title)));
        XFree(title);
    }
    XFlush(Dpy(display));
}

void SetSizeLimits(void* display, unsigned long window, int minWidth, int minHeight, int maxWidth,
                   int maxHeight) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) {
        return;
    }
    // The call below replaces the whole WM_NORMAL_HINTS property, so limits set earlier, as by
    // X11Window::SetMinimumSize, do not survive it. Equal minimum and maximum ask for a fixed
    // size.
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = minWidth;
    hints->min_height = minHeight;
    hints->max_width = maxWidth;
    hints->max_height = maxHeight;
    XSetWMNormalHints(Dpy(display), window, hints);
    XFree(hints);
    XFlush(Dpy(display));
}

void MoveResizeWindow(void* display, unsigned long window, int x, int y, int width, int height) {
    // The server refuses a size of zero, and a negative one would turn huge in the unsigned casts.
    if (width <= 0 || height <= 0) {
        return;
    }
    XMoveResizeWindow(Dpy(display), window, x, y, unsigned(width), unsigned(height));
    XFlush(Dpy(display));
}

unsigned long CreateContainerWindow(void* display, unsigned long parent, int x, int y, int width,
                                    int height) {
    Display* dpy = Dpy(display);
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(dpy, DefaultScreen(dpy));
    attrs.event_mask = StructureNotifyMask;
    // Sizes are raised to at least 1 because the server refuses a window without area. The id is
    // picked on the client side, so a failure on the server shows up later as an X error and not
    // as 0 here.
    const Window w =
        XCreateWindow(dpy, parent, x, y, unsigned(std::max(width, 1)), unsigned(std::max(height, 1)), 0,
                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    if (w != 0) {
        XMapWindow(dpy, w);
        XFlush(dpy);
    }
    return w;
}

void DestroyContainerWindow(void* display, unsigned long window) {
    if (window != 0) {
        // The server destroys the windows inside it as well.
        XDestroyWindow(Dpy(display), window);
        XFlush(Dpy(display));
    }
}

bool CaptureWindowRgba(void* display, unsigned long window, int x, int y, int width, int height,
                       std::vector<std::uint8_t>& rgba) {
    if (width <= 0 || height <= 0) {
        return false;
    }
    Display* dpy = Dpy(display);
    // Brings in errors of earlier requests first, so they reach the handler they belong to and are
    // not swallowed by the one set next.
    XSync(dpy, False);
    const auto previous = XSetErrorHandler(IgnoreErrors);
    XImage* image = XGetImage(dpy, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    // XGetImage fails for a window that is gone or not viewable, or an area reaching outside it;
    // rgba is then left untouched.
    if (image == nullptr) {
        return false;
    }
    rgba.resize(std::size_t(width) * std::size_t(height) * 4);
    // Only this exact layout allows copying bytes directly; other depths, masks or byte orders
    // take the slower route through XGetPixel.
    const bool fast = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 &&
                      image->green_mask == 0xFF00 && image->blue_mask == 0xFF &&
                      image->byte_order == LSBFirst;
    for (int row = 0; row < height; ++row) {
        std::uint8_t* out = &rgba[std::size_t(row) * std::size_t(width) * 4];
        if (fast) {
            const auto* in =
                reinterpret_cast<const std::uint8_t*>(image->data + std::size_t(row) * image->bytes_per_line);
            for (int col = 0; col < width; ++col, in += 4, out += 4) {
                out[0] = in[2]; // the server's order is blue, green, red, unused
                out[1] = in[1];
                out[2] = in[0];
                out[3] = 255;
            }
            continue;
        }
        for (int col = 0; col < width; ++col, out += 4) {
            const unsigned long pixel = XGetPixel(image, col, row);
            out[0] = Channel(pixel, image->red_mask);
            out[1] = Channel(pixel, image->green_mask);
            out[2] = Channel(pixel, image->blue_mask);
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    return true;
}

namespace {

// The first window below parent (window managers put clients inside frames of their own) with this
// title and class; 0 when none.
Window FindNamed(Display* dpy, Window parent, const std::string& title, const std::string& className,
                 int depth) {
    // Searches depth first, testing each window before its descendants. A window that vanished in
    // between fails its query and counts as no match.
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, parent, &root, &up, &children, &count)) {
        return 0;
    }
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        XClassHint hint{};
        if (XGetClassHint(dpy, children[i], &hint)) {
            const bool sameClass = hint.res_class != nullptr && className == hint.res_class;
            XFree(hint.res_name);
            XFree(hint.res_class);
            char* name = nullptr;
            if (sameClass && XFetchName(dpy, children[i], &name) && name != nullptr) {
                found = title == name ? children[i] : 0;
                XFree(name);
            }
        }
        // Root's children are tested at depth 0, so the search reaches four levels below the root
        // and no further.
        if (found == 0 && depth < 3) {
            found = FindNamed(dpy, children[i], title, className, depth + 1);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

} // namespace

unsigned long FindWindowNamed(const char* displayName, const std::string& title,
                              const std::string& className) {
    Display* dpy = XOpenDisplay(displayName);
    if (dpy == nullptr) {
        return 0;
    }
    const auto previous = XSetErrorHandler(IgnoreErrors);
    const Window found = FindNamed(dpy, DefaultRootWindow(dpy), title, className, 0);
    XSync(dpy, False);
    XSetErrorHandler(previous);
    XCloseDisplay(dpy);
    return found;
}

bool RaiseWindowNamed(const char* displayName, const std::string& title, const std::string& className) {
    Display* dpy = XOpenDisplay(displayName);
    if (dpy == nullptr) {
        return false;
    }
    const auto previous = XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(dpy);
    const Window target = FindNamed(dpy, root, title, className, 0);
    if (target != 0) {
        // Asks the window manager to activate the window, by a message sent to the root as the
        // window manager convention has it; XMapRaised then maps and raises the window directly
        // too.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = target;
        event.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1; // from an application
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XMapRaised(dpy, target);
    }
    XSync(dpy, False);
    XSetErrorHandler(previous);
    XCloseDisplay(dpy);
    // True means that the window was found and asked for, not that it came to the front.
    return target != 0;
}

} // namespace platform

namespace platform {

void GrabKey(void* display, unsigned long window, unsigned long keysym, unsigned modifiers) {
    Display* dpy = Dpy(display);
    const KeyCode code = XKeysymToKeycode(dpy, KeySym(keysym));
    // The current keyboard layout has no key for this keysym, so nothing is grabbed.
    if (code == 0) {
        return;
    }
    // The same key with Caps Lock or Num Lock on.
    for (const unsigned locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
        // A grab matches the modifier state exactly, so each lock combination needs its own:
        // Control (4) is grabbed as 4, 6, 20 and 22.
        XGrabKey(dpy, code, modifiers | locks, window, True, GrabModeAsync, GrabModeAsync);
    }
    XFlush(dpy);
}

} // namespace platform

namespace platform {

unsigned long FocusedWindow(void* display) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(Dpy(display), &focus, &revert);
    // PointerRoot and None are special values, not windows, so both are reported as 0, which
    // FocusWindow in turn ignores.
    return focus == PointerRoot || focus == None ? 0 : focus;
}

void FocusWindow(void* display, unsigned long window) {
    if (window == 0) {
        return;
    }
    const auto previous = XSetErrorHandler(IgnoreErrors); // the window may be gone by now
    XSetInputFocus(Dpy(display), window, RevertToParent, CurrentTime);
    // Waits for the server so that an error for a window that is gone or not viewable arrives
    // while it is still ignored; the caller is not told of it.
    XSync(Dpy(display), False);
    XSetErrorHandler(previous);
}

} // namespace platform

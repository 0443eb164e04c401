#pragma once

#include <X11/Xlib.h>

#include <string>

// Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW), so a test ends a
// program when it has seen what it needs instead of after a fixed time. Include after gtest: the X11
// headers define names gtest uses. True when the request was sent.
inline bool RequestWindowClose(const std::string& display, unsigned long window) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(dpy, window, False, NoEventMask, &event) != 0;
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return sent;
}

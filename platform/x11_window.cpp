#include "platform/x11_window.h"

#include "platform/x11_clipboard.h"
#include "platform/x11_key_text.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "platform/egl_setup.h"

namespace platform {

namespace {
constexpr long kEventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                            LeaveWindowMask | FocusChangeMask | VisibilityChangeMask;

unsigned ButtonsOf(unsigned state) {
    unsigned b = 0;
    if (state & Button1Mask)
        b |= WindowEvent::kLeftHeld;
    if (state & Button2Mask)
        b |= WindowEvent::kMiddleHeld;
    if (state & Button3Mask)
        b |= WindowEvent::kRightHeld;
    return b;
}

unsigned ModifiersOf(unsigned state) {
    unsigned m = 0;
    if (state & ShiftMask)
        m |= WindowEvent::kShift;
    if (state & ControlMask)
        m |= WindowEvent::kControl;
    if (state & Mod1Mask)
        m |= WindowEvent::kAlt;
    return m;
}

Display* Dpy(void* d) {
    return static_cast<Display*>(d);
}

// XInput 2.2's touch events on the window, for every master device; the extension's opcode, or -1
// when the server lacks 2.2 (then the server's pointer emulation is all a finger gives).
int SelectTouch(Display* dpy, Window window) {
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &firstEvent, &firstError))
        return -1;
    int major = 2, minor = 2;
    if (XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2))
        return -1;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_TouchBegin);
    XISetMask(bits, XI_TouchUpdate);
    XISetMask(bits, XI_TouchEnd);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    XISelectEvents(dpy, window, &mask, 1);
    return opcode;
}

// The child of the root that holds the window (its top-level or the window manager's frame of it);
// 0 when the tree cannot be read.
Window TopLevelOf(Display* dpy, Window w) {
    constexpr int kMaxDepth = 64;
    for (int depth = 0; w != 0 && depth < kMaxDepth; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return w;
        w = parent;
    }
    return 0;
}

// A focus out that only says where the pointer is (detail NotifyPointer) while the keyboard focus
// moves to another window of the same top-level: a window manager's click-to-focus on the host's
// window does this right after a press in ours. The editor keeps the keyboard as before, so it is
// no loss of focus.
bool FocusStaysInTopLevel(Display* dpy, Window window) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return false;
    const Window top = TopLevelOf(dpy, window);
    return top != 0 && TopLevelOf(dpy, focus) == top;
}

// Xlib's default error handler ends the process. A window's display connection is its own, so an
// error on it comes from our requests (a parent the host has already destroyed, say) and is
// recorded instead; errors on other connections go to the handler that was there before.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* dpy) : dpy_(dpy) {
        if (active_)
            return; // the outer trap covers this one
        active_ = this;
        previous_ = XSetErrorHandler(&XErrorTrap::Handle);
    }
    ~XErrorTrap() {
        if (active_ != this)
            return;
        if (sync_)
            XSync(dpy_, False);
        XSetErrorHandler(previous_);
        active_ = nullptr;
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to answer every request so far; true when any of them failed.
    bool Failed() {
        XSync(dpy_, False);
        return failed_;
    }
    // For a caller that asked nothing, or only questions whose errors come back with their answers:
    // no round trip on the way out (the UI thread makes these calls on every tick).
    void KeepUnsynced() { sync_ = false; }
    bool FailedSoFar() const { return failed_; }

private:
    static int Handle(Display* dpy, XErrorEvent* event) {
        if (active_ && dpy == active_->dpy_) {
            active_->failed_ = true;
            return 0;
        }
        return previous_ ? previous_(dpy, event) : 0;
    }
    static inline XErrorTrap* active_ = nullptr;
    static inline XErrorHandler previous_ = nullptr;
    Display* dpy_;
    bool failed_ = false;
    bool sync_ = true;
};
} // namespace

std::unique_ptr<X11Window> X11Window::Create(const WindowOptions& options, std::string* error) {
    auto fail = [&](const std::string& msg) -> std::unique_ptr<X11Window> {
        if (error)
            *error = msg;
        return nullptr;
    };
    if (options.width <= 0 || options.height <= 0)
        return fail("window size must be positive");
    Display* dpy = XOpenDisplay(options.display);
    if (!dpy)
        return fail("cannot open the X display");
    std::unique_ptr<X11Window> w(new X11Window());
    w->display_ = dpy;
    // Held keys then repeat as presses alone, so a repeat can be told from a new press.
    XkbSetDetectableAutoRepeat(dpy, True, nullptr);
    w->width_ = options.width;
    w->height_ = options.height;
    w->topLevel_ = options.parent == 0;

    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay edpy = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_X11_KHR, dpy, nullptr)
                                         : eglGetDisplay((EGLNativeDisplayType)dpy);
    if (edpy == EGL_NO_DISPLAY || !eglInitialize(edpy, nullptr, nullptr))
        return fail(EglErrorText("eglInitialize (X11)"));
    w->eglDisplay_ = edpy;
    EGLConfig config = nullptr;
    EGLContext ectx = EGL_NO_CONTEXT;
    std::string err;
    // A config that can keep the back buffer after a swap lets frames copy only what changed.
    if (!CreateCoreContext(edpy, EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT, &config, &ectx, &err) &&
        !CreateCoreContext(edpy, EGL_WINDOW_BIT, &config, &ectx, &err))
        return fail(err);
    w->eglContext_ = ectx;

    EGLint visualId = 0;
    eglGetConfigAttrib(edpy, config, EGL_NATIVE_VISUAL_ID, &visualId);
    XVisualInfo tmpl{};
    tmpl.visualid = (VisualID)visualId;
    int count = 0;
    XVisualInfo* vi = XGetVisualInfo(dpy, VisualIDMask, &tmpl, &count);
    const Window root = DefaultRootWindow(dpy);
    const Window parent = options.parent ? (Window)options.parent : root;
    XErrorTrap trap(dpy);
    XWindowAttributes parentAttrs;
    if (options.parent && !XGetWindowAttributes(dpy, parent, &parentAttrs)) {
        if (vi)
            XFree(vi);
        return fail("the host's parent window does not exist");
    }
    XSetWindowAttributes attrs{};
    attrs.event_mask = kEventMask;
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    unsigned long mask = CWEventMask | CWBorderPixel | CWBackPixel;
    Visual* visual = CopyFromParent;
    int depth = CopyFromParent;
    if (vi) {
        attrs.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
        w->colormap_ = attrs.colormap;
        mask |= CWColormap;
        visual = vi->visual;
        depth = vi->depth;
    }
    w->window_ = XCreateWindow(dpy, parent, 0, 0, (unsigned)options.width, (unsigned)options.height, 0, depth,
                               InputOutput, visual, mask, &attrs);
    if (vi)
        XFree(vi);
    if (!w->window_)
        return fail("cannot create the X11 window");
    if (w->topLevel_) {
        XStoreName(dpy, w->window_, options.title.c_str());
        Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(dpy, w->window_, &del, 1);
        w->deleteAtom_ = del;
    }
    XMapWindow(dpy, w->window_);
    if (trap.Failed()) {
        w->window_ = 0; // never made, or gone with its parent
        return fail("cannot create the X11 window in its parent window");
    }
    w->xiOpcode_ = SelectTouch(dpy, w->window_);
    if (trap.Failed())
        w->xiOpcode_ = -1; // another client holds the window's touches: the mouse still works

    EGLSurface surf = eglCreateWindowSurface(edpy, config, (EGLNativeWindowType)w->window_, nullptr);
    if (surf == EGL_NO_SURFACE)
        return fail(EglErrorText("eglCreateWindowSurface"));
    w->eglSurface_ = surf;
    // Read back: a surface may refuse the behaviour, and then every frame copies everything.
    EGLint behaviour = EGL_BUFFER_DESTROYED;
    if (eglSurfaceAttrib(edpy, surf, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED) &&
        eglQuerySurface(edpy, surf, EGL_SWAP_BEHAVIOR, &behaviour))
        w->backBufferKept_ = behaviour == EGL_BUFFER_PRESERVED;
    eglGetError(); // a refusal is no failure
    if (!w->MakeCurrent())
        return fail(EglErrorText("eglMakeCurrent (window)"));
    return w;
}

bool TranslateTouchEvent(const XiDeviceEvent& in, WindowEvent* out) {
    WindowEvent e;
    switch (in.evtype) {
    case XI_TouchBegin:
        e.type = WindowEvent::Type::kTouchBegin;
        break;
    case XI_TouchUpdate:
        e.type = WindowEvent::Type::kTouchUpdate;
        break;
    case XI_TouchEnd:
        e.type = WindowEvent::Type::kTouchEnd;
        break;
    default:
        return false;
    }
    if (!std::isfinite(in.x) || !std::isfinite(in.y))
        return false;
    e.x = float(in.x);
    e.y = float(in.y);
    e.touchId = int(in.detail & 0x7FFFFFFFu); // ids only tell fingers apart; kept non-negative
    e.modifiers = ModifiersOf(in.state);
    e.time = in.time;
    *out = e;
    return true;
}

bool X11Window::ReadTouch(void* event, WindowEvent* out) {
    auto& cookie = static_cast<XEvent*>(event)->xcookie;
    if (xiOpcode_ < 0 || cookie.extension != xiOpcode_ || !XGetEventData(Dpy(display_), &cookie))
        return false;
    bool ok = false;
    if (cookie.evtype == XI_TouchBegin || cookie.evtype == XI_TouchUpdate || cookie.evtype == XI_TouchEnd) {
        const auto* d = static_cast<const XIDeviceEvent*>(cookie.data);
        if (d->event == window_) {
            XiDeviceEvent in;
            in.evtype = d->evtype;
            in.detail = unsigned(d->detail);
            in.x = d->event_x;
            in.y = d->event_y;
            in.state = unsigned(d->mods.effective);
            in.time = d->time;
            ok = TranslateTouchEvent(in, out);
        }
    }
    XFreeEventData(Dpy(display_), &cookie);
    return ok;
}

X11Clipboard& X11Window::Clipboard() {
    if (!clipboard_)
        clipboard_ = std::make_unique<X11Clipboard>(display_, window_);
    return *clipboard_;
}

X11Window::~X11Window() {
    clipboard_.reset();
    // The host may have destroyed the parent, and with it this window, already.
    std::optional<XErrorTrap> trap;
    if (display_)
        trap.emplace(Dpy(display_));
    EGLDisplay edpy = eglDisplay_;
    if (edpy) {
        eglMakeCurrent(edpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (eglSurface_)
            eglDestroySurface(edpy, eglSurface_);
        if (eglContext_)
            eglDestroyContext(edpy, eglContext_);
    }
    if (display_) {
        if (window_)
            XDestroyWindow(Dpy(display_), window_);
        if (colormap_)
            XFreeColormap(Dpy(display_), colormap_);
        if (edpy)
            eglTerminate(edpy); // this display is ours alone (bound to our X connection)
        trap.reset();
        XCloseDisplay(Dpy(display_));
    }
}

bool X11Window::MakeCurrent() {
    XErrorTrap trap(Dpy(display_));
    return eglMakeCurrent(eglDisplay_, eglSurface_, eglSurface_, eglContext_) == EGL_TRUE;
}

void X11Window::SwapBuffers() {
    XErrorTrap trap(Dpy(display_));
    eglSwapBuffers(eglDisplay_, eglSurface_);
}

void X11Window::SetSize(int width, int height) {
    if (width <= 0 || height <= 0)
        return;
    XErrorTrap trap(Dpy(display_));
    XResizeWindow(Dpy(display_), window_, (unsigned)width, (unsigned)height);
    XFlush(Dpy(display_));
}

void X11Window::SetMinimumSize(int width, int height) {
    if (!topLevel_ || width <= 0 || height <= 0)
        return;
    XErrorTrap trap(Dpy(display_));
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = PMinSize;
    hints->min_width = width;
    hints->min_height = height;
    XSetWMNormalHints(Dpy(display_), window_, hints);
    XFree(hints);
    XFlush(Dpy(display_));
}

void X11Window::SetTitle(const std::string& title) {
    if (!topLevel_)
        return;
    XErrorTrap trap(Dpy(display_));
    XStoreName(Dpy(display_), window_, title.c_str());
    XFlush(Dpy(display_));
}

int X11Window::ConnectionFd() const {
    return ConnectionNumber(Dpy(display_));
}

bool X11Window::IsShowing() const {
    XErrorTrap trap(Dpy(display_));
    XWindowAttributes a{};
    const bool answered = XGetWindowAttributes(Dpy(display_), window_, &a) != 0;
    trap.KeepUnsynced();
    if (!answered || trap.FailedSoFar())
        return false;
    return a.map_state == IsViewable && a.width > 0 && a.height > 0;
}

std::vector<unsigned char> X11Window::ReadContents(int* width, int* height) const {
    Display* dpy = Dpy(display_);
    XErrorTrap trap(dpy);
    XImage* image = XGetImage(dpy, window_, 0, 0, (unsigned)width_, (unsigned)height_, AllPlanes, ZPixmap);
    std::vector<unsigned char> px;
    if (!image || trap.Failed() || !image->red_mask || !image->green_mask || !image->blue_mask) {
        if (image)
            XDestroyImage(image);
        return px;
    }
    px.resize((size_t)width_ * height_ * 4);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            unsigned char* o = &px[((size_t)y * width_ + x) * 4];
            o[0] = (unsigned char)((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
            o[1] = (unsigned char)((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
            o[2] = (unsigned char)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
            o[3] = 255;
        }
    }
    XDestroyImage(image);
    if (width)
        *width = width_;
    if (height)
        *height = height_;
    return px;
}

bool X11Window::WaitEvent(int timeoutMs) {
    Display* dpy = Dpy(display_);
    XErrorTrap trap(dpy);
    if (XPending(dpy) > 0)
        return true;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0 && XPending(dpy) > 0;
}

bool X11Window::PollEvent(WindowEvent* out) {
    Display* dpy = Dpy(display_);
    XErrorTrap trap(dpy);
    if (XPending(dpy) == 0) {
        trap.KeepUnsynced(); // nothing read, nothing asked
        return false;
    }
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == GenericEvent) {
            // A generic event's window is inside its cookie's data.
            if (ReadTouch(&ev, out))
                return true;
            continue;
        }
        if (ev.xany.window != window_)
            continue;
        if (ev.type == SelectionRequest || ev.type == SelectionNotify || ev.type == SelectionClear) {
            if (clipboard_)
                clipboard_->HandleEvent(&ev); // only a window that copied or pasted gets these
            continue;
        }
        WindowEvent e;
        switch (ev.type) {
        case ButtonPress:
        case ButtonRelease: {
            e.x = (float)ev.xbutton.x;
            e.y = (float)ev.xbutton.y;
            e.modifiers = ModifiersOf(ev.xbutton.state);
            e.buttons = ButtonsOf(ev.xbutton.state);
            e.time = ev.xbutton.time;
            const unsigned b = ev.xbutton.button;
            if (b >= 4 && b <= 7) {
                if (ev.type == ButtonRelease)
                    continue; // a notch is one press and release pair
                e.type = WindowEvent::Type::kWheel;
                e.wheelDy = b == 4 ? 1.0f : b == 5 ? -1.0f : 0.0f;
                e.wheelDx = b == 6 ? -1.0f : b == 7 ? 1.0f : 0.0f;
            } else {
                e.type = ev.type == ButtonPress ? WindowEvent::Type::kMouseDown : WindowEvent::Type::kMouseUp;
                e.button = (int)b;
                const unsigned bit = b == 1   ? WindowEvent::kLeftHeld
                                     : b == 2 ? WindowEvent::kMiddleHeld
                                     : b == 3 ? WindowEvent::kRightHeld
                                              : 0u;
                heldButtons_ = ev.type == ButtonPress ? heldButtons_ | bit : heldButtons_ & ~bit;
            }
            break;
        }
        case MotionNotify:
            e.type = WindowEvent::Type::kMouseMove;
            e.x = (float)ev.xmotion.x;
            e.y = (float)ev.xmotion.y;
            e.modifiers = ModifiersOf(ev.xmotion.state);
            e.buttons = ButtonsOf(ev.xmotion.state);
            e.time = ev.xmotion.time;
            break;
        case KeyPress:
        case KeyRelease: {
            e.type = ev.type == KeyPress ? WindowEvent::Type::kKeyDown : WindowEvent::Type::kKeyUp;
            char buf[16] = {};
            KeySym sym = 0;
            const int n = XLookupString(&ev.xkey, buf, sizeof buf - 1, &sym, nullptr);
            e.key = (uint32_t)sym;
            if (ev.type == KeyPress) {
                e.text = KeyPressText(sym, buf, n); // the events carry UTF-8
            }
            e.modifiers = ModifiersOf(ev.xkey.state);
            e.time = ev.xkey.time;
            {
                const unsigned code = ev.xkey.keycode & 0xFF;
                const unsigned char bit = (unsigned char)(1u << (code & 7));
                if (ev.type == KeyPress) {
                    e.repeat = (keysDown_[code >> 3] & bit) != 0;
                    keysDown_[code >> 3] |= bit;
                } else {
                    keysDown_[code >> 3] &= (unsigned char)~bit;
                }
            }
            e.x = (float)ev.xkey.x;
            e.y = (float)ev.xkey.y;
            break;
        }
        case EnterNotify:
        case LeaveNotify:
            e.type = ev.type == EnterNotify ? WindowEvent::Type::kEnter : WindowEvent::Type::kLeave;
            e.x = (float)ev.xcrossing.x;
            e.y = (float)ev.xcrossing.y;
            e.grabEnded = ev.xcrossing.mode == NotifyUngrab;
            // Our press holds the pointer; a grab that still takes it away leaves a drag without its
            // motion and release, so the drag ends here.
            if (ev.type == LeaveNotify && ev.xcrossing.mode == NotifyGrab && heldButtons_ != 0) {
                e.pointerLost = true;
                heldButtons_ = 0;
            }
            break;
        case FocusIn:
            e.type = WindowEvent::Type::kFocusIn;
            break;
        case FocusOut:
            if (ev.xfocus.mode == NotifyNormal && ev.xfocus.detail == NotifyPointer &&
                FocusStaysInTopLevel(dpy, window_))
                continue;
            e.type = WindowEvent::Type::kFocusOut;
            e.grabEnded = ev.xfocus.mode == NotifyGrab;
            std::fill(std::begin(keysDown_), std::end(keysDown_), 0);
            break;
        case ConfigureNotify:
            if (ev.xconfigure.width == width_ && ev.xconfigure.height == height_)
                continue;
            width_ = ev.xconfigure.width;
            height_ = ev.xconfigure.height;
            e.type = WindowEvent::Type::kResize;
            e.width = width_;
            e.height = height_;
            break;
        case Expose:
            if (ev.xexpose.count > 0)
                continue;
            e.type = WindowEvent::Type::kExpose;
            break;
        case VisibilityNotify:
            obscured_ = ev.xvisibility.state == VisibilityFullyObscured;
            continue;
        case ClientMessage:
            if (topLevel_ && (unsigned long)ev.xclient.data.l[0] == deleteAtom_) {
                e.type = WindowEvent::Type::kClose;
                break;
            }
            continue;
        default:
            continue;
        }
        *out = e;
        return true;
    }
    return false;
}

} // namespace platform

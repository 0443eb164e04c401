#include "platform/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <utility>

#include "platform/utf8.h"

namespace platform {

namespace {
// Far more than a one-line field takes; a longer answer is cut here (in 32-bit units, as X counts).
constexpr long kMaxReadUnits = 1 << 16;

Display* Dpy(void* d) {
    return static_cast<Display*>(d);
}
} // namespace

X11Clipboard::X11Clipboard(void* display, unsigned long window) : display_(display), window_(window) {
    Display* dpy = Dpy(display_);
    clipboard_ = XInternAtom(dpy, "CLIPBOARD", False);
    utf8_ = XInternAtom(dpy, "UTF8_STRING", False);
    targets_ = XInternAtom(dpy, "TARGETS", False);
    property_ = XInternAtom(dpy, "QV_CLIPBOARD", False);
}

X11Clipboard::~X11Clipboard() = default;

bool X11Clipboard::SetText(const std::string& utf8) {
    Display* dpy = Dpy(display_);
    text_ = utf8;
    XSetSelectionOwner(dpy, clipboard_, window_, CurrentTime);
    owned_ = XGetSelectionOwner(dpy, clipboard_) == window_;
    XFlush(dpy);
    return owned_;
}

void X11Clipboard::RequestText(Delivery deliver) {
    if (!deliver) {
        pending_ = nullptr;
        return;
    }
    if (owned_) {
        pending_ = nullptr;
        deliver(text_);
        return;
    }
    pending_ = std::move(deliver);
    Convert(utf8_);
}

void X11Clipboard::Convert(unsigned long target) {
    Display* dpy = Dpy(display_);
    requested_ = target;
    XConvertSelection(dpy, clipboard_, target, property_, window_, CurrentTime);
    XFlush(dpy);
}

bool X11Clipboard::HandleEvent(const void* xevent) {
    const auto& ev = *static_cast<const XEvent*>(xevent);
    switch (ev.type) {
    case SelectionRequest:
        Answer(&ev);
        return true;
    case SelectionNotify:
        Receive(&ev);
        return true;
    case SelectionClear:
        if (ev.xselectionclear.selection == clipboard_) {
            owned_ = false; // another client copied: its text is the clipboard now
        }
        return true;
    default:
        return false;
    }
}

// Another client pastes what this window copied: the text as UTF8_STRING, or the list of targets.
void X11Clipboard::Answer(const void* request) {
    const XSelectionRequestEvent& r = static_cast<const XEvent*>(request)->xselectionrequest;
    Display* dpy = Dpy(display_);
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = r.display;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = None; // refused unless answered below
    // Obsolete clients name no property: the target is the property then.
    const Atom property = r.property != None ? r.property : r.target;
    if (owned_ && r.selection == clipboard_ && r.owner == window_) {
        if (r.target == targets_) {
            const Atom offered[] = {targets_, utf8_};
            XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
            reply.property = property;
        } else if (r.target == utf8_) {
            XChangeProperty(dpy, r.requestor, property, utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
            reply.property = property;
        }
    }
    XSendEvent(dpy, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(dpy);
}

// The owner's answer to this window's request: the text, or a refusal (then STRING is asked for
// once before the request ends empty).
void X11Clipboard::Receive(const void* notify) {
    const XSelectionEvent& n = static_cast<const XEvent*>(notify)->xselection;
    if (n.selection != clipboard_ || n.requestor != window_ || !pending_) {
        return;
    }
    Display* dpy = Dpy(display_);
    if (n.property == None) {
        if (requested_ == utf8_) {
            Convert(XA_STRING);
            return;
        }
        std::exchange(pending_, nullptr)("");
        return;
    }
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(dpy, window_, n.property, 0, kMaxReadUnits, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr && format == 8) {
        // An INCR answer (a transfer in parts, format 32) comes only for texts far beyond a field's.
        if (type == utf8_) {
            text.assign(reinterpret_cast<const char*>(data), count);
        } else if (type == XA_STRING) {
            text = Latin1ToUtf8({reinterpret_cast<const char*>(data), count});
        }
    }
    if (data != nullptr) {
        XFree(data);
    }
    std::exchange(pending_, nullptr)(text);
}

} // namespace platform

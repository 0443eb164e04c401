#pragma once
#include <functional>
#include <string>

namespace platform {

// The CLIPBOARD selection of one window as UTF-8 text (UTF8_STRING, STRING as a fallback when
// reading). Copying owns the selection and answers other clients' requests from the window's
// event pump; pasting asks the owner to convert and delivers the answer when it arrives, so
// nothing waits on another client. `display` is the Display* of the window's connection. UI thread.
class X11Clipboard {
public:
    using Delivery = std::function<void(const std::string& utf8)>;

    X11Clipboard(void* display, unsigned long window);
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // Owns the clipboard with this text; false when the server gave the selection to no one.
    bool SetText(const std::string& utf8);
    bool Owns() const { return owned_; }
    // Asks for the clipboard's text: deliver gets it now when the window owns the clipboard,
    // else from a later HandleEvent (empty when the owner has no text or there is none). A newer
    // request replaces one still waiting.
    void RequestText(Delivery deliver);
    void CancelRequest() { pending_ = nullptr; }
    bool Waiting() const { return pending_ != nullptr; }
    // Takes the window's selection events (SelectionRequest, SelectionNotify, SelectionClear);
    // true when the XEvent was one.
    bool HandleEvent(const void* xevent);

private:
    void Answer(const void* request);
    void Receive(const void* notify);
    void Convert(unsigned long target);

    void* display_;
    unsigned long window_;
    unsigned long clipboard_ = 0, utf8_ = 0, targets_ = 0, property_ = 0;
    std::string text_;
    bool owned_ = false;
    unsigned long requested_ = 0; // the target of the conversion waited for
    Delivery pending_;
};

} // namespace platform

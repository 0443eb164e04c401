#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/x11_window.h"

namespace gfx {
class GpuContext;
}

namespace qvg {

class Graphics;

// The native window an editor's graphics draws into and takes its input from: an X11 child window
// of the host's parent with its own GL context, or a headless stand-in for tests. UI thread.
class PlatformWindow {
public:
    // Sees every input event first; true when it used the event (the graphics then never sees it).
    using Filter = std::function<bool(const platform::WindowEvent&)>;

    virtual ~PlatformWindow();
    // The native handle (an X11 window id), as the host knows the view.
    virtual void* Handle() const = 0;
    virtual bool IsShowing() const = 0;
    // Wholly covered by other windows: nothing drawn would be seen (it shows again with an expose).
    virtual bool IsObscured() const { return false; }
    // Readable when input waits (-1 without one); a host's run loop watches it.
    virtual int FileDescriptor() const { return -1; }
    // Hands the waiting input to the filter, then to the graphics.
    virtual void PumpEvents() {}
    // Makes the GL context current for drawing; false when the window cannot draw.
    virtual bool BeginFrame() = 0;
    // Shows what the frame drew.
    virtual void EndFrame() {}
    // The window's contents as unpremultiplied RGBA rows (a screenshot); empty when unavailable.
    virtual std::vector<unsigned char> ReadContents(int* width, int* height) {
        (void)width, (void)height;
        return {};
    }

    Filter filter;
};

// Opens the window for an editor's graphics inside the parent. The default opens an X11 child
// window; tests and hosts without a display install their own. Null with *error on failure.
using WindowOpener = std::function<std::unique_ptr<PlatformWindow>(void* parent, Graphics& graphics,
                                                                     std::string* error)>;
void SetWindowOpener(WindowOpener opener); // empty restores the default
std::unique_ptr<PlatformWindow> OpenPlatformWindow(void* parent, Graphics& graphics, std::string* error);
// The open window with this handle, or null (for the code that serves a host's run loop).
PlatformWindow* FindPlatformWindow(void* handle);

// A window without a display: showing unless told otherwise, drawing offscreen when it has a GPU
// context and not at all without one.
class HeadlessWindow final : public PlatformWindow {
public:
    HeadlessWindow(void* handle, Graphics& graphics, gfx::GpuContext* context);
    ~HeadlessWindow() override;
    void* Handle() const override { return handle_; }
    bool IsShowing() const override { return showing; }
    bool BeginFrame() override;
    std::vector<unsigned char> ReadContents(int* width, int* height) override;
    bool showing = true;

private:
    void* handle_;
    Graphics& graphics_;
    gfx::GpuContext* context_;
};
// An opener of headless windows on the context (null: windows that draw nothing).
WindowOpener HeadlessWindowOpener(gfx::GpuContext* context);

// Turns window events into the graphics' pointer and key calls: pixels into design units, button
// presses into presses and double clicks, wheel buttons into notches, held buttons into drags.
class EventDispatcher {
public:
    static constexpr unsigned long kDoubleClickMs = 400;
    static constexpr float kDoubleClickSlop = 4.0f; // pixels

    void Dispatch(Graphics& graphics, const platform::WindowEvent& event);

private:
    unsigned long lastPressTime_ = 0;
    float lastPressX_ = -1e9f, lastPressY_ = -1e9f;
    int lastButton_ = 0;
};

} // namespace qvg

#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class X11Clipboard;

struct WindowEvent {
    enum class Type {
        kMouseDown,
        kMouseUp,
        kMouseMove,
        kWheel,
        kKeyDown,
        kKeyUp,
        kEnter,
        kLeave,
        kFocusIn,
        kFocusOut,
        kResize,
        kExpose,
        kClose,
        kTouchBegin, // a finger went down (XInput 2.2 touch; touchId tells the fingers apart)
        kTouchUpdate,
        kTouchEnd,
    };
    enum Modifier : unsigned { kShift = 1, kControl = 2, kAlt = 4 };
    // Buttons held while the event happened (for motion: a drag).
    enum Button : unsigned { kLeftHeld = 1, kMiddleHeld = 2, kRightHeld = 4 };

    Type type = Type::kExpose;
    float x = 0, y = 0;             // pointer position in window pixels
    int button = 0;                 // 1 left, 2 middle, 3 right
    float wheelDx = 0, wheelDy = 0; // notches; positive dy scrolls up (away from the user)
    uint32_t key = 0;               // X keysym
    std::string text;               // UTF-8 typed by a key press
    unsigned modifiers = 0;
    unsigned buttons = 0;
    unsigned long time = 0;    // server time in milliseconds (pointer and key events)
    bool repeat = false;       // a key press the keyboard repeats while the key is held
    bool grabEnded = false;    // a focus out or leave caused by a pointer grab ending elsewhere
    bool pointerLost = false;  // a leave because another client's grab took the pointer mid-drag
    int width = 0, height = 0; // the new size of a resize
    int touchId = -1;          // touch events: the server's id of the finger, 0 or above
};

// One XInput 2 device event as the window reads it: the XI event type, its detail (the touch id),
// the position in window pixels, the effective modifier state and the server time.
struct XiDeviceEvent {
    int evtype = 0;
    unsigned detail = 0;
    double x = 0, y = 0;
    unsigned state = 0;
    unsigned long time = 0;
};

// The touch event of an XInput 2 event; false for anything else (other types, positions that are
// not finite), which the window drops.
bool TranslateTouchEvent(const XiDeviceEvent& in, WindowEvent* out);

struct WindowOptions {
    int width = 1280;
    int height = 760;
    std::string title = "Quorvel";
    // A host's X11 parent window ("X11EmbedWindowID"); 0 for a top-level window.
    unsigned long parent = 0;
    // Null for the DISPLAY environment variable.
    const char* display = nullptr;
};

// An X11 window with an OpenGL 3.3 core context (through EGL) current on the thread that drives it.
// UI thread only.
class X11Window {
public:
    static std::unique_ptr<X11Window> Create(const WindowOptions& options, std::string* error = nullptr);
    ~X11Window();
    X11Window(const X11Window&) = delete;
    X11Window& operator=(const X11Window&) = delete;

    bool MakeCurrent();
    void SwapBuffers();
    // Takes the next pending event; false when none is queued.
    bool PollEvent(WindowEvent* event);
    // Blocks up to timeoutMs for an event to arrive.
    bool WaitEvent(int timeoutMs);
    int Width() const { return width_; }
    int Height() const { return height_; }
    unsigned long NativeWindow() const { return window_; }
    void* NativeDisplay() const { return display_; }
    void SetSize(int width, int height);
    // Top-level windows: the smallest size the window manager may give the window.
    void SetMinimumSize(int width, int height);
    void SetTitle(const std::string& title);
    // The X connection's file descriptor: readable when events are waiting (for a host's run loop).
    int ConnectionFd() const;
    // Mapped and viewable (its parents mapped too), with a size.
    bool IsShowing() const;
    // Covered whole by other windows (as the server last told): drawing would show nothing.
    bool IsFullyObscured() const { return obscured_; }
    // The window's contents as unpremultiplied RGBA, top row first (a screenshot); empty on failure.
    std::vector<unsigned char> ReadContents(int* width, int* height) const;
    // The CLIPBOARD selection through this window; its events are served by PollEvent.
    X11Clipboard& Clipboard();
    // Touch events arrive (the server offers XInput 2.2 and took the selection).
    bool TouchSelected() const { return xiOpcode_ >= 0; }
    // The back buffer keeps its pixels after a swap (EGL_BUFFER_PRESERVED took), so a frame may copy
    // only what changed into it.
    bool BackBufferKept() const { return backBufferKept_; }

private:
    X11Window() = default;
    bool ReadTouch(void* event, WindowEvent* out); // an XEvent of the XInput extension
    void* display_ = nullptr;                      // Display*
    unsigned long window_ = 0;
    unsigned long colormap_ = 0;
    bool topLevel_ = true;
    unsigned long deleteAtom_ = 0;
    void* eglDisplay_ = nullptr;
    void* eglSurface_ = nullptr;
    void* eglContext_ = nullptr;
    int width_ = 0, height_ = 0;
    bool obscured_ = false;           // fully covered, as the last visibility event said
    bool backBufferKept_ = false;
    int xiOpcode_ = -1;               // XInput 2.2 touch selected on the window; -1 without
    unsigned heldButtons_ = 0;        // WindowEvent::Button bits pressed in this window and not yet released
    unsigned char keysDown_[32] = {}; // one bit per key code, for telling repeats
    std::unique_ptr<X11Clipboard> clipboard_;
};

} // namespace platform

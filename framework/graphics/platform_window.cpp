/*
 * Opens the native window an editor's graphics draws in and carries its input back to that
 * graphics. OpenPlatformWindow takes a window from the installed opener, or an X11 child window
 * without one, and wraps it in an object that lists itself for FindPlatformWindow. Input goes from
 * PumpEvents through the filter to the dispatcher, which calls the graphics; a frame runs from
 * BeginFrame to EndFrame. Windows keep a reference to the graphics and detach from it in their
 * destructors, so the graphics must outlive them.
 */
#include "framework/graphics/platform_window.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/graphics/clipboard.h"
#include "framework/graphics/graphics.h"
#include "platform/x11_clipboard.h"
#include "gfx/gpu_context.h"
#include "gfx/surface.h"

namespace qvg {

namespace {
// Empty means the X11 default. A function static is built on first use, so an opener can be
// installed even while other statics are still being set up.
WindowOpener& Opener() {
    static WindowOpener opener;
    return opener;
}
// Non-owning pointers: a RegisteredWindow adds itself when built and takes itself out when
// destroyed. No lock guards the list, so windows must open, close and be looked up on one thread.
std::vector<PlatformWindow*>& OpenWindows() {
    static std::vector<PlatformWindow*> windows;
    return windows;
}

// The graphics' clipboard over the window's CLIPBOARD selection.
class WindowClipboard final : public Clipboard {
public:
    explicit WindowClipboard(platform::X11Clipboard& selection) : selection_(selection) {}
    void SetText(const std::string& utf8) override { selection_.SetText(utf8); }
    void RequestText(Delivery deliver) override { selection_.RequestText(std::move(deliver)); }
    void CancelRequest() override { selection_.CancelRequest(); }

private:
    // Belongs to the native window, so this object must not be used after that window is gone.
    platform::X11Clipboard& selection_;
};

// The graphics' kept picture as RGBA rows, top row first (opaque: the background is).
std::vector<unsigned char> ReadPicture(Graphics& graphics, int* width, int* height) {
    gfx::Surface* s = graphics.GetPicture();
    // On both failure paths width and height stay unwritten, so a caller has to test the result
    // for emptiness before it reads them.
    if (s == nullptr) {
        return {};
    }
    // Four bytes a pixel: a 200 by 100 picture takes 80,000 bytes.
    std::vector<unsigned char> px(std::size_t(s->Width()) * std::size_t(s->Height()) * 4);
    if (!s->ReadPixels(gfx::ImageInfo::Make(s->Width(), s->Height(), gfx::ColorType::kRGBA_8888), px.data(), 0)) {
        return {};
    }
    *width = s->Width();
    *height = s->Height();
    return px;
}

// The X11 child window of a host's parent, with its GL context and a gfx context of its own.
class X11EditorWindow final : public PlatformWindow {
public:
    static std::unique_ptr<PlatformWindow> Open(void* parent, Graphics& graphics, std::string* error) {
        platform::WindowOptions options;
        // The pointer carries an X11 window id, not an address, so it is converted and not
        // dereferenced.
        options.parent = reinterpret_cast<unsigned long>(parent);
        options.width = graphics.PixelWidth();
        options.height = graphics.PixelHeight();
        auto native = platform::X11Window::Create(options, error);
        if (native == nullptr) {
            return nullptr;
        }
        auto context = gfx::GpuContext::Make(error);
        // Returning here also destroys the native window just made, since the local unique_ptr
        // still owns it.
        if (context == nullptr) {
            return nullptr;
        }
        // The constructor is private, which make_unique cannot reach, hence the plain new.
        return std::unique_ptr<PlatformWindow>(
            new X11EditorWindow(std::move(native), std::move(context), graphics));
    }

    // The graphics lets go of its surface while the contexts are current and still exist. The
    // resize callback captures this and the clipboard is a member, so both are unhooked too;
    // otherwise the graphics would keep pointers into a dead window. The gfx context is dropped
    // last, with window_ still alive.
    ~X11EditorWindow() override {
        window_->MakeCurrent();
        context_->MakeCurrent();
        graphics_.SetSurface(nullptr, nullptr);
        graphics_.onResize = nullptr;
        graphics_.SetClipboard(nullptr);
        context_.reset();
    }

    void* Handle() const override { return reinterpret_cast<void*>(window_->NativeWindow()); }
    bool IsShowing() const override { return window_->IsShowing(); }
    bool IsObscured() const override { return window_->IsFullyObscured(); }
    int FileDescriptor() const override { return window_->ConnectionFd(); }

    void PumpEvents() override {
        platform::WindowEvent e;
        while (window_->PollEvent(&e)) {
            if (e.type == platform::WindowEvent::Type::kExpose) {
                // The kept picture shows again whole, nothing redrawn (a map and a new size expose too).
                graphics_.SetPresentPending();
                continue;
            }
            // An empty std::function throws when called, hence the first test. Expose events never
            // get this far, so the filter does not see them.
            if (!filter || !filter(e)) {
                dispatcher_.Dispatch(graphics_, e);
            }
        }
    }

    bool BeginFrame() override {
        if (!window_->MakeCurrent()) {
            return false;
        }
        context_->MakeCurrent();
        return true;
    }
    void EndFrame() override { window_->SwapBuffers(); }
    // From the kept picture: the screen's size does not limit it.
    std::vector<unsigned char> ReadContents(int* width, int* height) override {
        if (!window_->MakeCurrent()) {
            return {};
        }
        context_->MakeCurrent();
        return ReadPicture(graphics_, width, height);
    }

private:
    X11EditorWindow(std::unique_ptr<platform::X11Window> window, std::unique_ptr<gfx::GpuContext> context,
                    Graphics& graphics)
        : window_(std::move(window)), context_(std::move(context)), graphics_(graphics),
          clipboard_(window_->Clipboard()) {
        // The initializers above run in the order the members are declared, so clipboard_ can use
        // window_, which by then holds what the moved-from argument gave up.
        AttachSurface();
        graphics_.SetClipboard(&clipboard_);
        // The window follows the graphics' size (a host resize reaches the graphics first).
        graphics_.onResize = [this] {
            // The native window takes the new size first, then the surface is wrapped again at
            // that size.
            window_->SetSize(graphics_.PixelWidth(), graphics_.PixelHeight());
            AttachSurface();
        };
    }
    // Wraps framebuffer 0, the window's own in OpenGL, at the graphics' current pixel size. The
    // wrap has that size fixed, so it is repeated after a resize.
    void AttachSurface() {
        window_->MakeCurrent();
        context_->MakeCurrent();
        graphics_.SetSurface(
            context_.get(),
            gfx::Surface::WrapFramebuffer(context_.get(), 0, graphics_.PixelWidth(), graphics_.PixelHeight()),
            window_->BackBufferKept());
    }

    // Declared first and so destroyed last, after the context and the clipboard that depend on it.
    std::unique_ptr<platform::X11Window> window_;
    std::unique_ptr<gfx::GpuContext> context_;
    Graphics& graphics_;
    WindowClipboard clipboard_;
    EventDispatcher dispatcher_;
};

// Keeps the registry of open windows in step with their lifetimes.
class RegisteredWindow final : public PlatformWindow {
public:
    explicit RegisteredWindow(std::unique_ptr<PlatformWindow> inner) : inner_(std::move(inner)) {
        // Reads the outer filter at the time of each event, so one that is set or replaced after
        // opening still takes effect.
        inner_->filter = [this](const platform::WindowEvent& e) { return filter && filter(e); };
        OpenWindows().push_back(this);
    }
    ~RegisteredWindow() override {
        auto& w = OpenWindows();
        w.erase(std::remove(w.begin(), w.end(), this), w.end());
    }
    // Methods with a default in the base class must be forwarded as well: without its override,
    // PumpEvents would run the empty base body and no input would arrive.
    void* Handle() const override { return inner_->Handle(); }
    bool IsShowing() const override { return inner_->IsShowing(); }
    bool IsObscured() const override { return inner_->IsObscured(); }
    int FileDescriptor() const override { return inner_->FileDescriptor(); }
    void PumpEvents() override { inner_->PumpEvents(); }
    bool BeginFrame() override { return inner_->BeginFrame(); }
    void EndFrame() override { inner_->EndFrame(); }
    std::vector<unsigned char> ReadContents(int* width, int* height) override {
        return inner_->ReadContents(width, height);
    }
    PlatformWindow* Inner() const { return inner_.get(); }

private:
    std::unique_ptr<PlatformWindow> inner_;
};
} // namespace

PlatformWindow::~PlatformWindow() = default;

void SetWindowOpener(WindowOpener opener) {
    Opener() = std::move(opener);
}

std::unique_ptr<PlatformWindow> OpenPlatformWindow(void* parent, Graphics& graphics, std::string* error) {
    std::unique_ptr<PlatformWindow> w =
        Opener() ? Opener()(parent, graphics, error) : X11EditorWindow::Open(parent, graphics, error);
    // A failed open leaves no entry in the registry; the opener has had the error pointer to fill.
    if (w == nullptr) {
        return nullptr;
    }
    return std::make_unique<RegisteredWindow>(std::move(w));
}

// Returns the registered wrapper, not the window inside it, so a caller's filter applies. The
// pointer stays owned by whoever opened the window and ends with it. If two windows share a
// handle, the one opened first is found.
PlatformWindow* FindPlatformWindow(void* handle) {
    for (PlatformWindow* w : OpenWindows()) {
        if (w->Handle() == handle) {
            return w;
        }
    }
    return nullptr;
}

HeadlessWindow::HeadlessWindow(void* handle, Graphics& graphics, gfx::GpuContext* context)
    : handle_(handle), graphics_(graphics), context_(context) {
    // Without a context the graphics' surface is left alone here and in the destructor, and
    // BeginFrame refuses each frame.
    if (context_ != nullptr) {
        graphics_.AttachOffscreenSurface(context_);
    }
}

HeadlessWindow::~HeadlessWindow() {
    if (context_ != nullptr) {
        context_->MakeCurrent();
        graphics_.SetSurface(nullptr, nullptr);
    }
}

bool HeadlessWindow::BeginFrame() {
    if (context_ == nullptr || graphics_.GetSurface() == nullptr) {
        return false;
    }
    context_->MakeCurrent();
    return true;
}

std::vector<unsigned char> HeadlessWindow::ReadContents(int* width, int* height) {
    if (context_ == nullptr) {
        return {};
    }
    context_->MakeCurrent();
    return ReadPicture(graphics_, width, height);
}

// The context is captured as a plain pointer and must outlive the opener and its windows. The
// parent itself becomes the window's handle.
WindowOpener HeadlessWindowOpener(gfx::GpuContext* context) {
    return [context](void* parent, Graphics& graphics, std::string* error) -> std::unique_ptr<PlatformWindow> {
        if (parent == nullptr) {
            if (error != nullptr) {
                *error = "no parent window";
            }
            return nullptr;
        }
        return std::make_unique<HeadlessWindow>(parent, graphics, context);
    };
}

void EventDispatcher::Dispatch(Graphics& g, const platform::WindowEvent& e) {
    using Type = platform::WindowEvent::Type;
    // Pointer positions are divided by the scale: at scale 2, pixel (300, 80) becomes (150, 40).
    const float scale = g.GetTotalScale();
    const float x = e.x / scale;
    const float y = e.y / scale;
    MouseMod mod;
    mod.shift = (e.modifiers & platform::WindowEvent::kShift) != 0;
    mod.ctrl = (e.modifiers & platform::WindowEvent::kControl) != 0;
    mod.alt = (e.modifiers & platform::WindowEvent::kAlt) != 0;
    // Held buttons matter for moves and the wheel; presses and releases overwrite them with the
    // one button that changed.
    mod.left = (e.buttons & platform::WindowEvent::kLeftHeld) != 0;
    mod.middle = (e.buttons & platform::WindowEvent::kMiddleHeld) != 0;
    mod.right = (e.buttons & platform::WindowEvent::kRightHeld) != 0;
    switch (e.type) {
    case Type::kMouseDown: {
        mod.left = e.button == 1;
        mod.middle = e.button == 2;
        mod.right = e.button == 3;
        // Compared in window pixels, so the slop does not vary with scale. After a press at (100,
        // 100) and time 1000, one at (103, 98) and time 1300 is a double click; at time 1401 it is
        // a plain press.
        const bool dbl = e.button == lastButton_ && e.time - lastPressTime_ <= kDoubleClickMs &&
                         std::fabs(e.x - lastPressX_) <= kDoubleClickSlop &&
                         std::fabs(e.y - lastPressY_) <= kDoubleClickSlop;
        if (dbl) {
            // Forgetting the button makes a third quick press start afresh: three presses give
            // down, double click, down.
            lastPressTime_ = 0;
            lastButton_ = 0;
            g.OnMouseDblClick(x, y, mod);
        } else {
            lastPressTime_ = e.time;
            lastPressX_ = e.x;
            lastPressY_ = e.y;
            lastButton_ = e.button;
            g.OnMouseDown(x, y, mod);
        }
        break;
    }
    case Type::kMouseUp:
        mod.left = e.button == 1;
        mod.middle = e.button == 2;
        mod.right = e.button == 3;
        g.OnMouseUp(x, y, mod);
        break;
    case Type::kMouseMove:
        g.OnMouseMove(x, y, mod);
        break;
    case Type::kWheel:
        if (e.wheelDy != 0.0f) {
            g.OnMouseWheel(x, y, mod, e.wheelDy);
        }
        break;
    case Type::kKeyDown: {
        KeyPress k;
        k.key = e.key;
        // With Ctrl or Alt held the text is dropped, so a shortcut types nothing; the keysym still
        // arrives.
        k.text = mod.ctrl || mod.alt ? std::string() : e.text;
        k.shift = mod.shift;
        k.ctrl = mod.ctrl;
        k.alt = mod.alt;
        k.repeat = e.repeat;
        g.OnKeyDown(x, y, k);
        break;
    }
    case Type::kLeave:
        g.OnMouseOut();
        break;
    default:
        break;
    }
}

} // namespace qvg

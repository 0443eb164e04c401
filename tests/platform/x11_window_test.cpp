#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "gfx/canvas.h"
#include "gfx/gpu_context.h"
#include "gfx/surface.h"
#include "platform/x11_window.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

// The test plays the host: it sends input to the plug-in window through its own X connection.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Each test plays the host on an Xvfb server of its own.
class X11WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (XvfbServer::FindBinary().empty())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server.Start("320x240x24")) << "Xvfb did not start";
    }
    XvfbServer server;
};

TEST_F(X11WindowTest, ChildWindowInsideAHostParentDrawsReadsBackAndCloses) {

    std::string error;
    platform::WindowOptions hostOptions;
    hostOptions.width = 200;
    hostOptions.height = 150;
    hostOptions.display = server.Display().c_str();
    auto host = platform::X11Window::Create(hostOptions, &error);
    ASSERT_TRUE(host) << error;
    host->SetMinimumSize(120, 90);
    host->SetTitle("Quorvel host");

    platform::WindowOptions childOptions;
    childOptions.width = 64;
    childOptions.height = 48;
    childOptions.parent = host->NativeWindow();
    childOptions.display = server.Display().c_str();
    auto child = platform::X11Window::Create(childOptions, &error);
    ASSERT_TRUE(child) << error;
    ASSERT_TRUE(child->MakeCurrent());
    {
        auto gpu = gfx::GpuContext::Make(&error);
        ASSERT_TRUE(gpu) << error;
        auto surface = gfx::Surface::WrapFramebuffer(gpu.get(), 0, child->Width(), child->Height());
        gfx::Canvas* c = surface->GetCanvas();
        c->Clear(0xFF000000);
        c->DrawRect(gfx::Rect::MakeXYWH(0, 0, 32, 48), gfx::Paint(0xFFFF0000));
        std::vector<unsigned char> px(64 * 48 * 4);
        ASSERT_TRUE(
            surface->ReadPixels(gfx::ImageInfo::Make(64, 48, gfx::ColorType::kRGBA_8888), px.data(), 0));
        EXPECT_EQ(px[(10 * 64 + 4) * 4], 255) << "left half red";
        EXPECT_EQ(px[(10 * 64 + 60) * 4], 0) << "right half black";
        // A rounded clip on the window's own framebuffer goes through an offscreen layer and back.
        c->Save();
        c->ClipRRect(gfx::RRect::MakeRectXY(gfx::Rect::MakeXYWH(16, 8, 32, 32), 8, 8));
        c->DrawColor(0xFF00FF00);
        c->Restore();
        ASSERT_TRUE(
            surface->ReadPixels(gfx::ImageInfo::Make(64, 48, gfx::ColorType::kRGBA_8888), px.data(), 0));
        EXPECT_EQ(px[(24 * 64 + 32) * 4 + 1], 255) << "inside the clip";
        EXPECT_EQ(px[(8 * 64 + 16) * 4], 255) << "the clipped-off corner keeps the red below";
        EXPECT_EQ(px[(8 * 64 + 16) * 4 + 1], 0);
        child->SwapBuffers();

        child->SetSize(80, 60);
        bool resized = false;
        const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
        platform::WindowEvent ev;
        while (!resized && std::chrono::steady_clock::now() < deadline) {
            child->WaitEvent(50);
            while (child->PollEvent(&ev))
                if (ev.type == platform::WindowEvent::Type::kResize)
                    resized = ev.width == 80 && ev.height == 60;
        }
        EXPECT_TRUE(resized);
        EXPECT_EQ(child->Width(), 80);

        // Input as a host's X server would deliver it.
        Display* hostDpy = XOpenDisplay(server.Display().c_str());
        ASSERT_NE(hostDpy, nullptr);
        auto send = [&](XEvent ev, long mask) {
            ev.xany.display = hostDpy;
            ev.xany.window = (Window)child->NativeWindow();
            XSendEvent(hostDpy, (Window)child->NativeWindow(), False, mask, &ev);
        };
        XEvent press{};
        press.type = ButtonPress;
        press.xbutton.x = 12;
        press.xbutton.y = 7;
        press.xbutton.button = 1;
        press.xbutton.state = ShiftMask;
        send(press, ButtonPressMask);
        press.xbutton.button = 5; // one wheel notch towards the user
        send(press, ButtonPressMask);
        XEvent key{};
        key.type = KeyPress;
        key.xkey.keycode = XKeysymToKeycode(hostDpy, XK_a);
        send(key, KeyPressMask);
        XEvent leave{};
        leave.type = LeaveNotify;
        send(leave, LeaveWindowMask);
        XFlush(hostDpy);
        std::vector<platform::WindowEvent> got;
        const auto until = std::chrono::steady_clock::now() + kEventLimit;
        while (got.size() < 4 && std::chrono::steady_clock::now() < until) {
            child->WaitEvent(50);
            platform::WindowEvent e;
            while (child->PollEvent(&e))
                if (e.type != platform::WindowEvent::Type::kExpose)
                    got.push_back(e);
        }
        XCloseDisplay(hostDpy);
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(got[0].type, platform::WindowEvent::Type::kMouseDown);
        EXPECT_EQ(got[0].button, 1);
        EXPECT_EQ(got[0].x, 12);
        EXPECT_EQ(got[0].modifiers, (unsigned)platform::WindowEvent::kShift);
        EXPECT_EQ(got[1].type, platform::WindowEvent::Type::kWheel);
        EXPECT_EQ(got[1].wheelDy, -1.0f);
        EXPECT_EQ(got[2].type, platform::WindowEvent::Type::kKeyDown);
        EXPECT_EQ(got[2].key, (uint32_t)XK_a);
        EXPECT_EQ(got[2].text, "a");
        EXPECT_EQ(got[3].type, platform::WindowEvent::Type::kLeave);
    }
    child.reset();
    host.reset();
}

platform::WindowOptions SmallWindowOn(const XvfbServer& server) {
    platform::WindowOptions options;
    options.width = 40;
    options.height = 30;
    options.display = server.Display().c_str();
    return options;
}

// A host may hand over a parent window that is already gone, or destroy its parent before the
// plug-in closes its view: both must leave the host process running.
TEST_F(X11WindowTest, GoneParentWindowsGiveErrorsInsteadOfEndingTheProcess) {
    const platform::WindowOptions options = SmallWindowOn(server);
    std::string error;

    auto stale = platform::X11Window::Create(options, &error);
    ASSERT_TRUE(stale) << error;
    platform::WindowOptions childOptions = options;
    childOptions.parent = stale->NativeWindow();
    stale.reset();
    EXPECT_EQ(platform::X11Window::Create(childOptions, &error), nullptr);
    EXPECT_NE(error.find("parent window"), std::string::npos) << error;

    auto host = platform::X11Window::Create(options, &error);
    ASSERT_TRUE(host) << error;
    childOptions.parent = host->NativeWindow();
    auto child = platform::X11Window::Create(childOptions, &error);
    ASSERT_TRUE(child) << error;
    host.reset(); // the server destroys the child window with its parent
    child->SetSize(50, 40);
    platform::WindowEvent ev;
    while (child->PollEvent(&ev)) {
    }
    EXPECT_FALSE(child->IsShowing()) << "a window the server destroyed does not show";
    EXPECT_FALSE(child->PollEvent(&ev));
    child.reset();
    SUCCEED() << "the process is still running";
}

// A key whose keysym is a Unicode one (a layout's or an input tool's letter beyond Latin-1) types
// that letter, also after the keyboard map changed under a running window.
TEST_F(X11WindowTest, KeysFollowAChangedKeyboardMapAndGiveUnicodeText) {
    const platform::WindowOptions options = SmallWindowOn(server);
    std::string error;
    auto window = platform::X11Window::Create(options, &error);
    ASSERT_TRUE(window) << error;

    Display* other = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(other, nullptr);
    auto pressAndRead = [&](KeyCode code) {
        XEvent key{};
        key.type = KeyPress;
        key.xkey.display = other;
        key.xkey.window = (Window)window->NativeWindow();
        key.xkey.keycode = code;
        XSendEvent(other, key.xkey.window, False, KeyPressMask, &key);
        XFlush(other);
        const auto until = std::chrono::steady_clock::now() + kEventLimit;
        while (std::chrono::steady_clock::now() < until) {
            window->WaitEvent(50);
            platform::WindowEvent e;
            while (window->PollEvent(&e))
                if (e.type == platform::WindowEvent::Type::kKeyDown)
                    return e.text;
        }
        return std::string("(no key)");
    };
    EXPECT_EQ(pressAndRead(XKeysymToKeycode(other, XK_a)), "a"); // the window has read the map once

    int low = 0, high = 0;
    XDisplayKeycodes(other, &low, &high);
    KeyCode spare = 0;
    for (int code = high; code >= low && spare == 0; --code) {
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(other, KeyCode(code), 1, &perCode);
        bool empty = true;
        for (int i = 0; i < perCode; ++i)
            empty = empty && syms[i] == NoSymbol;
        XFree(syms);
        if (empty)
            spare = KeyCode(code);
    }
    ASSERT_NE(spare, 0) << "no unused keycode";
    KeySym hangul[2] = {0x0100D55C, 0x0100D55C}; // 한
    XChangeKeyboardMapping(other, spare, 2, hangul, 1);
    XSync(other, False);
    EXPECT_EQ(pressAndRead(spare), "\xED\x95\x9C");
    XCloseDisplay(other);
}

} // namespace

// A window manager's click-to-focus moves the keyboard focus to the host's own window right after a
// press in the plug-in's window; the plug-in hears a focus out that only tells where the pointer is.
// That is no loss of focus while the focus stays in the same top-level; anything else still is. A
// grab that takes the pointer from a drag in progress says so on its leave.
TEST_F(X11WindowTest, FocusAndGrabArtefactsOfAHostAreToldApart) {
    std::string error;
    platform::WindowOptions hostOptions = SmallWindowOn(server);
    hostOptions.width = 200;
    hostOptions.height = 150;
    auto host = platform::X11Window::Create(hostOptions, &error);
    ASSERT_TRUE(host) << error;
    platform::WindowOptions viewOptions = SmallWindowOn(server);
    viewOptions.parent = host->NativeWindow();
    auto view = platform::X11Window::Create(viewOptions, &error);
    ASSERT_TRUE(view) << error;

    Display* dpy = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    // The host's focus window beside the view, and another program's window.
    const Window hostFocus =
        XCreateSimpleWindow(dpy, (Window)host->NativeWindow(), 100, 100, 10, 10, 0, 0, 0);
    const Window other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 250, 180, 20, 20, 0, 0, 0);
    XMapWindow(dpy, hostFocus);
    XMapWindow(dpy, other);
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, 260, 190); // away from the view
    XSync(dpy, False);

    const auto viewWindow = (Window)view->NativeWindow();
    auto send = [&](XEvent ev, long mask) {
        ev.xany.display = dpy;
        ev.xany.window = viewWindow;
        XSendEvent(dpy, viewWindow, False, mask, &ev);
    };
    // The events the view reports for one sent event, up to a motion to a place no pointer reaches
    // sent after it as a marker (the server's own Exposes come in between).
    constexpr float kMarkerX = -777;
    auto reported = [&](XEvent ev, long mask) {
        send(ev, mask);
        XEvent marker{};
        marker.type = MotionNotify;
        marker.xmotion.x = int(kMarkerX);
        send(marker, PointerMotionMask);
        XFlush(dpy);
        std::vector<platform::WindowEvent> got;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            view->WaitEvent(50);
            platform::WindowEvent e;
            while (view->PollEvent(&e)) {
                if (e.type == platform::WindowEvent::Type::kMouseMove && e.x == kMarkerX)
                    return got;
                if (e.type != platform::WindowEvent::Type::kExpose)
                    got.push_back(e);
            }
        }
        ADD_FAILURE() << "the marker never came";
        return got;
    };

    struct FocusCase {
        const char* name;
        Window focus;
        int mode, detail;
        bool isLoss;
    };
    for (const FocusCase& c :
         {FocusCase{"click-to-focus on the host", hostFocus, NotifyNormal, NotifyPointer, false},
          FocusCase{"to another program", other, NotifyNormal, NotifyPointer, true},
          FocusCase{"the view's own focus", hostFocus, NotifyNormal, NotifyNonlinear, true},
          FocusCase{"a keyboard grab", hostFocus, NotifyGrab, NotifyPointer, true}}) {
        SCOPED_TRACE(c.name);
        XSetInputFocus(dpy, c.focus, RevertToParent, CurrentTime);
        XSync(dpy, False);
        XEvent out{};
        out.type = FocusOut;
        out.xfocus.mode = c.mode;
        out.xfocus.detail = c.detail;
        const auto got = reported(out, FocusChangeMask);
        const bool lost = std::any_of(got.begin(), got.end(), [](const platform::WindowEvent& e) {
            return e.type == platform::WindowEvent::Type::kFocusOut;
        });
        EXPECT_EQ(lost, c.isLoss);
    }

    XEvent leave{};
    leave.type = LeaveNotify;
    leave.xcrossing.mode = NotifyGrab;
    auto pointerLost = [&] {
        const auto got = reported(leave, LeaveWindowMask);
        return got.size() == 1 && got[0].type == platform::WindowEvent::Type::kLeave && got[0].pointerLost;
    };
    EXPECT_FALSE(pointerLost()) << "a grab with no button held takes no drag";
    XEvent button{};
    button.type = ButtonPress;
    button.xbutton.button = 1;
    reported(button, ButtonPressMask);
    EXPECT_TRUE(pointerLost()) << "a grab in the middle of a drag";
    EXPECT_FALSE(pointerLost()) << "told once";
    reported(button, ButtonPressMask);
    button.type = ButtonRelease;
    reported(button, ButtonReleaseMask);
    EXPECT_FALSE(pointerLost()) << "after the release";

    XDestroyWindow(dpy, hostFocus);
    XDestroyWindow(dpy, other);
    XCloseDisplay(dpy);
}

// The host resizes its window: the instrument's editor in `qvhost editor` under an Xvfb of the test's
// own, its top-level sized with xdotool as a window manager would. The plug-in's view (the top-level's
// child) must follow at once within its limits and draw into the new area.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Size {
    int width = 0, height = 0;
};

// The first child of the window (the plug-in's view), or 0.
Window ViewOf(Display* dpy, Window top) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, top, &root, &parent, &children, &n))
        return 0;
    const Window view = n > 0 ? children[0] : 0;
    if (children)
        XFree(children);
    return view;
}

Size SizeOf(Display* dpy, Window w) {
    XWindowAttributes a{};
    if (w == 0 || !XGetWindowAttributes(dpy, w, &a))
        return {};
    return {a.width, a.height};
}

// The share of pixels in the rectangle whose brightest channel is above 8.
double LitShare(Display* dpy, Window w, int x, int y, int width, int height) {
    XImage* image = XGetImage(dpy, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0.0;
    int lit = 0;
    for (int j = 0; j < height; ++j) {
        for (int i = 0; i < width; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            lit += ((p >> 16) & 0xFF) > 8 || ((p >> 8) & 0xFF) > 8 || (p & 0xFF) > 8;
        }
    }
    XDestroyImage(image);
    return double(lit) / double(width * height);
}

TEST(ResizeWindowTest, TheViewFollowsTheHostWindowWithinItsLimitsAndDrawsTheNewArea) {
    if (XvfbServer::FindBinary().empty() || FindProgram("xdotool").empty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup installs them)";
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
    TempFolder temp("qv_resize_window");
    const fs::path folder = temp.Path();
    const std::string display = "DISPLAY=" + xvfb.Display();

    ChildProcess host;
    ASSERT_TRUE(host.Start({QV_QVHOST, "editor", QV_INSTRUMENT_BUNDLE, "--seconds", "60"},
                           {display, "XDG_CONFIG_HOME=" + (folder / "config").string()},
                           (folder / "host.log").string()));
    const auto run = [&](std::vector<std::string> args, const fs::path& out = "/dev/null") {
        args.insert(args.begin(), "xdotool");
        ChildProcess p;
        p.Start(args, {display}, out.string());
        return p.Wait(20s);
    };
    ASSERT_EQ(run({"search", "--sync", "--name", "^qvhost editor$"}, folder / "window.txt"), 0)
        << ReadTextFile(folder / "host.log");
    const std::string found = ReadTextFile(folder / "window.txt");
    const auto top = Window(std::stoul(found.substr(0, found.find('\n'))));

    Display* dpy = XOpenDisplay(xvfb.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    // Waits, generously for a loaded machine, until the view has the size.
    const auto viewReaches = [&](Size want) {
        Size got;
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            got = SizeOf(dpy, ViewOf(dpy, top));
            if (got.width == want.width && got.height == want.height)
                return true;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the view is " << got.width << "x" << got.height << ", not " << want.width << "x"
                      << want.height;
        return false;
    };
    ASSERT_TRUE(viewReaches({1280, 760})) << "the design size first";

    struct Case {
        Size window, view;
    };
    for (const Case& c : {Case{{1600, 1000}, {1600, 1000}}, Case{{600, 400}, {780, 480}},
                          Case{{3000, 1700}, {2560, 1600}}, Case{{1280, 760}, {1280, 760}}}) {
        SCOPED_TRACE(std::to_string(c.window.width) + "x" + std::to_string(c.window.height));
        ASSERT_EQ(run({"windowsize", std::to_string(top), std::to_string(c.window.width),
                       std::to_string(c.window.height)}),
                  0);
        ASSERT_TRUE(viewReaches(c.view)) << ReadTextFile(folder / "host.log");
    }

    // Grown again, the strips the design size did not cover are drawn, not left black.
    ASSERT_EQ(run({"windowsize", std::to_string(top), "1600", "1000"}), 0);
    ASSERT_TRUE(viewReaches({1600, 1000}));
    const Window view = ViewOf(dpy, top);
    double right = 0, bottom = 0;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until && (right < 0.5 || bottom < 0.5)) {
        std::this_thread::sleep_for(200ms);
        right = LitShare(dpy, view, 1290, 0, 300, 990);
        bottom = LitShare(dpy, view, 0, 770, 1590, 220);
    }
    EXPECT_GT(right, 0.5);
    EXPECT_GT(bottom, 0.5);
    XCloseDisplay(dpy);
    host.Terminate();
}

} // namespace

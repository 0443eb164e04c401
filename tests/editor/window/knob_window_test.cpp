// A real drag on a knob: the instrument's editor in `qvhost editor` under an Xvfb of the test's own,
// with the developer's widget layout, driven with xdotool as a person drags. The host prints every
// gesture; the knob's parameter must move as the unit test's drag moves it (100 px up: +0.4).
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/widget_test_layout.h"
#include "platform/x11_window_tools.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11_close_request.h"
#include "tests/support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class KnobWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (XvfbServer::FindBinary().empty() || FindProgram("xdotool").empty())
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup installs them)";
        ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
        display = "DISPLAY=" + xvfb.Display();
        // Open until the test closes it, so a loaded machine only makes the test slower.
        ASSERT_TRUE(host.Start(
            {QV_QVHOST, "editor", QV_INSTRUMENT_BUNDLE, "--seconds", "3600"},
            {display, "QV_EDITOR_TEST_LAYOUT=widgets", "XDG_CONFIG_HOME=" + (folder / "config").string()},
            (folder / "host.log").string()));
        ASSERT_EQ(Run({"search", "--sync", "--name", "^qvhost editor$"}, folder / "window.txt"), 0)
            << ReadTextFile(folder / "host.log");
        window = ReadTextFile(folder / "window.txt");
        window = window.substr(0, window.find('\n'));
        // The knob drawn, as a person looks before reaching for it: more than a background's colours.
        ASSERT_TRUE(WaitUntil([&] { return KnobDrawn(); }, kEventLimit, 50ms)) << "the knob was never drawn";
    }

    bool KnobDrawn() {
        const gfx::Rect knob = qvskia::kTestLayoutKnobRect;
        Display* dpy = XOpenDisplay(xvfb.Display().c_str());
        std::vector<std::uint8_t> rgba;
        if (dpy != nullptr) {
            platform::CaptureWindowRgba(dpy, std::stoul(window), int(knob.left), int(knob.top),
                                        int(knob.Width()), int(knob.Height()), rgba);
            XCloseDisplay(dpy);
        }
        std::set<std::uint32_t> colours;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
            colours.insert(rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16);
        }
        return colours.size() >= 8;
    }

    int Run(std::vector<std::string> args, const fs::path& out = "/dev/null") {
        args.insert(args.begin(), "xdotool");
        ChildProcess p;
        p.Start(args, {display}, out.string());
        return p.Wait(kEventLimit);
    }
    // Moves on the knob's face: from `from` steps of 10 px up to `to` (the press before the first,
    // the release after the last when asked).
    int Drag(int from, int to, bool press, bool release) {
        const gfx::Rect knob = qvskia::kTestLayoutKnobRect;
        const int x = int(knob.CenterX()), y = int(knob.top + 30);
        std::vector<std::string> drag;
        for (int i = from; i <= to; ++i) {
            for (const std::string& a : {std::string("mousemove"), std::string("--window"), window,
                                         std::to_string(x), std::to_string(y - 10 * i)})
                drag.push_back(a);
            if (i == from && press) {
                drag.push_back("mousedown");
                drag.push_back("1");
            }
        }
        if (release) {
            drag.push_back("mouseup");
            drag.push_back("1");
        }
        return Run(drag);
    }
    // The release reached the host (its gesture ends), then the window is closed as a person closes
    // it: one begin, values, one end for the knob's parameter, the last value 0.4 above the default.
    void ExpectOneGestureToTheTop() {
        EXPECT_TRUE(WaitUntil(
            [&] { return ReadTextFile(folder / "host.log").find("\"end\"") != std::string::npos; },
            kEventLimit, 50ms))
            << ReadTextFile(folder / "host.log");
        ASSERT_TRUE(RequestWindowClose(xvfb.Display(), std::stoul(window)));
        ASSERT_EQ(host.Wait(kEventLimit), 0) << ReadTextFile(folder / "host.log");
        std::vector<std::string> kinds;
        double last = -1;
        std::istringstream lines(ReadTextFile(folder / "host.log"));
        for (std::string line; std::getline(lines, line);) {
            const nlohmann::json g = nlohmann::json::parse(line, nullptr, false);
            if (!g.is_object() || !g.contains("gesture") || g.value("id", -1) != qvskia::kTestLayoutKnobParam)
                continue;
            kinds.push_back(g["gesture"].get<std::string>());
            if (kinds.back() == "value")
                last = g.value("value", -1.0);
        }
        ASSERT_GE(kinds.size(), 3u) << ReadTextFile(folder / "host.log");
        EXPECT_EQ(kinds.front(), "begin");
        EXPECT_EQ(kinds.back(), "end");
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "begin"), 1);
        EXPECT_NEAR(last, 0.9, 1e-3);
    }

    XvfbServer xvfb;
    TempFolder temp{"qv_knob_window"};
    fs::path folder = temp.Path();
    std::string display;
    ChildProcess host;
    std::string window;
};

TEST_F(KnobWindowTest, ADragOnTheKnobOfTheTestLayoutMovesItsParameter) {
    // Press on the knob's face, 100 pixels up in ten quick moves, release.
    ASSERT_EQ(Drag(0, 10, true, true), 0);
    ExpectOneGestureToTheTop();
}

// A window manager that focuses the host's window on a click moves the keyboard focus to another
// window of the host's top-level while the drag goes on; the drag keeps its motion to the end.
TEST_F(KnobWindowTest, ADragKeepsGoingWhenTheHostsWindowTakesTheFocus) {
    Display* dpy = XOpenDisplay(xvfb.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    const Window focusWindow = XCreateSimpleWindow(dpy, Window(std::stoul(window)), 0, 0, 1, 1, 0, 0, 0);
    XMapWindow(dpy, focusWindow);
    XSync(dpy, False);
    ASSERT_EQ(Drag(0, 5, true, false), 0);
    XSetInputFocus(dpy, focusWindow, RevertToParent, CurrentTime);
    XSync(dpy, False);
    ASSERT_EQ(Drag(6, 10, false, true), 0);
    XCloseDisplay(dpy);
    ExpectOneGestureToTheTop();
}

} // namespace

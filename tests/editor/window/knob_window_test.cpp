// A real drag on a knob: the instrument's editor in `qvhost editor` under an Xvfb of the test's own,
// with the developer's widget layout, driven with xdotool as a person drags. The host prints every
// gesture; the knob's parameter must move as the unit test's drag moves it (100 px up: +0.4).
#include <gtest/gtest.h>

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

TEST(KnobWindowTest, ADragOnTheKnobOfTheTestLayoutMovesItsParameter) {
    if (XvfbServer::FindBinary().empty() || FindProgram("xdotool").empty())
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup installs them)";
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
    TempFolder temp("qv_knob_window");
    const fs::path folder = temp.Path();
    const std::string display = "DISPLAY=" + xvfb.Display();

    ChildProcess host;
    // Open until the test closes it, so a loaded machine only makes the test slower.
    ASSERT_TRUE(host.Start({QV_QVHOST, "editor", QV_INSTRUMENT_BUNDLE, "--seconds", "3600"},
                           {display, "QV_EDITOR_TEST_LAYOUT=widgets"}, (folder / "host.log").string()));
    const auto run = [&](std::vector<std::string> args, const fs::path& out = "/dev/null") {
        args.insert(args.begin(), "xdotool");
        ChildProcess p;
        p.Start(args, {display}, out.string());
        return p.Wait(kEventLimit);
    };
    ASSERT_EQ(run({"search", "--sync", "--name", "^qvhost editor$"}, folder / "window.txt"), 0)
        << ReadTextFile(folder / "host.log");
    std::string window = ReadTextFile(folder / "window.txt");
    window = window.substr(0, window.find('\n'));
    // The knob drawn, as a person looks before reaching for it: more than a background's colours.
    const gfx::Rect knob = qvskia::kTestLayoutKnobRect;
    const auto knobDrawn = [&] {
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
    };
    ASSERT_TRUE(WaitUntil(knobDrawn, kEventLimit, 50ms)) << "the knob was never drawn";

    // Press on the knob's face, 100 pixels up in ten quick moves, release.
    const int x = int(knob.CenterX()), y = int(knob.top + 30);
    std::vector<std::string> drag = {"mousemove",       "--window",  window, std::to_string(x),
                                     std::to_string(y), "mousedown", "1"};
    for (int i = 1; i <= 10; ++i) {
        for (const std::string& a : {std::string("mousemove"), std::string("--window"), window,
                                     std::to_string(x), std::to_string(y - 10 * i)})
            drag.push_back(a);
    }
    drag.push_back("mouseup");
    drag.push_back("1");
    ASSERT_EQ(run(drag), 0);
    // The release reached the host: its gesture ends; then the window is closed as a person closes it.
    EXPECT_TRUE(
        WaitUntil([&] { return ReadTextFile(folder / "host.log").find("\"end\"") != std::string::npos; },
                  kEventLimit, 50ms))
        << ReadTextFile(folder / "host.log");
    ASSERT_TRUE(RequestWindowClose(xvfb.Display(), std::stoul(window)));
    EXPECT_EQ(host.Wait(kEventLimit), 0) << ReadTextFile(folder / "host.log");

    // The gestures of the knob's parameter: one begin, values, one end, the last value 0.4 above the
    // default of 0.5.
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

} // namespace

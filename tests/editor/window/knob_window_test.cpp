// A real drag on a knob: the instrument's editor in `qvhost editor` under an Xvfb of the test's own,
// with the developer's widget layout, driven with xdotool as a person drags. The host prints every
// gesture; the knob's parameter must move as the unit test's drag moves it (100 px up: +0.4).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/widget_test_layout.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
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
    ASSERT_TRUE(host.Start({QV_QVHOST, "editor", QV_INSTRUMENT_BUNDLE, "--seconds", "6"},
                           {display, "QV_EDITOR_TEST_LAYOUT=widgets"}, (folder / "host.log").string()));
    const auto run = [&](std::vector<std::string> args, const fs::path& out = "/dev/null") {
        args.insert(args.begin(), "xdotool");
        ChildProcess p;
        p.Start(args, {display}, out.string());
        return p.Wait(10s);
    };
    ASSERT_EQ(run({"search", "--sync", "--name", "^qvhost editor$"}, folder / "window.txt"), 0)
        << ReadTextFile(folder / "host.log");
    std::string window = ReadTextFile(folder / "window.txt");
    window = window.substr(0, window.find('\n'));
    std::this_thread::sleep_for(800ms); // a few frames, as a person looks before reaching for the knob

    // Press on the knob's face, 100 pixels up in ten quick moves, release.
    const gfx::Rect knob = qvskia::kTestLayoutKnobRect;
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
    EXPECT_EQ(host.Wait(20s), 0) << ReadTextFile(folder / "host.log");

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

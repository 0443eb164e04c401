// A person loads a preset through the browser: the instrument's editor in `qvhost editor` under an
// Xvfb of the test's own, driven with xdotool. A click on the preset name opens the browser, "bell"
// goes into its search, Return commits it and a click on the first row loads "Modal Bells". Opening
// and searching change no parameter; the load reaches the host as parameter changes (HARMONICS 24%),
// and the resonator and exciter knobs then show what they show for the factory program's saved state.
// Every step waits for the window to have drawn its answer, so a loaded machine only makes it slower.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "gfx/rect.h"
#include "platform/x11_window_tools.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Where a person finds things at the editor's 1280 x 760 (design units are pixels at scale 1).
constexpr int kPresetNameX = 196, kPresetNameY = 26;                   // the header's preset name
constexpr int kSearchX = 200, kSearchY = 114;                          // the browser's search field
constexpr int kFirstRowX = 200, kFirstRowY = 266;                      // the first row of the list
const gfx::Rect kHeaderName = gfx::Rect::MakeLTRB(60, 14, 330, 38);    // the preset name's text
const gfx::Rect kBrowserTitle = gfx::Rect::MakeLTRB(24, 58, 380, 92);  // its title over RESONATOR's
const gfx::Rect kBrowserList = gfx::Rect::MakeLTRB(24, 200, 448, 640); // the browser's rows
// The faces of the resonator's and the exciter's knobs: opaque over the card's moving figure, and
// their pointers show the values.
constexpr int kKnobColumns[] = {60, 139, 218, 297}, kKnobRows[] = {132, 272};
constexpr int kKnobFace = 9; // half the square read inside each knob's body
constexpr int kHarmonicsId = 1;

// The window's pixels through a connection of the test's own.
class WindowPixels {
public:
    explicit WindowPixels(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
    ~WindowPixels() {
        if (dpy_ != nullptr) {
            XCloseDisplay(dpy_);
        }
    }
    bool Open() const { return dpy_ != nullptr; }
    std::vector<std::uint8_t> Read(unsigned long window, const gfx::Rect& r) const {
        std::vector<std::uint8_t> rgba;
        platform::CaptureWindowRgba(dpy_, window, int(r.left), int(r.top), int(r.Width()), int(r.Height()),
                                    rgba);
        return rgba;
    }

private:
    Display* dpy_;
};

// The knob faces' pixels, one square after another.
std::vector<std::uint8_t> KnobFaces(const WindowPixels& pixels, unsigned long window) {
    std::vector<std::uint8_t> faces;
    for (int y : kKnobRows) {
        for (int x : kKnobColumns) {
            const auto face = pixels.Read(
                window, gfx::Rect::MakeLTRB(x - kKnobFace, y - kKnobFace, x + kKnobFace, y + kKnobFace));
            faces.insert(faces.end(), face.begin(), face.end());
        }
    }
    return faces;
}

// Text or a picture: more than a handful of colours.
bool Drawn(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; i + 3 < rgba.size() && colours.size() < 8; i += 4) {
        const std::uint32_t c = rgba[i] | rgba[i + 1] << 8 | rgba[i + 2] << 16;
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) {
            colours.push_back(c);
        }
    }
    return colours.size() >= 8;
}

// The fraction of pixels that differ by more than llvmpipe's rounding.
double Difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) {
        return 1.0;
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int(a[i + c]) - int(b[i + c])) > 24) {
                ++differing;
                break;
            }
        }
    }
    return double(differing) / double(a.size() / 4);
}

class PresetBrowserWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (XvfbServer::FindBinary().empty() || FindProgram("xdotool").empty()) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/setup installs them)";
        }
        ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
        // The user's presets and settings stay out of it: the browser lists the factory rows only.
        const fs::path home = temp / "home";
        fs::create_directories(home);
        env = {"DISPLAY=" + xvfb.Display(),
               "HOME=" + home.string(),
               "XDG_CONFIG_HOME=" + (home / ".config").string(),
               "XDG_DATA_HOME=" + (home / ".local/share").string(),
               "XDG_STATE_HOME=" + (home / ".local/state").string(),
               "XDG_CACHE_HOME=" + (home / ".cache").string()};
    }
    int Xdotool(std::vector<std::string> args, const fs::path& out = "/dev/null") {
        args.insert(args.begin(), "xdotool");
        ChildProcess p;
        p.Start(args, env, out.string());
        return p.Wait(kEventLimit);
    }
    // Opens the editor and waits until its header shows a preset name; returns the window, 0 on failure.
    unsigned long OpenEditor(ChildProcess& host, const std::vector<std::string>& extra, const fs::path& log,
                             const WindowPixels& pixels) {
        std::vector<std::string> argv = {QV_QVHOST, "editor", QV_INSTRUMENT_BUNDLE, "--seconds",
                                         "3600"}; // the test ends it
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (!host.Start(argv, env, log.string())) {
            return 0;
        }
        const fs::path found = log.string() + ".window";
        if (Xdotool({"search", "--sync", "--name", "^qvhost editor$"}, found) != 0) {
            return 0;
        }
        const unsigned long window = std::strtoul(ReadTextFile(found).c_str(), nullptr, 10);
        if (window == 0 || !WaitUntil([&] { return Drawn(pixels.Read(window, kHeaderName)); })) {
            return 0;
        }
        return window;
    }
    // Moves the pointer to a window point and clicks.
    void Click(unsigned long window, int x, int y) {
        const std::string w = std::to_string(window);
        ASSERT_EQ(Xdotool({"mousemove", "--window", w, std::to_string(x), std::to_string(y), "click", "1"}),
                  0);
    }
    // Waits until the region no longer looks as it did.
    ::testing::AssertionResult ChangesFrom(const WindowPixels& pixels, unsigned long window,
                                           const gfx::Rect& r, const std::vector<std::uint8_t>& before,
                                           const char* what) {
        if (WaitUntil([&] { return Difference(pixels.Read(window, r), before) > 0.02; })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << what << " never showed";
    }

    XvfbServer xvfb;
    TempFolder temp{"qv_preset_browser_window"};
    std::vector<std::string> env;
};

// Each parameter's host calls in order, from the host's lines; lines of other kinds are skipped.
std::vector<nlohmann::json> Gestures(const std::string& log) {
    std::vector<nlohmann::json> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        nlohmann::json g = nlohmann::json::parse(line, nullptr, false);
        if (g.is_object() && g.contains("gesture")) {
            out.push_back(std::move(g));
        }
    }
    return out;
}

TEST_F(PresetBrowserWindowTest, SearchAndLoadAPresetAsAPersonDoes) {
    WindowPixels pixels(xvfb.Display());
    ASSERT_TRUE(pixels.Open());

    // What the knobs show when the plug-in holds Modal Bells: a session opened on its saved state.
    const fs::path state = temp / "modal_bells.state";
    {
        ChildProcess render;
        ASSERT_TRUE(
            render.Start({QV_QVHOST, "render", QV_INSTRUMENT_BUNDLE, "--preset", "Modal Bells", "--seconds",
                          "0.05", "--out", (temp / "render.wav").string(), "--state-out", state.string()},
                         env, (temp / "render.log").string()));
        ASSERT_EQ(render.Wait(kEventLimit), 0) << ReadTextFile(temp / "render.log");
    }
    std::vector<std::uint8_t> expected;
    {
        ChildProcess host;
        const unsigned long window =
            OpenEditor(host, {"--state-in", state.string()}, temp / "reference.log", pixels);
        ASSERT_NE(window, 0u) << ReadTextFile(temp / "reference.log");
        expected = KnobFaces(pixels, window);
        host.Terminate();
    }

    ChildProcess host;
    const fs::path log = temp / "host.log";
    const unsigned long window = OpenEditor(host, {}, log, pixels);
    ASSERT_NE(window, 0u) << ReadTextFile(log);
    const std::vector<std::uint8_t> initial = KnobFaces(pixels, window);
    ASSERT_GT(Difference(initial, expected), 0.0) << "the default sound already looks like Modal Bells";

    const std::vector<std::uint8_t> mainView = pixels.Read(window, kBrowserTitle);
    Click(window, kPresetNameX, kPresetNameY);
    ASSERT_TRUE(ChangesFrom(pixels, window, kBrowserTitle, mainView, "the preset browser"));
    WaitUntil([&] { return Drawn(pixels.Read(window, kBrowserList)); });
    const std::vector<std::uint8_t> allRows = pixels.Read(window, kBrowserList);
    Click(window, kSearchX, kSearchY);
    ASSERT_EQ(Xdotool({"type", "--delay", "40", "bell"}), 0);
    ASSERT_EQ(Xdotool({"key", "Return"}), 0);
    ASSERT_TRUE(ChangesFrom(pixels, window, kBrowserList, allRows, "the rows matching \"bell\""));
    EXPECT_TRUE(Gestures(ReadTextFile(log)).empty()) << "opening and searching changed parameters:\n"
                                                     << ReadTextFile(log);

    Click(window, kFirstRowX, kFirstRowY);
    const auto loaded = [&] {
        for (const nlohmann::json& g : Gestures(ReadTextFile(log))) {
            if (g.value("gesture", "") == "value" && g.value("id", -1) == kHarmonicsId &&
                std::abs(g.value("value", -1.0) - 0.24) < 1e-6) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil(loaded)) << "the loaded sound did not reach the host:\n" << ReadTextFile(log);

    // The browser closed after the load, and the knobs read the plug-in's new state (the pointer
    // moved off them, so no knob is lit by its hover).
    ASSERT_EQ(Xdotool({"mousemove", "--window", std::to_string(window), "1270", "8"}), 0);
    EXPECT_TRUE(WaitUntil([&] { return Difference(KnobFaces(pixels, window), expected) < 0.004; }))
        << "the main view does not show the loaded sound";
    host.Terminate();
}

} // namespace

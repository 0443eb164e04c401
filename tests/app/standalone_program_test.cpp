#include "platform/x11_window_tools.h"
#include "tests/support/child_process.h"
#include "tests/support/png_file.h"
#include "tests/support/xvfb_server.h"

#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

// After gtest: the X11 headers define names gtest uses.
#include "tests/app/window_pixels.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <X11/Xlib.h>

// The program as a user starts it, under an Xvfb of the test's own, with its own config and runtime
// folders.
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Program : ::testing::Test {
    void SetUp() override {
        if (XvfbServer::FindBinary().empty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(xvfb.Start()) << "Xvfb did not start";
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        env = {"DISPLAY=" + xvfb.Display(),
               "XDG_CONFIG_HOME=" + (folder / "config").string(),
               "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
               "TMPDIR=" + folder.string(),
               "JACK_NO_START_SERVER=1",
               "JACK_DEFAULT_SERVER=qv-none-" + std::to_string(::getpid())};
    }

    bool WaitForWindow() {
        return WaitUntil(
            [&] { return platform::FindWindowNamed(xvfb.Display().c_str(), "Quorvel", "Quorvel") != 0; });
    }
    static std::string Read(const fs::path& path) { return ReadTextFile(path); }

    XvfbServer xvfb;
    TempFolder temp{"qv_program"};
    const fs::path folder = temp.Path();
    std::vector<std::string> env;
};

TEST_F(Program, NoIoOpensTheWindowAndASecondStartRaisesItAndExits) {
    ChildProcess first;
    ASSERT_TRUE(first.Start({QV_QUORVEL_BINARY, "--no-io"}, env, (folder / "first.log").string()));
    ASSERT_TRUE(WaitForWindow()) << Read(folder / "first.log");

    ChildProcess second;
    ASSERT_TRUE(second.Start({QV_QUORVEL_BINARY, "--no-io"}, env));
    EXPECT_EQ(second.Wait(kEventLimit), 0);
    EXPECT_TRUE(first.Running());

    // A quit request ends the first cleanly.
    first.Terminate();
    EXPECT_EQ(first.Wait(kEventLimit), 0) << Read(folder / "first.log");
    EXPECT_EQ(Read(folder / "config" / "Quorvel" / "settings.ini"),
              "[audio]\ndriver=0\nindev=Default Device\noutdev=Default Device\nin1=1\nin2=2\nout1=1\nout2=2\n"
              "buffer=512\nsr=44100\n\n[midi]\nindev=off\noutdev=off\ninchan=0\noutchan=0\n");
}

TEST_F(Program, ScreenshotWritesAnOpaqueEditorSizedPngAndExits) {
    const fs::path shot = folder / "shot.png";
    ChildProcess run;
    ASSERT_TRUE(
        run.Start({QV_QUORVEL_BINARY, "--screenshot", shot.string()}, env, (folder / "run.log").string()));
    ASSERT_EQ(run.Wait(kEventLimit), 0) << Read(folder / "run.log");

    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    ASSERT_TRUE(ReadPngRgba(shot.string(), width, height, pixels)) << "no PNG written";
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 760);
    bool opaque = true;
    long long sum = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        opaque = opaque && pixels[i + 3] == 255;
        sum += pixels[i] + pixels[i + 1] + pixels[i + 2];
    }
    EXPECT_TRUE(opaque);
    EXPECT_GT(sum, 0) << "the capture is black";
    // A screenshot run opens no device, so it leaves the first-start settings as they are.
    EXPECT_NE(Read(folder / "config" / "Quorvel" / "settings.ini").find("outdev=Default Device"),
              std::string::npos);
}

TEST_F(Program, AScreenshotIntoAMissingFolderWritesNothingAndStillExits) {
    const fs::path shot = folder / "missing" / "shot.png";
    ChildProcess run;
    ASSERT_TRUE(run.Start({QV_QUORVEL_BINARY, "--screenshot", shot.string()}, env));
    EXPECT_EQ(run.Wait(kEventLimit), 0);
    EXPECT_FALSE(fs::exists(shot));
}

TEST(ProgramOnASmallScreen, TheWindowIsClippedToTheScreenAndCentred) {
    XvfbServer small;
    if (XvfbServer::FindBinary().empty()) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    ASSERT_TRUE(small.Start("1024x700x24"));
    TempFolder folder("qv_small_screen");
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    ChildProcess app;
    ASSERT_TRUE(app.Start({QV_QUORVEL_BINARY, "--no-io"},
                          {"DISPLAY=" + small.Display(), "XDG_CONFIG_HOME=" + (folder / "config").string(),
                           "XDG_RUNTIME_DIR=" + (folder / "runtime").string()}));
    unsigned long window = 0;
    ASSERT_TRUE(WaitUntil([&] {
        window = platform::FindWindowNamed(small.Display().c_str(), "Quorvel", "Quorvel");
        return window != 0;
    }));
    Display* dpy = XOpenDisplay(small.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    // The window maps at its first size and then takes its place: wait for the place.
    XWindowAttributes attrs{};
    WaitUntil([&] {
        return XGetWindowAttributes(dpy, window, &attrs) && attrs.width == 1024 && attrs.height == 700;
    });
    XCloseDisplay(dpy);
    EXPECT_EQ(attrs.width, 1024); // 1280 clipped to the screen
    EXPECT_EQ(attrs.height, 700); // 760 and the menu bar, clipped
    EXPECT_EQ(attrs.x, 0);
    EXPECT_EQ(attrs.y, 0);
}

// A person's way in: the File menu with the mouse, the shortcut with the focus in the editor, Escape.
TEST_F(Program, ThePreferencesOpenFromTheMenuAndTheShortcutAndCloseWithEscape) {
    if (FindProgram("xdotool").empty()) {
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    }
    ChildProcess app;
    ASSERT_TRUE(app.Start({QV_QUORVEL_BINARY, "--no-io"}, env, (folder / "app.log").string()));
    ASSERT_TRUE(WaitForWindow());
    const unsigned long window = platform::FindWindowNamed(xvfb.Display().c_str(), "Quorvel", "Quorvel");
    const std::string id = std::to_string(window);
    // Each action, then a pause as a person makes, so a menu is open before the next click.
    const auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        ChildProcess run;
        run.Start(args, {"DISPLAY=" + xvfb.Display()});
        const int code = run.Wait(kEventLimit);
        std::this_thread::sleep_for(250ms);
        return code;
    };
    const auto accent = [&] { return AccentPixels(xvfb.Display(), window, 1280, 784); };
    // Polls until the accent count passes the test (a loaded machine may take a while to open a layer).
    const auto waitForAccent = [&](const std::function<bool(int)>& done,
                                   std::chrono::milliseconds limit = kEventLimit) {
        return WaitUntil([&] { return done(accent()); }, limit, 50ms);
    };
    // The window maps before the program serves its events and draws: wait until two captures a
    // beat apart agree on a drawn view (its knob arcs carry the accent; a window not drawn yet has
    // none), so the first click is not spent on a program still starting.
    int closed = accent();
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::this_thread::sleep_for(200ms);
            const int again = accent();
            const bool still = again > 0 && again == closed;
            closed = again;
            return still;
        },
        kEventLimit, 0ms))
        << "the window was never drawn";
    // The main view's knob arcs share the accent and a layer covers some of them, so the count of an
    // open layer differs from the closed view's either way.
    const auto menuItemLit = [&](int n) { return std::abs(n - closed) > 1000; }; // a hovered item
    const auto dialogOpen = [&](int n) { return std::abs(n - closed) > 500; };   // the OK button
    const auto allClosed = [&](int n) { return std::abs(n - closed) <= 50; };

    // Opens the File menu and hovers an item; a click a busy program missed is made again, as a
    // person would.
    const auto hoverFileItem = [&](const char* y) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            xdotool({"mousemove", "--window", id, "20", "12", "click", "1"}); // "File"
            xdotool({"mousemove", "--window", id, "60", y});
            // A click the program missed shows no menu: tried again after a while, as a person would.
            if (waitForAccent(menuItemLit, 30s)) {
                return true;
            }
            xdotool({"key", "Escape"});
        }
        return false;
    };
    ASSERT_TRUE(hoverFileItem("43")) << "the File menu did not open"; // over "Preferences..."
    ASSERT_EQ(xdotool({"click", "1"}), 0);
    EXPECT_TRUE(waitForAccent(dialogOpen)) << "the preferences did not open";
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(waitForAccent(allClosed)) << "Escape did not close them";

    ASSERT_EQ(xdotool({"mousemove", "--window", id, "640", "400", "click", "1"}), 0); // into the editor
    ASSERT_EQ(xdotool({"key", "ctrl+comma"}), 0);
    EXPECT_TRUE(waitForAccent(dialogOpen)) << "Ctrl+, did not open the preferences";
    ASSERT_EQ(xdotool({"key", "Escape"}), 0);
    EXPECT_TRUE(waitForAccent(allClosed));

    ASSERT_TRUE(hoverFileItem("63")); // over "Quit"
    ASSERT_EQ(xdotool({"click", "1"}), 0);
    EXPECT_EQ(app.Wait(kEventLimit), 0) << ReadTextFile(folder / "app.log");
}

} // namespace

// qvhost's editor window as a person watches it, under an Xvfb of the test's own: the Signal Bench
// chosen through a hidden value while notes play, an overlay opened from the command line, and an
// input file looped into the effect. The frames are kept in QV_WINDOW_SHOTS for a person to look at.
#include "platform/png_writer.h"
#include "platform/x11_window_tools.h"
#include "tests/support/child_process.h"
#include "tests/support/png_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"
#include "tools/qvhost/wav_file.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "tests/support/x11_close_request.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kWidth = 1280, kHeight = 760;

struct Region {
    int left, top, right, bottom;
};
// At 1280 x 760 the visual sits at (354, 52)-(822, 441); the bench's meter block starts 42 below its
// top and takes 31 % of its height, ten stage columns from IN on the left to OUT on the right.
constexpr Region kMeterBlock{362, 94, 814, 214};
constexpr Region kInMeter{360, 100, 404, 192};
constexpr Region kOutMeter{768, 100, 812, 192};
constexpr Region kPresetPanel{16, 52, 456, 744}; // overlay 0
constexpr Region kParticlesCard{836, 56, 1262, 316};

using Pixels = std::vector<std::uint8_t>;

// Calls pixel(index of the pixel's red byte) for every pixel of the region.
template <class Pixel> void ForEachPixel(const Region& r, Pixel pixel) {
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            pixel((std::size_t(y) * kWidth + std::size_t(x)) * 4);
        }
    }
}

// Pixels of the region whose colour moved by more than a rounding step between two frames.
int ChangedPixels(const Pixels& a, const Pixels& b, const Region& r) {
    int n = 0;
    ForEachPixel(r, [&](std::size_t i) {
        n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24;
    });
    return n;
}

// The meters' warm bar colours (gold to orange); the bench's ground and labels are grey.
int BarPixels(const Pixels& p, const Region& r) {
    int n = 0;
    ForEachPixel(r, [&](std::size_t i) { n += p[i] > 140 && p[i] > p[i + 2] + 50; });
    return n;
}

long Brightness(const Pixels& p, const Region& r) {
    long sum = 0;
    ForEachPixel(r, [&](std::size_t i) { sum += p[i] + p[i + 1] + p[i + 2]; });
    return sum;
}

int Area(const Region& r) {
    return (r.right - r.left) * (r.bottom - r.top);
}

struct QvhostWindow : ::testing::Test {
    void SetUp() override {
        if (XvfbServer::FindBinary().empty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(xvfb.Start("1600x1000x24")) << "Xvfb did not start";
        fs::create_directories(shots);
        // The hidden values are stored with the plug-in's settings: keep them out of the user's.
        env = {"DISPLAY=" + xvfb.Display(), "HOME=" + (temp / "home").string(),
               "XDG_CONFIG_HOME=" + (temp / "config").string(), "XDG_DATA_HOME=" + (temp / "data").string()};
    }

    bool Start(ChildProcess& host, std::vector<std::string> args, const std::string& log) {
        args.insert(args.begin(), {QV_QVHOST, "editor"});
        return host.Start(args, env, (temp / log).string());
    }
    unsigned long WaitForWindow(ChildProcess& host) {
        unsigned long window = 0;
        WaitUntil([&] {
            window = platform::FindWindowNamed(xvfb.Display().c_str(), "qvhost editor", "qvhost");
            return window != 0 || !host.Running();
        });
        return window;
    }
    // Closes the window as a person does once the test has seen what it needs; the host then writes
    // its screenshot and exits.
    int Close(ChildProcess& host, unsigned long window) {
        if (!RequestWindowClose(xvfb.Display(), window)) {
            return -1;
        }
        return host.Wait(kEventLimit);
    }
    Pixels Capture(unsigned long window) {
        Pixels rgba;
        if (Display* dpy = XOpenDisplay(xvfb.Display().c_str())) {
            if (!platform::CaptureWindowRgba(dpy, window, 0, 0, kWidth, kHeight, rgba)) {
                rgba.clear();
            }
            XCloseDisplay(dpy);
        }
        return rgba;
    }
    // Captures until the frame passes the test or the time runs out; the last frame either way.
    Pixels CaptureUntil(unsigned long window, std::chrono::milliseconds limit,
                        const std::function<bool(const Pixels&)>& done) {
        const auto end = std::chrono::steady_clock::now() + limit;
        Pixels frame = Capture(window);
        while (!(frame.size() == std::size_t(kWidth) * kHeight * 4 && done(frame)) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(30ms);
            frame = Capture(window);
        }
        return frame;
    }
    void Keep(const Pixels& frame, const std::string& name) {
        if (frame.size() == std::size_t(kWidth) * kHeight * 4) {
            platform::WritePng((shots / name).string(), kWidth, kHeight, frame.data(), 0);
        }
    }
    // A whole screenshot qvhost wrote, at the editor's size.
    Pixels ReadShot(const fs::path& path) {
        int w = 0, h = 0;
        Pixels rgba;
        EXPECT_TRUE(ReadPngRgba(path.string(), w, h, rgba)) << path;
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        return w == kWidth && h == kHeight ? rgba : Pixels(std::size_t(kWidth) * kHeight * 4, 0);
    }
    std::string Log(const std::string& name) { return ReadTextFile(temp / name); }

    XvfbServer xvfb;
    TempFolder temp{"qv_qvhost_window"};
    const fs::path shots = QV_WINDOW_SHOTS;
    std::vector<std::string> env;
};

TEST_F(QvhostWindow, TheSignalBenchsMetersMoveWhileNotesPlay) {
    ChildProcess host;
    ASSERT_TRUE(Start(host,
                      {QV_INSTRUMENT_BUNDLE, "--value", "__visualSkin=17", "--note", "48:110:0.2:600",
                       "--note", "60:100:0.6:600", "--note", "64:90:1.1:600", "--note", "67:80:1.6:600",
                       "--seconds", "600", "--screenshot", (shots / "bench_end.png").string()},
                      "bench.log"));
    const unsigned long window = WaitForWindow(host);
    ASSERT_NE(window, 0u) << Log("bench.log");
    // Drawn and sounding: the meters show bars.
    const Pixels first =
        CaptureUntil(window, kEventLimit, [](const Pixels& p) { return BarPixels(p, kMeterBlock) > 200; });
    Keep(first, "bench_first.png");
    ASSERT_GT(BarPixels(first, kMeterBlock), 200) << "no meter bars while notes play";
    const Pixels later = CaptureUntil(
        window, kEventLimit, [&](const Pixels& p) { return ChangedPixels(first, p, kMeterBlock) > 150; });
    Keep(later, "bench_later.png");
    EXPECT_GT(ChangedPixels(first, later, kMeterBlock), 150) << "the meters stood still";
    ASSERT_EQ(Close(host, window), 0) << Log("bench.log");
    const Pixels end = ReadShot(shots / "bench_end.png");
    EXPECT_GT(BarPixels(end, kMeterBlock), 200);
}

TEST_F(QvhostWindow, AnOverlayOpensOnceAttachedAndTheInputLoopsIntoTheEffect) {
    // A quarter second of a 220 Hz sine, looped for as long as the window stays open.
    qvhost::WavAudio sine;
    sine.sampleRate = 44100;
    sine.channels.assign(1, std::vector<float>(11025));
    for (std::size_t i = 0; i < sine.channels[0].size(); ++i) {
        sine.channels[0][i] = 0.6f * float(std::sin(2.0 * M_PI * 220.0 * double(i) / 44100.0));
    }
    std::string error;
    ASSERT_TRUE(qvhost::WriteWavFloat((temp / "sine.wav").string(), sine, error)) << error;

    Pixels plainFrame;
    for (const bool overlay : {false, true}) {
        const std::string name = overlay ? "effect_overlay" : "effect_input";
        std::vector<std::string> args = {QV_EFFECT_BUNDLE,
                                         "--value",
                                         "__visualSkin=17",
                                         "--input",
                                         (temp / "sine.wav").string(),
                                         "--seconds",
                                         "600",
                                         "--screenshot",
                                         (shots / (name + ".png")).string()};
        if (overlay) {
            args.insert(args.end(), {"--overlay", "0"});
        }
        ChildProcess host;
        ASSERT_TRUE(Start(host, args, name + ".log"));
        const unsigned long window = WaitForWindow(host);
        ASSERT_NE(window, 0u) << Log(name + ".log");
        // The input has reached both meters, or the overlay (which covers them) is drawn, before the
        // window closes.
        const Pixels frame = CaptureUntil(window, kEventLimit, [&](const Pixels& p) {
            return overlay ? ChangedPixels(plainFrame, p, kPresetPanel) > Area(kPresetPanel) / 4 &&
                                 Brightness(p, kParticlesCard) < Brightness(plainFrame, kParticlesCard)
                           : BarPixels(p, kInMeter) > 100 && BarPixels(p, kOutMeter) > 100;
        });
        if (!overlay) {
            plainFrame = frame;
        }
        ASSERT_EQ(Close(host, window), 0) << Log(name + ".log");
    }
    const Pixels plain = ReadShot(shots / "effect_input.png");
    const Pixels over = ReadShot(shots / "effect_overlay.png");
    // The effect sounds only from its input: the input and output meters show it.
    EXPECT_GT(BarPixels(plain, kInMeter), 100);
    EXPECT_GT(BarPixels(plain, kOutMeter), 100);
    // The preset panel covers the left of the view, and the view behind it dims.
    EXPECT_GT(ChangedPixels(plain, over, kPresetPanel), Area(kPresetPanel) / 4);
    EXPECT_LT(Brightness(over, kParticlesCard), Brightness(plain, kParticlesCard));
}

// A person copies a search out of the preset panel's field and pastes another program's text in.
TEST_F(QvhostWindow, TheSearchFieldCopiesToAndPastesFromTheClipboard) {
    if (FindProgram("xdotool").empty() || FindProgram("xclip").empty()) {
        GTEST_SKIP() << "xdotool or xclip is not installed (scripts/setup installs them)";
    }
    ChildProcess host;
    ASSERT_TRUE(Start(host, {QV_INSTRUMENT_BUNDLE, "--overlay", "0", "--seconds", "3600"}, "clip.log"));
    const unsigned long window = WaitForWindow(host);
    ASSERT_NE(window, 0u) << Log("clip.log");
    const Pixels drawn = CaptureUntil(window, kEventLimit, [](const Pixels& p) {
        return Brightness(p, kPresetPanel) > Area(kPresetPanel) * 30;
    });
    ASSERT_GT(Brightness(drawn, kPresetPanel), Area(kPresetPanel) * 30) << "the preset panel was not drawn";

    const std::vector<std::string> x = {"DISPLAY=" + xvfb.Display()};
    const auto run = [&](std::vector<std::string> argv) {
        ChildProcess tool;
        tool.Start(argv, x, (temp / "tool.txt").string());
        const int code = tool.Wait(kEventLimit);
        return code == 0 ? ReadTextFile(temp / "tool.txt") : "(failed) " + ReadTextFile(temp / "tool.txt");
    };
    // Each step of the person's, then the pause a person makes before the next.
    const auto act = [&](std::vector<std::string> argv) {
        argv.insert(argv.begin(), "xdotool");
        run(argv);
        std::this_thread::sleep_for(300ms);
    };
    // What another program pastes, asked again until it is the text wanted (the editor is busy).
    const auto clipboardBecomes = [&](const std::string& wanted,
                                      std::chrono::milliseconds limit = kEventLimit) {
        std::string got;
        WaitUntil(
            [&] {
                got = run({"xclip", "-selection", "clipboard", "-o"});
                return got == wanted;
            },
            limit, 50ms);
        return got;
    };
    // No window manager: the window goes to the corner, the keys follow the pointer.
    // A click a program still starting missed is made again, as a person would.
    act({"windowmove", std::to_string(window), "0", "0"});
    std::string copied;
    for (int attempt = 0; attempt < 3 && copied != "modal"; ++attempt) {
        act({"mousemove", "235", "115", "click", "1"});
        act({"key", "ctrl+a"});
        act({"type", "--delay", "30", "modal"});
        act({"key", "ctrl+a", "ctrl+c"});
        copied = clipboardBecomes("modal", 30s);
    }
    EXPECT_EQ(copied, "modal");

    std::ofstream(temp / "paste.txt") << "String";
    ChildProcess owner; // xclip holds the clipboard in the foreground until it is stopped
    ASSERT_TRUE(
        owner.Start({"xclip", "-quiet", "-selection", "clipboard", "-i", (temp / "paste.txt").string()}, x));
    ASSERT_EQ(clipboardBecomes("String"), "String");
    // Pasted over the selection (the answer comes from xclip when it comes), then copied out again:
    // the copy takes the clipboard from xclip, which then ends, so "String" is the field's own.
    act({"key", "ctrl+a"});
    act({"key", "ctrl+v"});
    std::string field;
    for (int i = 0; i < 20 && (field != "String" || owner.Running()); ++i) {
        act({"key", "ctrl+a", "ctrl+c"});
        field = clipboardBecomes("String", 5s);
    }
    EXPECT_EQ(field, "String");
    EXPECT_FALSE(owner.Running()) << "the editor never copied the pasted text";
}

} // namespace

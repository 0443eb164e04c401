#include "app/preferences_view.h"
#include "platform/x11_window_tools.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

// After gtest: the X11 headers define names gtest uses.
#include "tests/app/window_pixels.h"

#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// The program on a JACK server of the test's own that goes away under it and comes back. Every JACK
// client of the test runs in a process of its own (jack_lsp, jack_midiseq): a client of a server
// that died cannot be closed safely in-process.
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct JackServerLoss : ::testing::Test {
    void SetUp() override {
        for (const char* tool : {"jackd", "jack_lsp", "jack_midiseq", "xdotool"}) {
            if (FindProgram(tool).empty()) {
                GTEST_SKIP() << tool << " is not installed (scripts/setup installs jackd2 and xdotool)";
            }
        }
        if (XvfbServer::FindBinary().empty()) {
            GTEST_SKIP() << "Xvfb is not installed";
        }
        ASSERT_TRUE(xvfb.Start());
        fs::create_directories(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        server = "qvloss-" + std::to_string(::getpid());
        jackEnv = {"JACK_DEFAULT_SERVER=" + server, "JACK_NO_START_SERVER=1",
                   "XDG_RUNTIME_DIR=" + (folder / "runtime").string()};
    }
    void TearDown() override {
        program.Terminate();
        sequencer.Terminate();
        jackd.Terminate();
    }

    // The server's ports, one a line, with "   " and the peer under a connected port (jack_lsp -c).
    std::string Ports() {
        ChildProcess lsp;
        const fs::path out = folder / "lsp.txt";
        if (!lsp.Start({"jack_lsp", "-c"}, jackEnv, out.string()) || lsp.Wait(kEventLimit) != 0) {
            return {};
        }
        return ReadTextFile(out);
    }
    bool Listed(const std::string& text) {
        return WaitUntil([&] { return Ports().find(text) != std::string::npos; }, kEventLimit, 100ms);
    }
    // The server and a MIDI sequencer client on it with the output port "qvseq:out".
    void StartServer(const std::string& log) {
        ASSERT_TRUE(jackd.Start({"jackd", "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"},
                                jackEnv, (folder / log).string()));
        ASSERT_TRUE(Listed("system:playback_1")) << ReadTextFile(folder / log);
        ASSERT_TRUE(sequencer.Start({"jack_midiseq", "qvseq", "24000", "0", "60", "8000"}, jackEnv));
        ASSERT_TRUE(Listed("qvseq:out"));
    }
    void Key(const std::string& key) {
        ChildProcess run;
        ASSERT_TRUE(run.Start({"xdotool", "key", "--window", std::to_string(window), key},
                              {"DISPLAY=" + xvfb.Display()}));
        ASSERT_EQ(run.Wait(kEventLimit), 0);
    }
    void Click(float x, float y) {
        ChildProcess run;
        ASSERT_TRUE(run.Start({"xdotool", "mousemove", "--window", std::to_string(window),
                               std::to_string(int(x)), std::to_string(int(y)), "click", "1"},
                              {"DISPLAY=" + xvfb.Display()}));
        ASSERT_EQ(run.Wait(kEventLimit), 0);
    }
    int Accent() { return AccentPixels(xvfb.Display(), window, width, height); }
    // Until a layer with the accent-coloured OK button covers the window, or until it is gone again.
    bool WaitForLayer(bool open) {
        return WaitUntil([&] {
            const int n = Accent();
            return n >= 0 && (open ? std::abs(n - closedAccent) > 500 : std::abs(n - closedAccent) <= 50);
        });
    }
    std::string Log() { return ReadTextFile(folder / "quorvel.log"); }

    XvfbServer xvfb;
    TempFolder temp{"qv_jack_loss"};
    const fs::path folder = temp.Path();
    std::string server;
    std::vector<std::string> jackEnv;
    ChildProcess jackd;
    ChildProcess sequencer;
    ChildProcess program;
    unsigned long window = 0;
    int width = 0;
    int height = 0;
    int closedAccent = 0;
};

TEST_F(JackServerLoss, TheLossIsReportedAndApplyReopensAudioAndMidi) {
    // Without the ALSA sequencer the program's MIDI clients live on the JACK server too.
    const bool jackMidi = !fs::exists("/dev/snd/seq");
    const std::string midiIn = "RtMidi Input Client:RtMidi Input\n   qvseq:out";
    ASSERT_NO_FATAL_FAILURE(StartServer("jackd1.log"));
    fs::create_directories(folder / "config" / "Quorvel");
    std::ofstream(folder / "config" / "Quorvel" / "settings.ini") << "[midi]\nindev=qvseq:out\n";
    std::vector<std::string> env = jackEnv;
    env.push_back("DISPLAY=" + xvfb.Display());
    env.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    ASSERT_TRUE(program.Start({QV_QUORVEL_BINARY}, env, (folder / "quorvel.log").string()));
    ASSERT_TRUE(Listed("Quorvel:outport 0")) << Log();
    if (jackMidi) {
        ASSERT_TRUE(Listed(midiIn)) << Ports();
    }
    ASSERT_TRUE(WaitUntil([&] {
        window = platform::FindWindowNamed(xvfb.Display().c_str(), "Quorvel", "Quorvel");
        return window != 0;
    }));
    Display* dpy = XOpenDisplay(xvfb.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    XWindowAttributes attrs{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, window, &attrs));
    XCloseDisplay(dpy);
    width = attrs.width;
    height = attrs.height;
    // The editor drawn and still: two captures a beat apart agree.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int n = Accent();
            std::this_thread::sleep_for(200ms);
            closedAccent = Accent();
            return n > 0 && n == closedAccent;
        },
        kEventLimit, 0ms));

    jackd.Terminate();
    sequencer.Terminate();
    EXPECT_TRUE(WaitUntil([&] { return Log().find("\nerrorCallback: ") != std::string::npos; })) << Log();
    EXPECT_TRUE(WaitForLayer(true)) << "the window shows no message";
    EXPECT_TRUE(program.Running());
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    EXPECT_TRUE(WaitForLayer(false));

    ASSERT_NO_FATAL_FAILURE(StartServer("jackd2.log"));
    EXPECT_EQ(Ports().find("Quorvel:"), std::string::npos) << "audio came back before Apply";
    ASSERT_NO_FATAL_FAILURE(Key("ctrl+comma"));
    ASSERT_TRUE(WaitForLayer(true)) << "the preferences did not open";
    const gfx::Rect apply =
        PreferencesView::ButtonRect(PreferencesDialog::Button::Apply, float(width), float(height));
    ASSERT_NO_FATAL_FAILURE(Click(apply.CenterX(), apply.CenterY()));
    EXPECT_TRUE(Listed("Quorvel:outport 0")) << "Apply did not reopen the audio\n" << Log();
    if (jackMidi) {
        EXPECT_TRUE(Listed(midiIn)) << "Apply did not reopen the MIDI input\n" << Ports();
    }
    ASSERT_NO_FATAL_FAILURE(Key("Escape"));
    ::kill(program.Pid(), SIGTERM);
    EXPECT_EQ(program.Wait(kEventLimit), 0) << (program.Running() ? "still running\n" : "") << Log();
}

} // namespace

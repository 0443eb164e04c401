// The window's CLIPBOARD selection against another X client (xclip), under an Xvfb of the test's own.
#include "platform/x11_clipboard.h"
#include "platform/x11_window.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct ClipboardTest : ::testing::Test {
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test goes on with an empty
        // window pointer on a machine without these tools.
        if (XvfbServer::FindBinary().empty() || FindProgram("xclip").empty()) {
            GTEST_SKIP() << "Xvfb or xclip is not installed (scripts/setup installs them)";
        }
        ASSERT_TRUE(server.Start("320x240x24")) << "Xvfb did not start";
        platform::WindowOptions options;
        options.width = 64;
        options.height = 48;
        options.display = server.Display().c_str();
        std::string error;
        window = platform::X11Window::Create(options, &error);
        ASSERT_TRUE(window) << error;
    }
    // Serves the window's events, as its run loop does, until done or the time is up.
    bool PumpUntil(const std::function<bool()>& done) {
        // A steady clock keeps the limit right when the system time is changed during a run.
        const auto end = std::chrono::steady_clock::now() + kEventLimit;
        platform::WindowEvent e;
        while (!done() && std::chrono::steady_clock::now() < end) {
            // The events themselves are dropped. What counts is the polling, because the window
            // answers other clients' selection requests and takes in its own pasted text while it
            // is polled.
            while (window->PollEvent(&e)) {
            }
            std::this_thread::sleep_for(5ms);
        }
        // Asks once more, so a condition that came true in the last round counts even when the
        // time ran out with it.
        return done();
    }
    // xclip's output after it read the clipboard (the window answering meanwhile).
    std::string XclipOutput(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {"xclip", "-selection", "clipboard", "-o"};
        // Extra arguments follow the fixed ones: {"-t", "TARGETS"} gives "xclip -selection
        // clipboard -o -t TARGETS", which lists the offered formats instead of the text.
        argv.insert(argv.end(), extra.begin(), extra.end());
        ChildProcess xclip;
        EXPECT_TRUE(xclip.Start(argv, {"DISPLAY=" + server.Display()}, (folder / "out.txt").string()));
        // Waiting for xclip without pumping would deadlock: xclip waits for the window's answer,
        // and the window answers only while it is polled.
        EXPECT_TRUE(PumpUntil([&] { return !xclip.Running(); })) << "xclip did not finish";
        return ReadTextFile(folder / "out.txt");
    }

    // Members are destroyed in reverse order, so the window closes its connection while its X
    // server is still running.
    XvfbServer server;
    TempFolder folder{"qv_clipboard"};
    std::unique_ptr<platform::X11Window> window;
};

TEST_F(ClipboardTest, CopiedTextIsServedToAnotherClientAsUtf8) {
    // Holds a two-byte and a four-byte character; the second has no Latin-1 form, so an answer in
    // the older string encoding could not match.
    const std::string text = "Zo\xC3\xAB sings \xF0\x9F\x8E\xB5 in 7/8";
    ASSERT_TRUE(window->Clipboard().SetText(text));
    EXPECT_TRUE(window->Clipboard().Owns());
    EXPECT_EQ(XclipOutput({}), text);
    const std::string targets = XclipOutput({"-t", "TARGETS"});
    EXPECT_NE(targets.find("UTF8_STRING"), std::string::npos) << targets;
    EXPECT_NE(XclipOutput({"-t", "image/png"}).find("not available"), std::string::npos)
        << "a target the window does not offer is refused";
}

TEST_F(ClipboardTest, PastingAsksTheOwnerAndTheAnswerArrivesThroughTheEventPump) {
    // The window owns the selection first, so Owns() turning false below shows that xclip has
    // really taken it over.
    ASSERT_TRUE(window->Clipboard().SetText("ours"));
    std::ofstream(folder / "in.txt") << "from another program \xC3\xBC";
    // xclip takes the clipboard and serves it in the foreground until it is stopped.
    ChildProcess owner;
    ASSERT_TRUE(
        owner.Start({"xclip", "-quiet", "-selection", "clipboard", "-i", (folder / "in.txt").string()},
                    {"DISPLAY=" + server.Display()}));
    // The request must wait for this. While the window still owns the clipboard it would answer
    // from its own copy, with "ours".
    ASSERT_TRUE(PumpUntil([&] { return !window->Clipboard().Owns(); }))
        << "the window never lost the clipboard";

    std::optional<std::string> pasted;
    window->Clipboard().RequestText([&](const std::string& t) { pasted = t; });
    EXPECT_FALSE(pasted) << "the request returns before the other client answers";
    EXPECT_TRUE(window->Clipboard().Waiting());
    ASSERT_TRUE(PumpUntil([&] { return pasted.has_value(); }));
    EXPECT_EQ(*pasted, "from another program \xC3\xBC");

    // A request cancelled, or replaced before its answer came, delivers nothing; the newer one does.
    pasted.reset();
    // The callbacks write to these locals by reference, so each must outlive the request that
    // refers to it.
    std::optional<std::string> newer;
    window->Clipboard().RequestText([&](const std::string& t) { pasted = t; });
    window->Clipboard().CancelRequest();
    window->Clipboard().RequestText([&](const std::string& t) { pasted = t; });
    window->Clipboard().RequestText([&](const std::string& t) { newer = t; });
    // The newest request is awaited first; only then does an empty `pasted` say that the two older
    // ones were dropped and not merely late.
    ASSERT_TRUE(PumpUntil([&] { return newer.has_value(); }));
    EXPECT_FALSE(pasted);
    EXPECT_EQ(*newer, "from another program \xC3\xBC");
    owner.Terminate();
}

TEST_F(ClipboardTest, AnEmptyClipboardAnswersWithNoText) {
    std::optional<std::string> pasted;
    window->Clipboard().RequestText([&](const std::string& t) { pasted = t; });
    // The optional tells "not answered yet" from "answered with an empty string", which a plain
    // string could not.
    ASSERT_TRUE(PumpUntil([&] { return pasted.has_value(); }));
    EXPECT_EQ(*pasted, "");
    // The window's own copy is answered at once, without the server.
    window->Clipboard().SetText("mine");
    pasted.reset();
    window->Clipboard().RequestText([&](const std::string& t) { pasted = t; });
    // Nothing is pumped between the request and this check, so the callback has to run inside
    // RequestText. The reset above rules out a value left from the first answer.
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, "mine");
}

} // namespace

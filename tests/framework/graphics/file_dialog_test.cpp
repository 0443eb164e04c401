/*
 * Tests the file dialog and the link opener, which run external programs, without opening a real
 * dialog. Small shell scripts with the programs' names are written into a folder of the test's
 * own, and that folder is passed as the search path. A test then shows a dialog and polls until
 * the script's output or exit code comes back as a result. The argument lists are also checked
 * directly, with no process started.
 */
#include "framework/graphics/file_dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A folder of fake programs (shell scripts) that stands in for the system's PATH.
struct FakePrograms : ::testing::Test {
    FakePrograms() {
        // The process id and the test's name keep test runs that happen at the same time out of
        // each other's folders.
        dir = fs::temp_directory_path() / ("qv_fake_programs_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    ~FakePrograms() override { fs::remove_all(dir); }
    void Write(const std::string& name, const std::string& body) {
        const fs::path p = dir / name;
        // The stream is a temporary, so the script is written out and closed by the end of this
        // statement, before anything can run it.
        std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
        // The owner's rights include execute, without which the script could not be started as a
        // program.
        fs::permissions(p, fs::perms::owner_all);
    }
    // Polls until done or the time is up.
    template <class F> static bool WaitFor(F&& done, double seconds = 5.0) {
        // The steady clock is unaffected by changes to the system time, so the limit holds.
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            // The condition is called again on every round and may do work itself; the dialog
            // tests poll from inside it.
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    fs::path dir;
};

TEST(FileDialogArgumentsTest, SaveWithFiltersIsOneArgumentEach) {
    qvg::FileDialogRequest r;
    r.mode = qvg::FileDialogRequest::Mode::kSave;
    // The title holds a semicolon and spaces on purpose. The expected lists carry it unquoted
    // within one element, since no shell is to split or interpret it.
    r.title = "Save take; rm -rf ~";
    r.directory = "/tmp/my takes";
    r.fileName = "take 1.wav";
    r.filters = {{"WAV audio", {"*.wav", "*.WAV"}}};
    EXPECT_EQ(qvg::ProcessFileDialog::ZenityArguments("/usr/bin/zenity", r),
              (std::vector<std::string>{"/usr/bin/zenity", "--file-selection", "--title=Save take; rm -rf ~", "--save",
                                        "--confirm-overwrite", "--filename=/tmp/my takes/take 1.wav",
                                        "--file-filter=WAV audio | *.wav *.WAV"}));
    // The same request in open mode: kdialog takes the start path and the filter as positional
    // arguments, so their order matters.
    r.mode = qvg::FileDialogRequest::Mode::kOpen;
    EXPECT_EQ(qvg::ProcessFileDialog::KdialogArguments("kdialog", r),
              (std::vector<std::string>{"kdialog", "--title", "Save take; rm -rf ~", "--getopenfilename",
                                        "/tmp/my takes/take 1.wav", "WAV audio (*.wav *.WAV)"}));
}

TEST_F(FakePrograms, AnswersArriveLaterThroughPoll) {
    Write("zenity", "echo '/home/user/a preset.json'");
    qvg::ProcessFileDialog dialog(dir.string());
    qvg::FileDialogResult result;
    int calls = 0;
    ASSERT_TRUE(dialog.Show({}, [&](const qvg::FileDialogResult& r) {
        result = r;
        ++calls;
    }));
    EXPECT_EQ(calls, 0) << "Show never waits for the answer";
    EXPECT_FALSE(dialog.Show({}, nullptr)) << "one dialog at a time";
    // The callback is driven by Poll, so waiting without polling would never see the answer.
    ASSERT_TRUE(WaitFor([&] {
        dialog.Poll();
        return calls > 0;
    }));
    EXPECT_EQ(result.status, qvg::FileDialogResult::Status::kChosen);
    EXPECT_EQ(result.path, "/home/user/a preset.json");
    EXPECT_FALSE(dialog.Busy());
}

TEST_F(FakePrograms, CancelFailureAndNoProgram) {
    // Only kdialog exists in the folder, and its exit code 1 has to be reported as a cancel, not
    // as a failure.
    Write("kdialog", "exit 1");
    qvg::ProcessFileDialog dialog(dir.string());
    qvg::FileDialogResult result;
    ASSERT_TRUE(dialog.Show({}, [&](const qvg::FileDialogResult& r) { result = r; }));
    ASSERT_TRUE(WaitFor([&] {
        dialog.Poll();
        return !dialog.Busy();
    }));
    EXPECT_EQ(result.status, qvg::FileDialogResult::Status::kCancelled) << "kdialog stands in when zenity is missing";

    // This folder is never created, so no program can be found. Show returns false and has already
    // called back with the failure by then, so no Poll is needed.
    qvg::ProcessFileDialog none((dir / "empty").string());
    EXPECT_FALSE(none.Show({}, [&](const qvg::FileDialogResult& r) { result = r; }));
    EXPECT_EQ(result.status, qvg::FileDialogResult::Status::kFailed);
    EXPECT_EQ(result.error, "no dialog available");
}

TEST_F(FakePrograms, AHangingDialogNeitherBlocksNorOutlivesItsOwner) {
    // With exec the sleep takes the shell's place, so the started process is the sleep itself and
    // not a shell with a child.
    Write("zenity", "exec sleep 30");
    const auto start = std::chrono::steady_clock::now();
    {
        // The dialog is destroyed at the end of this block with its program still running. Waiting
        // for the program there would take 30 seconds and break the 5 second limit below.
        qvg::ProcessFileDialog dialog(dir.string());
        ASSERT_TRUE(dialog.Show({}, [](const qvg::FileDialogResult&) {}));
        for (int i = 0; i < 10; ++i) {
            dialog.Poll();
        }
        EXPECT_TRUE(dialog.Busy());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(FakePrograms, OpenerPassesTheTargetAsOneArgument) {
    const fs::path out = dir / "args.txt";
    // The script records how many arguments it got and the first of them, so a target split at its
    // spaces would show a count above 1.
    Write("xdg-open", "printf '%s|%s' \"$#\" \"$1\" > '" + out.string() + "'");
    qvg::UrlOpener opener(dir.string());
    // An empty target, one that starts with a dash and so reads as an option, and one with a line
    // break are all refused.
    EXPECT_FALSE(opener.Open(""));
    EXPECT_FALSE(opener.Open("--help"));
    EXPECT_FALSE(opener.Open("https://example.invalid/\nx"));
    ASSERT_TRUE(opener.Open("/tmp/a folder; $(touch x)"));
    // The shell creates the output file before printf fills it, so the file's existence alone is
    // not enough.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out) && fs::file_size(out) > 0; }));
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The substitution arrives as plain text, which shows that no shell expanded it on the way.
    EXPECT_EQ(text, "1|/tmp/a folder; $(touch x)");
    opener.Poll();
}

} // namespace

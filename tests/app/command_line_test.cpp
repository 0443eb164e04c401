/*
 * Checks how the program's words become a CommandLine, and how a screenshot's default path is
 * built from TMPDIR and a time.
 */
#include "app/command_line.h"
#include "app/window_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(CommandLine, Words) {
    struct Case {
        std::vector<std::string> words;
        std::string path;
        // True for an explicit --no-io and also when --screenshot has a path.
        bool noIo;
    };
    const Case cases[] = {
        {{}, "", false},
        {{"--no-io"}, "", true},
        {{"--screenshot", "a.png"}, "a.png", true},
        {{"--screenshot"}, "", false}, // the last word: no path, and no implied --no-io
        {{"--screenshot", "a.png", "--screenshot", "b.png"}, "b.png", true},
        {{"stray", "--screenshot", "with space.png"}, "with space.png", true},
        {{"--screenshot", "--no-io"}, "--no-io", true}, // the next word is the path, whatever it is
    };
    for (const Case& c : cases) {
        const CommandLine line = ParseCommandLine(c.words);
        EXPECT_EQ(line.screenshotPath, c.path);
        EXPECT_EQ(line.noIo, c.noIo);
    }
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
}

TEST(ScreenshotFileName, UsesTmpdirAndTheLocalTime) {
    // The name uses local time, so the zone is pinned to UTC to make the expected digits hold on
    // every machine.
    setenv("TZ", "UTC", 1);
    tzset();
    setenv("TMPDIR", "/var/tmp/", 1);
    EXPECT_EQ(ScreenshotFileName(std::time_t(1766800000)), "/var/tmp/Quorvel_screenshot_20251227_014640.png");
    // A TMPDIR that isn't an absolute path is passed over for /tmp; the trailing slash above isn't
    // doubled.
    setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(ScreenshotFileName(std::time_t(0)), "/tmp/Quorvel_screenshot_19700101_000000.png");
    unsetenv("TMPDIR");
}

} // namespace

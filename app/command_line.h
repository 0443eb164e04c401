#pragma once

#include <string>
#include <vector>

// The standalone's command line: "--screenshot PATH" (a later one replaces an earlier one) and
// "--no-io"; other words are ignored. A screenshot path implies no I/O; "--screenshot" as the last
// word sets no path.
struct CommandLine {
    std::string screenshotPath;
    bool noIo = false;
    bool help = false;
};

CommandLine ParseCommandLine(const std::vector<std::string>& words);
const char* CommandLineUsage();

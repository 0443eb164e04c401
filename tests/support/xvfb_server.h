#pragma once

#include <string>

// An Xvfb server of the test's own on a free display number, stopped when the object goes. Window
// tests start one so they never touch the user's display.
class XvfbServer {
public:
    // The Xvfb binary on PATH; empty when it is not installed.
    static std::string FindBinary();
    // False when the server did not start. screen: "WIDTHxHEIGHTxDEPTH".
    bool Start(const std::string& screen = "1920x1080x24");
    ~XvfbServer();
    // ":N"
    const std::string& Display() const { return display_; }

private:
    int pid_ = -1;
    std::string display_;
};

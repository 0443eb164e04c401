/*
 * Turns the words after the program's name into a CommandLine and holds the help text for them.
 */
#include "app/command_line.h"

CommandLine ParseCommandLine(const std::vector<std::string>& words) {
    CommandLine line;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--screenshot") {
            // The next word is the path whatever it looks like, and it is stepped over:
            // "--screenshot --no-io" sets the path to "--no-io", which is then not read as an
            // option.
            if (i + 1 < words.size()) {
                line.screenshotPath = words[++i];
            }
        } else if (words[i] == "--no-io") {
            line.noIo = true;
        } else if (words[i] == "--help" || words[i] == "-h") {
            line.help = true;
        }
    }
    if (!line.screenshotPath.empty()) {
        line.noIo = true;
    }
    return line;
}

const char* CommandLineUsage() {
    return "Usage: quorvel [--no-io] [--screenshot FILE.png]\n"
           "  --no-io            open the window without audio or MIDI devices\n"
           "  --screenshot FILE  open without devices, save the window as a PNG after 500 ms, and quit\n"
           "Settings: $XDG_CONFIG_HOME/Quorvel/settings.ini (default ~/.config).\n"
           "In the window: Ctrl+, opens the preferences, Ctrl+Shift+S saves a screenshot to $TMPDIR.\n";
}

/*
 * Turns a whitespace-separated channel I/O text into bus layouts in text order, dropping a
 * malformed item without giving up on the rest.
 */
#include "framework/plugin_config.h"

#include <sstream>

namespace qvf {

std::vector<ChannelLayout> ParseChannelIo(const std::string& text) {
    std::vector<ChannelLayout> layouts;
    std::istringstream items(text);
    std::string item;
    while (items >> item) {
        const auto dash = item.find('-');
        if (dash == std::string::npos || dash == 0 || dash + 1 >= item.size()) {
            continue;
        }
        try {
            std::size_t used = 0;
            const int in = std::stoi(item.substr(0, dash), &used);
            // stoi stops at the first non-digit: "2x-2" gives 2 with used 1 but dash 2, so it is
            // skipped.
            if (used != dash) {
                continue;
            }
            const std::string outText = item.substr(dash + 1);
            const int out = std::stoi(outText, &used);
            // "1--2" gets here as out = -2.
            if (used != outText.size() || in < 0 || out < 0 || in > 64 || out > 64) {
                continue;
            }
            layouts.push_back({in, out});
        } catch (const std::exception&) {
            continue;
        }
    }
    return layouts;
}

} // namespace qvf

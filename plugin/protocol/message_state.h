#pragma once

#include "content/mod_command.h"

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <string>

// What the editor messages keep between calls, one per plug-in instance. UI thread.
struct MessageState {
    static constexpr int kOverviewBins = 192;

    ModRememberedKinds modContext{};
    std::map<std::string, double, std::less<>> hidden; // the hidden-value store
    std::string stateText; // state JSON as of the last preset load, save or publication
    std::string error;     // of the last message or library operation
    std::string tuningError; // of the last tuning message, so other messages' errors stay out of its panel
    std::string currentID; // "f:", "u:" or "i:" id of the current preset, empty when none
    std::string voiceText;
    int passage = -1;
    std::array<float, kOverviewBins> waveformCache{};
    std::chrono::steady_clock::time_point waveformStamp{};
};

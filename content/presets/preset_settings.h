#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <string_view>
#include <vector>

// Pure helpers of the preset settings file. Any thread.

// The parsed object, or an empty object for text that is not a JSON object.
nlohmann::json ParseSettingsJson(std::string_view text);
// Pitch classes 0..11, sorted, distinct, with 0 added; empty when fewer than two remain.
std::vector<int> NormalizeScaleIntervals(const std::vector<int>& intervals);
// The four custom scales of a settings object, each slot its default unless given validly.
std::array<std::vector<int>, 4> ParseCustomScales(const nlohmann::json& settings);
const std::array<std::vector<int>, 4>& DefaultCustomScales();

#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

// Strict JSON reading for outside text (patches, presets, messages): one value and nothing after it,
// nesting bounded so that a hostile document cannot exhaust the stack when it is later walked or
// written. Any thread; throws nothing.

// Deepest array/object nesting accepted; patch documents need fewer than ten levels.
inline constexpr int kMaxJsonDepth = 64;

// True when the text is one well-formed JSON value within kMaxJsonDepth; the value goes to out.
bool ParseJsonStrict(std::string_view text, nlohmann::json& out);

// True when no array or object of the value lies deeper than levels (the value itself is level 1);
// at kMaxJsonDepth its compact text parses again.
bool JsonDepthWithinLimit(const nlohmann::json& value, int levels);

// The parsed value, or null when the text is not well-formed JSON (or nested too deeply).
nlohmann::json ParseJsonOrNull(std::string_view text);

// Compact text with sorted keys; invalid UTF-8 in strings is replaced instead of raising.
std::string DumpJsonCompact(const nlohmann::json& value);

// Kind tests shared by the patch normaliser and the modulation readers.
bool IsWholeInt32(const nlohmann::json& value);       // an integer, or a whole finite float, in int32
bool IsFloatRangeNumber(const nlohmann::json& value); // a finite number with |x| <= FLT_MAX
bool IsFiniteNumber(const nlohmann::json& value);     // a finite number (not a bool)

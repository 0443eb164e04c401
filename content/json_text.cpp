/*
 * Reads JSON text into library values and writes them back without letting an exception out.
 * Parsing takes two passes: a plain character scan bounds the nesting, then the library parses the
 * text and reports a syntax error as a discarded value. The number tests at the end are filters on
 * kind and range that callers run before they convert a value. No state is kept between calls.
 */
#include "content/json_text.h"

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Measures nesting outside strings; the JSON library recurses when it destroys or writes values,
// so the depth is refused before the text is parsed at all.
bool NestingWithinLimit(std::string_view text) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside a string do not count, and an escaped quote does not end the string.
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            // Stray closing brackets can take the depth below zero; the parser refuses such text
            // afterwards.
            --depth;
        }
    }
    return true;
}

// Recursion stops at the limit, so it is bounded whatever the document.
bool StructuredDepthWithin(const nlohmann::json& value, int remaining) {
    if (!value.is_structured()) {
        return true;
    }
    // Only arrays and objects use up a level: [1] needs one and [[1]] needs two.
    if (remaining <= 0) {
        return false;
    }
    for (const nlohmann::json& element : value) {
        if (!StructuredDepthWithin(element, remaining - 1)) {
            return false;
        }
    }
    return true;
}

} // namespace

bool JsonDepthWithinLimit(const nlohmann::json& value, int levels) {
    return StructuredDepthWithin(value, levels);
}

bool ParseJsonStrict(std::string_view text, nlohmann::json& out) {
    if (!NestingWithinLimit(text)) {
        return false;
    }
    try {
        nlohmann::json parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        if (parsed.is_discarded()) {
            return false;
        }
        // Assigned only after success, so a failed parse leaves the caller's value as it was.
        out = std::move(parsed);
        return true;
    } catch (...) {
        return false;
    }
}

nlohmann::json ParseJsonOrNull(std::string_view text) {
    nlohmann::json value;
    if (!ParseJsonStrict(text, value)) {
        return nullptr;
    }
    return value;
}

std::string DumpJsonCompact(const nlohmann::json& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return std::string();
    }
}

bool IsWholeInt32(const nlohmann::json& value) {
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_unsigned()) {
        // Compared as unsigned, because a value above the int64 range would turn negative if read
        // as signed.
        return value.get<std::uint64_t>() <= std::uint64_t(hi);
    }
    if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        return v >= std::int64_t(lo) && v <= std::int64_t(hi);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // 3.0 passes and 3.5 does not; the range test keeps a later conversion to int defined.
        return std::isfinite(v) && std::trunc(v) == v && v >= lo && v <= hi;
    }
    return false;
}

bool IsFiniteNumber(const nlohmann::json& value) {
    return value.is_number() && std::isfinite(value.get<double>());
}

bool IsFloatRangeNumber(const nlohmann::json& value) {
    return IsFiniteNumber(value) && std::fabs(value.get<double>()) <= double(FLT_MAX);
}

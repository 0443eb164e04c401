#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velodrae::phonetics {

// One phone of the front end. An unset optional is absent, which is distinct from 0 or false.
struct Phone {
    std::optional<double> duration;     // seconds
    std::optional<double> pitch;        // Hz
    std::optional<double> aspiration;   // voice-onset time, seconds
    std::string symbol;                 // IPA symbol, "_" for a pause
    std::optional<std::uint8_t> stress; // 0 unstressed, 1 primary, 2 secondary
    std::optional<bool> word_end;
    std::optional<bool> aspirated;
    std::optional<bool> nasalized;
    std::optional<bool> palatalized;
    std::optional<bool> breathy;

    bool operator==(const Phone&) const = default;
};

inline constexpr const char* kPauseSymbol = "_";
inline constexpr double kPauseSeconds = 0.16;

} // namespace velodrae::phonetics

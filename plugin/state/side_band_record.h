#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What an instance restores beyond its parameters and patch: input levels, cloud freeze, auto-play
// values carried over from older states, the current preset name and the touched-parameter mask.
// It rides as 8-byte words at the end of the parameter block, closed by a "QVSB" trailer word.
struct SideBandRecord {
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::size_t kMaxNameBytes = 4096;
    static constexpr std::uint32_t kMaxMaskWords = 64;

    bool levelsPresent = false;
    float inputSendLevel = 0.0f;
    float inputDryLevel = 0.0f;
    float inputCloudLevel = 1.0f;
    bool freezePresent = false;
    bool cloudFreeze = false;
    bool autoPresent = false;
    std::int32_t autoPattern = 0;
    float turingLock = 0.85f;
    float autoProbability = 1.0f;
    float autoFourth = 0.25f;
    bool gatePresent = false;
    float autoGate = 0.6f;
    bool jitterPresent = false;
    std::int32_t velocityJitter = 18;
    bool namePresent = false;
    std::string presetName;
    std::vector<std::uint64_t> maskWords;

    // The record's words, the last one being the trailer word.
    std::vector<std::uint64_t> Encode() const;
    // Decodes the record that ends at words[count - 1] when that word is a valid trailer; nullopt
    // when there is none or it does not decode. wordCount receives the record's total word count.
    static std::optional<SideBandRecord> Decode(const std::uint64_t* words, std::size_t count,
                                                std::uint32_t* wordCount);
    static bool IsTrailer(std::uint64_t word, std::size_t available, std::uint32_t* wordCount);
};

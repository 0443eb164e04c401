/*
 * Turns phones and syllables into plain strings, so a test can compare a whole result at once and
 * a failure prints readable text. Only symbols are kept: stress, duration and other fields need
 * checks of their own.
 */
#pragma once

#include "phonetics/lyric_syllable.h"
#include "phonetics/phone.h"

#include <string>
#include <vector>

namespace velodrae::phonetics::testing {

inline std::vector<std::string> symbols(const std::vector<Phone>& phones) {
    std::vector<std::string> out;
    for (const auto& phone : phones) {
        out.push_back(phone.symbol);
    }
    return out;
}

// "onset | nucleus | coda" with phones joined by spaces, as the syllable tables are written.
inline std::string describe(const LyricSyllable& syllable) {
    auto join = [](const std::vector<Phone>& phones) {
        std::string out;
        for (const auto& phone : phones) {
            out += (out.empty() ? "" : " ") + phone.symbol;
        }
        return out;
    };
    // Both bars stay when a part is empty, so a lone vowel reads " | a | " with its outer spaces,
    // and expected strings must include them.
    return join(syllable.onset) + " | " + syllable.nucleus.symbol + " | " + join(syllable.coda);
}

inline std::vector<std::string> describe(const std::vector<LyricSyllable>& syllables) {
    std::vector<std::string> out;
    for (const auto& syllable : syllables) {
        out.push_back(describe(syllable));
    }
    return out;
}

} // namespace velodrae::phonetics::testing

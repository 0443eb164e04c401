#pragma once
// The built-in word passages the voice sings and the split-flap board spells: 370 short texts of
// capital letters and single spaces, each with its author's label, and the word lists the board
// keeps in check. Read-only data; any thread.
#include <array>

namespace qvskia {

inline constexpr int kPassageCount = 370;
inline constexpr int kBlockedWordCount = 397;
inline constexpr int kSingleWordExclusionCount = 11;

extern const std::array<const char*, kPassageCount> PassageTable;
extern const std::array<const char*, kPassageCount> PassageLabels;
extern const std::array<const char*, kBlockedWordCount> BlockedWords;
extern const std::array<const char*, kSingleWordExclusionCount> SingleWordExclusions;

// The index wrapped into 0..369 (negative indices count back from the end).
constexpr int WrapPassageIndex(long long index) {
    return int(((index % kPassageCount) + kPassageCount) % kPassageCount);
}

} // namespace qvskia

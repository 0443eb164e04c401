// The passage library: the form every consumer relies on, the author labels and the word lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "skins/canvas/passage_table.h"
#include "skins/canvas/word_flip_board.h"

namespace {

using namespace qvskia;

TEST(PassageTable, PassagesAreCapitalWordsOfTheRightSize) {
    // One space between words and none at the ends, so joining the split words with spaces gives
    // the passage back.
    const std::regex form("[A-Z]+( [A-Z]+)*");
    for (int i = 0; i < kPassageCount; ++i) {
        const std::string text = PassageTable[std::size_t(i)];
        SCOPED_TRACE(std::to_string(i) + " " + text);
        EXPECT_TRUE(std::regex_match(text, form));
        EXPECT_GE(text.size(), 27u);
        EXPECT_LE(text.size(), 130u);
        const auto words = SplitWords(text);
        EXPECT_GE(words.size(), 6u);
        EXPECT_LE(words.size(), 22u);
        for (const std::string& w : words) {
            EXPECT_LE(w.size(), 16u);
        }
    }
    // The loop allows nothing shorter than 27 characters, spaces included, so this asks for a
    // passage of exactly that length.
    EXPECT_EQ(ShortestPassageLength(), 27);
}

TEST(PassageTable, LabelsNameAuthorsAndNeighboursDiffer) {
    const std::regex form("[A-Z]+( [A-Z]+)*");
    std::map<std::string, int> uses;
    for (int i = 0; i < kPassageCount; ++i) {
        const std::string label = PassageLabels[std::size_t(i)];
        ++uses[label];
        EXPECT_TRUE(std::regex_match(label, form)) << label;
        EXPECT_GE(label.size(), 5u);
        EXPECT_LE(label.size(), 18u);
        // The modulo also compares the last label with the first, for consumers that start over at
        // the end. The macro compares the text, not the pointers.
        EXPECT_STRNE(PassageLabels[std::size_t(i)], PassageLabels[std::size_t((i + 1) % kPassageCount)]) << i;
    }
    // A misspelt label would become a key of its own and break this count, or the minimum of 2
    // below.
    EXPECT_EQ(uses.size(), 33u);
    for (const auto& [label, count] : uses) {
        EXPECT_GE(count, 2) << label;
        EXPECT_LE(count, 40) << label;
    }
}

TEST(PassageTable, BlockedWordsAndExclusions) {
    int pairs = 0;
    for (std::size_t i = 0; i < BlockedWords.size(); ++i) {
        const std::size_t n = std::strlen(BlockedWords[i]);
        EXPECT_GE(n, 2u);
        EXPECT_LE(n, 23u);
        // An entry with a space in it counts as a pair of words.
        pairs += std::strchr(BlockedWords[i], ' ') != nullptr ? 1 : 0;
        if (i > 0) {
            // A strict less-than between neighbours proves order and distinctness at once. The
            // order is strcmp's, in which a space comes before the letters.
            EXPECT_LT(std::strcmp(BlockedWords[i - 1], BlockedWords[i]), 0) << "sorted and distinct at " << i;
        }
    }
    EXPECT_EQ(pairs, 122);
    // Every passage and label can settle: none holds a blocked entry.
    for (int i = 0; i < kPassageCount; ++i) {
        for (const char* word : BlockedWords) {
            // strstr matches inside words as well: an entry AB would be found in CABLE. An entry
            // with a space can match across a word boundary.
            EXPECT_EQ(std::strstr(PassageTable[std::size_t(i)], word), nullptr) << i << " " << word;
            EXPECT_EQ(std::strstr(PassageLabels[std::size_t(i)], word), nullptr) << i << " " << word;
        }
    }
    std::set<std::string> words;
    for (const char* p : PassageTable) {
        for (const std::string& w : SplitWords(p)) {
            words.insert(w);
        }
    }
    for (const char* e : SingleWordExclusions) {
        // The set holds whole words as SplitWords returns them, so an exclusion that is just part
        // of a longer word fails here.
        EXPECT_TRUE(words.count(e)) << e << " occurs in a passage";
    }
}

} // namespace

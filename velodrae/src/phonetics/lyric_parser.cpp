/*
 * Decodes lyric text once and pulls tokens from it one at a time, turning each word into syllables
 * before the next is looked for. Working token by token is what lets the syllable limit cut the
 * scan short as well as the result. Holds depend on what is already in the result, so tokens must
 * be handled in text order.
 */
#include "phonetics/lyric_parser.h"

#include "phonetics/utf8.h"

#include <algorithm>
#include <optional>

namespace velodrae::phonetics {
namespace {

constexpr char32_t kRightSingleQuote = 0x2019;

struct Token {
    enum class Kind { kWord, kHold } kind;
    // Null for a hold, so check kind before using it.
    const LanguageRules* language = nullptr;
    std::string text;
};

bool is_hold_mark(char32_t c) {
    return c == U'-' || c == U'~';
}

// Yields the words and hold tokens of the text in order.
class LyricScanner {
public:
    // Keeps references only; the text and the rules must outlive the scanner.
    LyricScanner(const std::u32string& text, const LyricRules& rules, size_t max_word_characters)
        : text_(text), rules_(rules), max_word_characters_(max_word_characters) {}

    std::optional<Token> next() {
        const size_t count = text_.size();
        while (position_ < count) {
            const size_t i = position_;
            const char32_t c = text_[i];
            const LanguageRules* language = rules_.english.is_word_start(c)  ? &rules_.english
                                            : rules_.korean.is_word_start(c) ? &rules_.korean
                                                                             : nullptr;
            if (language != nullptr) {
                size_t end = i + 1;
                while (end < count && language->is_word_char(text_[end])) {
                    ++end;
                }
                // Moves past the whole run, not just the part kept. With a limit of 4, a word of
                // 10 characters yields its first 4, and the other 6 do not start a new word.
                position_ = end;
                const size_t length = std::min(end - i, max_word_characters_);
                return Token{Token::Kind::kWord, language,
                             encode_utf8(std::u32string_view(text_).substr(i, length))};
            }
            ++position_;
            if (is_hold_mark(c)) {
                // Both ends of the text count as space. In "a - b" the mark is a hold, while in
                // "a-b" or "--" it only separates.
                const bool space_before = i == 0 || is_space(text_[i - 1]);
                const bool space_after = i + 1 == count || is_space(text_[i + 1]);
                if (space_before && space_after) {
                    return Token{Token::Kind::kHold, nullptr, {}};
                }
            }
        }
        return std::nullopt;
    }

private:
    const std::u32string& text_;
    const LyricRules& rules_;
    const size_t max_word_characters_;
    size_t position_ = 0;
};

} // namespace

std::vector<LyricSyllable> parse_lyrics(std::string_view text, const LyricRules& rules,
                                        const LyricLimits& limits) {
    std::u32string code_points = decode_utf8(text);
    // Done before scanning so that the language rules see a single form of apostrophe.
    for (char32_t& c : code_points) {
        if (c == kRightSingleQuote) {
            c = U'\'';
        }
    }
    std::vector<LyricSyllable> result;
    size_t sung = 0;
    LyricScanner scanner(code_points, rules, limits.max_word_characters);
    // The limit is tested between tokens and a word is never split: with a limit of 3, two words
    // of two syllables give 4.
    while (sung < limits.max_syllables) {
        const std::optional<Token> token = scanner.next();
        if (!token) {
            break;
        }
        if (token->kind == Token::Kind::kWord) {
            auto syllables = token->language->syllabify(token->text);
            if (syllables.empty()) {
                continue;
            }
            // Sets the flag afresh, whatever the language rules left in it.
            for (auto& syllable : syllables) {
                syllable.last_in_word = false;
            }
            syllables.back().last_in_word = true;
            sung += syllables.size();
            for (auto& syllable : syllables) {
                result.push_back(std::move(syllable));
            }
        } else if (!result.empty()) {
            // A hold before any syllable is dropped, having no vowel to prolong. After another
            // hold it copies that one's nucleus, so "a - -" carries the same vowel through both.
            LyricSyllable hold;
            hold.nucleus = result.back().nucleus;
            hold.last_in_word = result.back().last_in_word;
            hold.continuation = true;
            result.push_back(std::move(hold));
        }
    }
    return result;
}

} // namespace velodrae::phonetics

#include "phonetics/lyric_parser.h"

#include "phonetics/utf8.h"

namespace velodrae::phonetics {
namespace {

constexpr char32_t kRightSingleQuote = 0x2019;

struct Token {
    enum class Kind { kWord, kHold } kind;
    const LanguageRules* language = nullptr;
    std::string text;
};

bool is_hold_mark(char32_t c) {
    return c == U'-' || c == U'~';
}

std::vector<Token> scan(const std::u32string& text, const LyricRules& rules) {
    std::vector<Token> tokens;
    const size_t count = text.size();
    size_t i = 0;
    while (i < count) {
        const char32_t c = text[i];
        const LanguageRules* language = rules.english.is_word_start(c)  ? &rules.english
                                        : rules.korean.is_word_start(c) ? &rules.korean
                                                                        : nullptr;
        if (language != nullptr) {
            size_t end = i + 1;
            while (end < count && language->is_word_char(text[end])) {
                ++end;
            }
            tokens.push_back(
                {Token::Kind::kWord, language, encode_utf8(std::u32string_view(text).substr(i, end - i))});
            i = end;
            continue;
        }
        if (is_hold_mark(c)) {
            const bool space_before = i == 0 || is_space(text[i - 1]);
            const bool space_after = i + 1 == count || is_space(text[i + 1]);
            if (space_before && space_after) {
                tokens.push_back({Token::Kind::kHold, nullptr, {}});
            }
        }
        ++i;
    }
    return tokens;
}

} // namespace

std::vector<LyricSyllable> parse_lyrics(std::string_view text, const LyricRules& rules) {
    std::u32string code_points = decode_utf8(text);
    for (char32_t& c : code_points) {
        if (c == kRightSingleQuote) {
            c = U'\'';
        }
    }
    std::vector<LyricSyllable> result;
    for (const Token& token : scan(code_points, rules)) {
        if (token.kind == Token::Kind::kWord) {
            auto syllables = token.language->syllabify(token.text);
            if (syllables.empty()) {
                continue;
            }
            for (auto& syllable : syllables) {
                syllable.last_in_word = false;
            }
            syllables.back().last_in_word = true;
            for (auto& syllable : syllables) {
                result.push_back(std::move(syllable));
            }
        } else if (!result.empty()) {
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

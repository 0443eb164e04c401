/*
 * Reads Scala text by cutting it into trimmed content lines: the first is the description, the
 * second the note count and the rest are pitches, converted to cents. ParseScalaText fills a
 * TuningScale from them and marks bad pitches or too high a count as invalid. The count readers
 * differ in strictness; the import check and the degree count each combine one of them with a full
 * parse.
 */
#include "content/tuning/scala_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr int kMaxScalaCount = 4096;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string_view Trim(std::string_view s, std::string_view blanks) {
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// Lines split at CR and LF alike, without a leading byte-order mark.
std::vector<std::string_view> SplitLines(std::string_view text) {
    // The lines are views into the caller's text, which must outlive them.
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    // The index runs up to text.size() so that a last line without a line end is kept. CR LF
    // yields an extra empty line, which ContentLines drops.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

// The description and the following lines without blanks or comments.
std::vector<std::string_view> ContentLines(std::string_view text) {
    std::vector<std::string_view> out;
    for (const std::string_view raw : SplitLines(text)) {
        const std::string_view line = Trim(raw, " \t");
        if (!line.empty() && line.front() != '!') {
            out.push_back(line);
        }
    }
    return out;
}

// A leading decimal floating-point number; NaN when there is none.
double LeadingNumber(std::string_view s) {
    // from_chars accepts a minus sign but no leading plus.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    double value = kNaN;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    return result.ec == std::errc() ? value : kNaN;
}

bool LeadingInteger(std::string_view s, long long& value) {
    // Stops at the first character that is not part of the number, so "12 notes" and "12x" both
    // read as 12.
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    return result.ec == std::errc() && result.ptr != s.data();
}

double RatioToCents(double ratio) {
    // A ratio of 2 gives kOctaveCents; zero, negative and NaN ratios have no usable logarithm.
    return std::isfinite(ratio) && ratio > 0.0 ? kOctaveCents * std::log2(ratio) : kNaN;
}

} // namespace

double ScalaPitchToCents(std::string_view pitch) {
    // Only the first token is the value; what follows it on the line is a comment.
    pitch = Trim(pitch, " \t\r\n");
    const std::string_view token = pitch.substr(0, pitch.find_first_of(" \t"));
    const std::size_t slash = token.find('/');
    // The slash is tested before the point, so a ratio with decimals such as "4.5/4" is not taken
    // for cents.
    if (slash != std::string_view::npos) {
        const double num = LeadingNumber(token.substr(0, slash));
        const double den = LeadingNumber(token.substr(slash + 1));
        // An unreadable side is NaN, which carries through the division to the result.
        return den != 0.0 ? RatioToCents(num / den) : kNaN;
    }
    if (token.find('.') != std::string_view::npos) {
        return LeadingNumber(token);
    }
    return RatioToCents(LeadingNumber(token));
}

TuningScale ParseScalaText(const char* text) {
    TuningScale scale;
    const std::vector<std::string_view> lines = ContentLines(text == nullptr ? "" : text);
    if (lines.size() < 2) {
        return scale;
    }
    long long count = 0;
    if (!LeadingInteger(lines[1], count) || count < 0) {
        count = 0;
    }
    // The count is also cut to the limit, so that indexing by it stays in range.
    if (count > kMaxTuningDegrees) {
        scale.valid = false;
        count = kMaxTuningDegrees;
    }
    scale.count = int(count);
    // Degree 0 is the unlisted 1/1, so the first pitch goes to cents[1].
    int degree = 1;
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const double cents = ScalaPitchToCents(lines[i]);
        if (!std::isfinite(cents)) {
            scale.valid = false;
            continue;
        }
        if (degree < scale.count && degree < kMaxTuningDegrees) {
            scale.cents[degree++] = cents;
        }
        // Each finite pitch overwrites the period, so the last one remains: with a count of 7 and
        // seven pitches, six fill cents[1] to cents[6] and the seventh is only the period.
        scale.period = cents;
    }
    return scale;
}

int ScalaNoteCount(const char* text) {
    const std::vector<std::string_view> lines = ContentLines(text == nullptr ? "" : text);
    long long count = 0;
    // This bound is wider than the tuning limit: a count of 200 passes here but gives 0 from
    // ScalaTuningDegreeCount.
    if (lines.size() < 2 || !LeadingInteger(lines[1], count) || count < 1 || count > kMaxScalaCount) {
        return 0;
    }
    return int(count);
}

int ReadScalaNoteCount(const char* text) {
    if (text == nullptr) {
        return -1;
    }
    // Split at LF only, as the import check always has: a leading byte-order mark stays on the first
    // line (which then counts as the description).
    std::string_view rest = text;
    int seen = 0;
    while (true) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end), " \t\r");
        if (!line.empty() && line.front() != '!') {
            if (++seen == 2) {
                const std::string_view token = line.substr(0, line.find(' '));
                int value = 0;
                const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
                // Stricter than LeadingInteger, as the whole token must be a number: "12x" gives
                // -1, while "12 notes" gives 12.
                const bool whole = result.ec == std::errc() && result.ptr == token.data() + token.size();
                return whole ? value : -1;
            }
        }
        if (end == std::string_view::npos) {
            return -1;
        }
        rest.remove_prefix(end + 1);
    }
}

int ScalaTuningDegreeCount(std::string_view text) {
    // The copy supplies the terminating null that a string_view need not have.
    const std::string copy(text);
    const int count = ScalaNoteCount(copy.c_str());
    if (count < 1 || count > kMaxTuningDegrees || !ParseScalaText(copy.c_str()).valid) {
        return 0;
    }
    return count;
}

std::string ValidateScalaImport(std::string_view text) {
    // The import check reads the text the way the parser will (mark dropped, any line end).
    std::string normalised;
    // ReadScalaNoteCount splits at LF only, so without this rewriting a text with bare CR line
    // ends would look like a single line.
    for (const std::string_view line : SplitLines(text)) {
        normalised.append(line);
        normalised += '\n';
    }
    const int count = ReadScalaNoteCount(normalised.c_str());
    if (count < 1 || count > kMaxTuningDegrees || !ParseScalaText(normalised.c_str()).valid) {
        return "Invalid Scala tuning";
    }
    return std::string();
}

/*
 * Keeps a profile text as a list of lines and edits it there. Parse splits the text and marks each
 * line with its section and, for a key line, its key and value; Get and Set search those marks,
 * while Text joins the raw lines again. A changed key therefore needs its text and its value
 * updated together, as Set does.
 */
#include "app/ini_document.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

std::string Trim(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

bool SameName(const std::string& a, const std::string& b) {
    // Sizes are compared first because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

IniDocument IniDocument::Parse(const std::string& text) {
    IniDocument doc;
    std::string section;
    // Editors that save with a UTF-8 byte-order mark put it before the first section's header; the
    // mark is not written back. Every leading mark goes at once, or each rewrite would drop one more.
    const std::string_view mark = "\xEF\xBB\xBF";
    std::size_t start = 0;
    while (text.compare(start, mark.size(), mark) == 0) {
        start += mark.size();
    }
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        Line line;
        line.text = text.substr(start, end - start);
        // Every carriage return at the end, or each rewrite would drop one more of a line's CRs.
        while (!line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
        }
        const std::string trimmed = Trim(line.text);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            section = Trim(trimmed.substr(1, trimmed.size() - 2));
        } else if (!trimmed.empty() && trimmed[0] != ';' && trimmed[0] != '#') {
            const std::size_t eq = trimmed.find('=');
            // Only the first equals sign divides the line, so "indev = a=b" gives the key indev
            // and the value a=b. A line that begins with the sign has no key and stays plain text.
            if (eq != std::string::npos && eq > 0) {
                line.key = Trim(trimmed.substr(0, eq));
                line.value = Trim(trimmed.substr(eq + 1));
            }
        }
        line.section = section;
        doc.lines_.push_back(std::move(line));
        // A line break at the very end of the text makes no extra empty line, so Text, which ends
        // each line with one, does not lengthen the file on every rewrite.
        start = end + 1;
    }
    return doc;
}

std::optional<std::string> IniDocument::Get(const std::string& section, const std::string& key) const {
    for (const Line& line : lines_) {
        if (!line.key.empty() && SameName(line.section, section) && SameName(line.key, key)) {
            return line.value;
        }
    }
    return std::nullopt;
}

void IniDocument::Set(const std::string& section, const std::string& key, const std::string& value) {
    std::optional<std::size_t> lastOfSection;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        Line& line = lines_[i];
        if (!SameName(line.section, section)) {
            continue;
        }
        if (!line.key.empty() && SameName(line.key, key)) {
            if (line.value == value) {
                return; // the line keeps its own spacing
            }
            line.value = value;
            line.text = line.key + "=" + value;
            return;
        }
        // Keys go after the section's last non-blank line, so blank separators stay between sections.
        if (!Trim(line.text).empty()) {
            // The header counts as a line of its section, so a section without keys takes its
            // first key right below it. For "[audio]", "driver=0", "", "[midi]" the index ends at
            // 1 and a new audio key is inserted at 2, before the blank line.
            lastOfSection = i;
        }
    }
    Line added{key + "=" + value, section, key, value};
    if (!lastOfSection) {
        if (!lines_.empty() && !Trim(lines_.back().text).empty()) {
            lines_.push_back(Line{"", lines_.back().section, "", ""});
        }
        lines_.push_back(Line{"[" + section + "]", section, "", ""});
        lines_.push_back(std::move(added));
        return;
    }
    lines_.insert(lines_.begin() + std::ptrdiff_t(*lastOfSection + 1), std::move(added));
}

std::string IniDocument::Text() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += '\n';
    }
    return text;
}

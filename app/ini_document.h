#pragma once

#include <optional>
#include <string>
#include <vector>

// A profile (INI) file held as its lines, so a rewrite keeps the sections, keys and comments it does
// not touch. Reading is tolerant: a line that is neither a section, a key nor a comment is kept as it
// stands and ignored. Section and key names compare without regard to ASCII case, as profile files do.
class IniDocument {
public:
    static IniDocument Parse(const std::string& text);

    // The value of a key (trimmed); none when the section or the key is missing.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // Replaces the first such key, or adds it at the end of its section (made when missing).
    void Set(const std::string& section, const std::string& key, const std::string& value);
    std::string Text() const;

private:
    struct Line {
        std::string text;
        std::string section; // the section the line belongs to
        std::string key;     // empty unless the line is a key
        std::string value;
    };
    std::vector<Line> lines_;
};

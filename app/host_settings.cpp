/*
 * Compares device choices and carries them between a HostSettings and the settings file. Reading
 * parses the file into an IniDocument, turns the values into clamped numbers or cleaned texts and
 * fills the struct. Writing parses the current file again, sets the same keys in that document and
 * puts the new text in place through a temporary file. ProfileValue and ProfileText are a pair:
 * what one writes the other must give back, so change them together.
 */
#include "app/host_settings.h"

#include "app/ini_document.h"
#include "platform/files/file_ops.h"
#include "platform/files/user_folders.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

bool HostAudioSettingsEqual(const HostSettings& a, const HostSettings& b) {
    return a.driver == b.driver && a.inputDevice == b.inputDevice && a.outputDevice == b.outputDevice &&
           a.sampleRate == b.sampleRate && a.bufferSize == b.bufferSize &&
           a.inputChannelLeft == b.inputChannelLeft && a.inputChannelRight == b.inputChannelRight &&
           a.outputChannelLeft == b.outputChannelLeft && a.outputChannelRight == b.outputChannelRight;
}

bool HostMidiSettingsEqual(const HostSettings& a, const HostSettings& b) {
    return a.midiInputPort == b.midiInputPort && a.midiOutputPort == b.midiOutputPort &&
           a.midiInputChannel == b.midiInputChannel && a.midiOutputChannel == b.midiOutputChannel;
}

// The audio and MIDI comparisons cover the thirteen fields of HostSettings between them. A field
// added to the struct must join one of the two, or a change to it counts as no change.
bool HostSettingsEqual(const HostSettings& a, const HostSettings& b) {
    return HostAudioSettingsEqual(a, b) && HostMidiSettingsEqual(a, b);
}

std::filesystem::path DefaultSettingsPath() {
    const std::filesystem::path config = UserConfigFolder();
    return config.empty() ? std::filesystem::path() : config / "Quorvel" / "settings.ini";
}

long long ParseProfileInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Below the limit one more digit fits: the largest such value, 922337203685477570, becomes at
    // most 9223372036854775709, still under the maximum of long long. From the limit on, each
    // further digit gives the limit itself, far above the ranges the settings are clamped to, and
    // negating it cannot overflow.
    constexpr long long kLimit = std::numeric_limits<long long>::max() / 10 - 9;
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value < kLimit ? value * 10 + (text[i] - '0') : kLimit;
    }
    return negative ? -value : value;
}

namespace {

constexpr const char* kAudio = "audio";
constexpr const char* kMidi = "midi";

// At most 99 bytes, cut back to a whole UTF-8 character.
std::string CutText(std::string value) {
    if (value.size() > kMaxSettingsText) {
        std::size_t cut = kMaxSettingsText;
        // value[cut] is the first byte to be dropped. While it is a continuation byte the cut
        // would split a character, so it moves back to the lead byte: a two-byte character at 98
        // and 99 goes whole and 98 bytes stay.
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        value.resize(cut);
    }
    return value;
}

// One pair of enclosing quotes is dropped, then the text is cut. A carriage return inside a line reads
// as the blank the writer would put there, so a value read from a hand-made file writes back the same.
std::string ProfileText(std::string value) {
    std::replace(value.begin(), value.end(), '\r', ' ');
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        // The quotes go before the cut, so a text of 99 bytes, 101 with its quotes, comes back
        // entire.
        value = value.substr(1, value.size() - 2);
    }
    return CutText(std::move(value));
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The value's text in the file, so that reading it gives the value back: one line (a line break would
// start a new key), cut as the reader cuts, and quoted where the reader would trim blanks or strip a
// pair of quotes of the value's own.
std::string ProfileValue(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    // Cut first: the cut can leave a blank at the end, which then needs the quotes, and the added
    // quotes do not count towards the length.
    text = CutText(std::move(text));
    const bool trimmed = !text.empty() && (IsBlank(text.front()) || IsBlank(text.back()));
    const bool quoted =
        text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
    // A text with quotes of its own gets a second pair: "A" is written as ""A"", and the reader,
    // which drops one pair, returns "A".
    return trimmed || quoted ? "\"" + text + "\"" : text;
}

// A missing key takes the fallback, but a key whose text is no number reads as 0 and is then
// clamped: "buffer=abc" gives 16, not 512. The bounds must lie within 32 unsigned bits for the
// cast to keep the value.
std::uint32_t ReadNumber(const IniDocument& doc, const char* section, const char* key, long long fallback,
                         long long low, long long high) {
    const auto value = doc.Get(section, key);
    const long long n = value ? ParseProfileInteger(*value) : fallback;
    return std::uint32_t(std::clamp(n, low, high));
}

std::string ReadText(const IniDocument& doc, const char* section, const char* key, const char* fallback) {
    const auto value = doc.Get(section, key);
    return value ? ProfileText(*value) : std::string(fallback);
}

std::string ReadWholeFile(const std::filesystem::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

void ReadSettingsFile(const std::filesystem::path& path, HostSettings& s) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return;
    }
    bool ok = false;
    const std::string text = ReadWholeFile(path, ok);
    if (!ok) {
        return;
    }
    const IniDocument doc = IniDocument::Parse(text);
    // From here every field is assigned, so nothing s held before survives. A key the file lacks
    // takes the default given here, not the one in HostSettings.
    s.driver = ReadNumber(doc, kAudio, "driver", 0, 0, kMaxDriver);
    s.inputDevice = ReadText(doc, kAudio, "indev", "Built-in Input");
    s.outputDevice = ReadText(doc, kAudio, "outdev", "Built-in Output");
    s.inputChannelLeft = ReadNumber(doc, kAudio, "in1", 1, 1, kMaxAudioChannel);
    s.inputChannelRight = ReadNumber(doc, kAudio, "in2", 2, 1, kMaxAudioChannel);
    s.outputChannelLeft = ReadNumber(doc, kAudio, "out1", 1, 1, kMaxAudioChannel);
    s.outputChannelRight = ReadNumber(doc, kAudio, "out2", 2, 1, kMaxAudioChannel);
    s.bufferSize = ReadNumber(doc, kAudio, "buffer", 512, kMinBufferSize, kMaxBufferSize);
    s.sampleRate = ReadNumber(doc, kAudio, "sr", 44100, 0, kMaxSampleRate);
    s.midiInputPort = ReadText(doc, kMidi, "indev", "no input");
    s.midiOutputPort = ReadText(doc, kMidi, "outdev", "no output");
    s.midiInputChannel = ReadNumber(doc, kMidi, "inchan", 0, 0, kMaxMidiChannel);
    s.midiOutputChannel = ReadNumber(doc, kMidi, "outchan", 0, 0, kMaxMidiChannel);
}

std::string WriteSettingsFile(const std::filesystem::path& path, const HostSettings& s) {
    if (path.empty()) {
        return "No folder for the settings file";
    }
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    bool ok = true;
    // Only a regular file is read back: opening a FIFO of that name would wait for a writer forever.
    const bool exists = std::filesystem::is_regular_file(path, error);
    const std::string before = exists ? ReadWholeFile(path, ok) : std::string();
    IniDocument doc = IniDocument::Parse(before);
    if (!ok) {
        // Writing now would replace the sections this program does not know with nothing.
        return "Cannot read " + path.string();
    }
    const auto number = [](std::uint32_t v) { return std::to_string(v); };
    // Values over 2147483647 are written as negative numbers, which the reader clamps to the low
    // end: 4294967295 is stored as -1 and comes back as a buffer of 16 or a sample rate of 0.
    const auto signedNumber = [](std::uint32_t v) { return std::to_string(std::int32_t(v)); };
    doc.Set(kAudio, "driver", number(s.driver));
    doc.Set(kAudio, "indev", ProfileValue(s.inputDevice));
    doc.Set(kAudio, "outdev", ProfileValue(s.outputDevice));
    doc.Set(kAudio, "in1", number(s.inputChannelLeft));
    doc.Set(kAudio, "in2", number(s.inputChannelRight));
    doc.Set(kAudio, "out1", number(s.outputChannelLeft));
    doc.Set(kAudio, "out2", number(s.outputChannelRight));
    doc.Set(kAudio, "buffer", signedNumber(s.bufferSize));
    doc.Set(kAudio, "sr", signedNumber(s.sampleRate));
    doc.Set(kMidi, "indev", ProfileValue(s.midiInputPort));
    doc.Set(kMidi, "outdev", ProfileValue(s.midiOutputPort));
    doc.Set(kMidi, "inchan", number(s.midiInputChannel));
    doc.Set(kMidi, "outchan", number(s.midiOutputChannel));
    const std::string text = doc.Text();
    if (exists && before == text) {
        return {}; // nothing changed: the file keeps its time and its inode
    }

    const std::filesystem::path temp = qvfs::TemporarySibling(path);
    int fd = -1;
    int code = qvfs::CreateNewFile(temp, fd);
    if (code == 0) {
        std::size_t written = 0;
        code = qvfs::WriteAll(fd, text.data(), text.size(), written);
        if (code == 0) {
            // The data is synced before the rename, so the settings name is not given to text that
            // has yet to reach the disk.
            code = qvfs::SyncFile(fd);
        }
        const int closed = qvfs::CloseFile(fd);
        code = code != 0 ? code : closed;
        if (code == 0) {
            code = qvfs::RenameFile(temp, path, true);
        }
        if (code != 0) {
            qvfs::RemoveFile(temp);
        }
    }
    if (code != 0) {
        return "Cannot write " + path.string() + ": " + qvfs::ErrorText(code);
    }
    qvfs::SyncParentFolder(path);
    return {};
}

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The standalone's device choices: what the preferences edit and settings.ini stores.
struct HostSettings {
    std::string inputDevice = "Default Device";
    std::string outputDevice = "Default Device";
    std::string midiInputPort = "off";
    std::string midiOutputPort = "off";
    std::uint32_t driver = 0; // 0 JACK, 1 ALSA
    std::uint32_t sampleRate = 44100;
    std::uint32_t bufferSize = 512;
    std::uint32_t midiInputChannel = 0; // 0 all, 1..16 that channel only
    std::uint32_t midiOutputChannel = 0;
    std::uint32_t inputChannelLeft = 1; // 1-based
    std::uint32_t inputChannelRight = 2;
    std::uint32_t outputChannelLeft = 1;
    std::uint32_t outputChannelRight = 2;
};

bool HostSettingsEqual(const HostSettings& a, const HostSettings& b);
bool HostAudioSettingsEqual(const HostSettings& a, const HostSettings& b);
bool HostMidiSettingsEqual(const HostSettings& a, const HostSettings& b);
inline void CopyHostSettings(HostSettings& to, const HostSettings& from) {
    to = from;
}

// Ranges a value read from the file is clamped into, so a damaged file still starts the program.
inline constexpr std::uint32_t kMaxDriver = 1;
inline constexpr std::uint32_t kMinBufferSize = 16;
inline constexpr std::uint32_t kMaxBufferSize = 8192;
inline constexpr std::uint32_t kMaxSampleRate = 768000; // 0 stays 0: the devices choose
inline constexpr std::uint32_t kMaxMidiChannel = 16;
inline constexpr std::uint32_t kMaxAudioChannel = 256;
inline constexpr std::size_t kMaxSettingsText = 99;

// $XDG_CONFIG_HOME/Quorvel/settings.ini (~/.config without it); empty when no home is known.
std::filesystem::path DefaultSettingsPath();

// The profile reader's integer: optional blanks and sign, then decimal digits; 0 when the text does not
// begin with a number. Saturates instead of overflowing.
long long ParseProfileInteger(const std::string& text);

// Reads the keys of an existing file into settings (missing keys take the file defaults: "Built-in
// Input", "no input", ...); an absent or unreadable file changes nothing. UI thread.
void ReadSettingsFile(const std::filesystem::path& path, HostSettings& settings);
// Writes the thirteen keys, keeping other sections and keys of the file, through a temporary file and
// a rename so a crash never leaves half a file. Creates the folder. Empty on success, else a message.
std::string WriteSettingsFile(const std::filesystem::path& path, const HostSettings& settings);

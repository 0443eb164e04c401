#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvf {

enum class PluginType { Instrument, Effect };

// Four-character code packed big-endian: "QrVl" -> 'Q' in the top byte.
constexpr std::uint32_t FourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// One supported bus layout from the channel I/O text, e.g. "1-2 2-2" gives {1,2} and {2,2}.
struct ChannelLayout {
    int inputs = 0;
    int outputs = 0;
    bool operator==(const ChannelLayout&) const = default;
};

// Parses a channel I/O text; malformed items are skipped.
std::vector<ChannelLayout> ParseChannelIo(const std::string& text);

// What a plug-in tells the framework about itself; fixed per edition.
struct PluginConfig {
    int paramCount = 0;
    int presetCount = 0;
    std::string channelIo = "2-2";
    std::string pluginName;
    std::string productName;
    std::string makerName;
    std::int32_t vendorVersion = 0; // major << 16 | minor << 8 | patch
    std::uint32_t uniqueId = 0;
    std::uint32_t makerId = 0;
    int latency = 0;
    bool midiIn = true;
    bool midiOut = false;
    bool mpe = false;
    bool stateChunks = true;
    PluginType type = PluginType::Instrument;
    bool hasEditor = false;
    int editorWidth = 0;
    int editorHeight = 0;
    int editorMinWidth = 0;
    int editorMinHeight = 0;
    int editorMaxWidth = 0;
    int editorMaxHeight = 0;
    bool hostResize = false;
};

constexpr std::int32_t PackVersion(int major, int minor, int patch) {
    return std::int32_t((major << 16) | ((minor & 0xFF) << 8) | (patch & 0xFF));
}

// How the framework is hosted; the standalone drives the plug-in itself.
enum class HostApi { Vst3, Standalone, Headless };

struct InstanceInfo {
    HostApi api = HostApi::Headless;
    double sampleRate = 48000.0;
    int blockSize = 512;
};

} // namespace qvf

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvhost {

// Audio as separate channels of float samples.
struct WavAudio {
    int sampleRate = 0;
    std::vector<std::vector<float>> channels;
    std::size_t Frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

// The sample rates a file may have: what the plug-ins and the skins' renderer run at.
constexpr std::uint32_t kMinSampleRate = 8000;
constexpr std::uint32_t kMaxSampleRate = 384000;

// Reads 16-, 24- and 32-bit integer and 32- and 64-bit float WAV files (plain or extensible) at a
// rate of kMinSampleRate..kMaxSampleRate.
bool ReadWav(const std::string& path, WavAudio& audio, std::string& error);

// Writes 32-bit float WAV with every channel of audio, interleaved.
bool WriteWavFloat(const std::string& path, const WavAudio& audio, std::string& error);

} // namespace qvhost

#pragma once

#include <array>
#include <cstdint>

// RIFF/WAVE header of an interleaved 32-bit float stereo take; all fields little-endian.
inline constexpr std::uint64_t kMaxTakeFrames = 536870907; // largest count whose RIFF size fits 32 bits
inline constexpr int kWavHeaderBytes = 44;
inline constexpr int kTakeBytesPerFrame = 8;

using WavHeaderBytes = std::array<std::uint8_t, kWavHeaderBytes>;

WavHeaderBytes BuildWavHeader(std::uint32_t sampleRate, std::uint64_t frames);
// The rate and data size of a header of this layout with a rate above 0; false for any other header.
bool ReadWavHeader(const WavHeaderBytes& h, std::uint32_t& sampleRate, std::uint32_t& dataBytes);

/*
 * Packs and unpacks the 44-byte WAV header byte by byte, so the result does not depend on the
 * machine's byte order; ReadWavHeader accepts what BuildWavHeader writes for any nonzero rate.
 */
#include "content/recorder/wav_header.h"

#include <algorithm>
#include <cstring>

namespace {

void Put32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        at[i] = std::uint8_t(v >> (8 * i));
    }
}

void Put16(std::uint8_t* at, std::uint16_t v) {
    at[0] = std::uint8_t(v);
    at[1] = std::uint8_t(v >> 8);
}

std::uint32_t Get32(const std::uint8_t* at) {
    // Each byte is widened before its shift, since a byte of 128 or more shifted by 24 does not
    // fit a signed int.
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

std::uint16_t Get16(const std::uint8_t* at) {
    return std::uint16_t(at[0] | at[1] << 8);
}

} // namespace

WavHeaderBytes BuildWavHeader(std::uint32_t sampleRate, std::uint64_t frames) {
    // Clamping comes before the multiplication: at the limit, 536870907 * 8 = 4294967256, and
    // adding 36 still fits 32 bits.
    const std::uint32_t dataBytes = std::uint32_t(std::min(frames, kMaxTakeFrames) * kTakeBytesPerFrame);
    WavHeaderBytes h{};
    std::memcpy(&h[0], "RIFF", 4);
    Put32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    Put32(&h[16], 16);
    Put16(&h[20], 3); // IEEE float
    Put16(&h[22], 2);
    Put32(&h[24], sampleRate);
    Put32(&h[28], sampleRate * kTakeBytesPerFrame);
    Put16(&h[32], kTakeBytesPerFrame);
    Put16(&h[34], 32);
    std::memcpy(&h[36], "data", 4);
    Put32(&h[40], dataBytes);
    return h;
}

bool ReadWavHeader(const WavHeaderBytes& h, std::uint32_t& sampleRate, std::uint32_t& dataBytes) {
    if (std::memcmp(&h[0], "RIFF", 4) != 0 || std::memcmp(&h[8], "WAVEfmt ", 8) != 0 || Get16(&h[20]) != 3 ||
        Get16(&h[22]) != 2 || Get16(&h[34]) != 32 || Get32(&h[24]) == 0) {
        return false;
    }
    // Both outputs are set only after the checks pass, so a rejected header leaves the caller's
    // values alone.
    sampleRate = Get32(&h[24]);
    dataBytes = Get32(&h[40]);
    return true;
}

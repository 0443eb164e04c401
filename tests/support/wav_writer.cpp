/*
 * Writes a fixed 44-byte WAV header and then the samples, left before right in each frame. Fields
 * go out in the machine's byte order, which suits WAV on a little-endian host.
 */
#include "tests/support/wav_writer.h"

#include <cstdint>
#include <algorithm>
#include <cstdio>

namespace qvtest {
namespace {
void Put32(std::FILE* f, std::uint32_t v) { std::fwrite(&v, 4, 1, f); }
void Put16(std::FILE* f, std::uint16_t v) { std::fwrite(&v, 2, 1, f); }
} // namespace

bool WriteWavFloat(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                   int sampleRate) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    // The longer channel is cut to the shorter one.
    const std::uint32_t frames = std::uint32_t(std::min(left.size(), right.size()));
    const std::uint32_t dataBytes = frames * 8;
    std::fwrite("RIFF", 1, 4, f);
    // The bytes after this field: 4 for "WAVE", 24 for the fmt chunk, 8 for the data chunk's
    // header, then the samples.
    Put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 3); // IEEE float
    Put16(f, 2);
    Put32(f, std::uint32_t(sampleRate));
    Put32(f, std::uint32_t(sampleRate) * 8);
    Put16(f, 8);
    Put16(f, 32);
    std::fwrite("data", 1, 4, f);
    Put32(f, dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        std::fwrite(&left[i], 4, 1, f);
        std::fwrite(&right[i], 4, 1, f);
    }
    return std::fclose(f) == 0;
}

} // namespace qvtest

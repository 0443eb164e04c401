#include "engine/sources/cloud_tape.h"

#include <algorithm>

namespace cloud_tape {

namespace {

constexpr int kMuLawBias = 0x84; // G.711 bias
constexpr int kMuLawClip = 32635;

struct PitchTables {
    std::array<float, 257> semitones{};
    std::array<float, 256> fine{};
    PitchTables() {
        for (int k = 0; k < 257; ++k) {
            semitones[std::size_t(k)] = float(std::exp2((k - 128) / 12.0));
        }
        for (int j = 0; j < 256; ++j) {
            fine[std::size_t(j)] = float(std::exp2(j / 3072.0));
        }
    }
};

const PitchTables& Pitch() {
    static const PitchTables tables;
    return tables;
}

// Built before any audio runs, so the audio thread never pays for the first use.
[[maybe_unused]] const bool kTablesBuilt = (Pitch(), true);

} // namespace

std::uint8_t MuLawEncode(int pcm) {
    int sign = 0;
    if (pcm < 0) {
        sign = 0x80;
        pcm = -pcm;
    }
    pcm = std::min(pcm, kMuLawClip) + kMuLawBias;
    // Segment = position of the highest set bit above bit 7.
    const int exponent = std::max(0, 31 - __builtin_clz(unsigned(pcm)) - 7);
    const int mantissa = (pcm >> (exponent + 3)) & 0x0F;
    return std::uint8_t(~(sign | (exponent << 4) | mantissa) & 0xFF);
}

float PitchRatio(float semitones) {
    if (!std::isfinite(semitones)) {
        return 1.0f;
    }
    const float x = std::clamp(semitones, -128.0f, 128.0f) + 128.0f;
    const int k = std::min(int(x), 256);
    const int j = std::clamp(int((x - float(k)) * 256.0f), 0, 255);
    const PitchTables& t = Pitch();
    return t.semitones[std::size_t(k)] * t.fine[std::size_t(j)];
}

} // namespace cloud_tape

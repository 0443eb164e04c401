#pragma once

#include <cstdint>
#include <span>

#include "velodrae.h"

namespace velodrae::testing_support {

// A line sung by the bit-for-bit comparisons of the voice's fast paths against their references.
struct SungLine {
    const char* name;
    const char* text;
    double femaleness;
    double childness;
    bool glide; // the pitch moves under the line
};

// Vowels, each consonant class, breath, Korean, and an English line gliding in the adult male and the
// child's voice.
inline std::span<const SungLine> SungLines() {
    static constexpr SungLine kLines[] = {
        {"vowels", "ah ee oo eh oh", 0.0, 0.0, false},
        {"stops", "kick big dog top", 0.0, 0.0, false},
        {"fricatives", "saw she far thin", 1.0, 0.0, false},
        {"nasals and liquids", "my way la ring", 0.0, 1.0, false},
        {"breath", "hot ha", 0.5, 0.3, false},
        {"korean", "한국어 사랑해요", 1.0, 0.0, false},
        {"english line, gliding", "la ti ka so pe ru mi do", 0.0, 0.0, true},
        {"english line, child", "la ti ka so pe ru mi do", 0.0, 1.0, true},
    };
    return kLines;
}

inline constexpr int kSungBlock = 64;
inline constexpr int kBlocksPerSyllable = 120; // 0.16 s at 48 kHz: re-articulated before it settles

// Sings the line's syllables one after another on the voice (made from the line at 48 kHz), then
// releases the last, calling afterBlock(out) after every block of kSungBlock samples.
template <typename AfterBlock> void SingLine(VoiceEngine* v, const SungLine& line, AfterBlock afterBlock) {
    float out[kSungBlock];
    const int syllables = voice_phrase_count(v);
    const double pitch = voice_natural_pitch(v);
    for (int i = 0; i <= syllables; ++i) {
        if (i < syllables) {
            voice_trigger_phrase(v, 1000 + std::uint32_t(i));
        } else {
            voice_release_phrase(v, 1000 + std::uint32_t(i - 1));
        }
        if (line.glide) {
            voice_set_glide(v, 0.08);
            voice_set_pitch(v, pitch * (i % 2 == 0 ? 1.5 : 0.8));
        }
        for (int b = 0; b < kBlocksPerSyllable; ++b) {
            voice_render(v, out, kSungBlock);
            afterBlock(static_cast<const float*>(out));
        }
    }
}

} // namespace velodrae::testing_support

// Lyric text typed by a user (English, Korean, IPA, anything): the front end plans it with finite
// timings, and a voice made from it sings finite, bounded samples.
#include "tests/fuzz/fuzz_support.h"
#include "velodrae.h"
#include "phonetics/front_end.h"

#include <cmath>
#include <string>

namespace {
constexpr int kFrames = 256;
constexpr float kMostSample = 16.0f;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) {
        return 0; // the front end caps syllables; longer texts only repeat what shorter ones reach
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double femaleness = size % 3 == 1 ? 1.0 : 0.0;
    const double childness = size % 3 == 2 ? 1.0 : 0.0;
    for (const auto& plan : velodrae::phonetics::plan_lyrics(text, femaleness, childness)) {
        for (const auto* list : {&plan.attack, &plan.legato, &plan.closing, &plan.release}) {
            for (const velodrae::phonetics::Segment& s : *list) {
                qvfuzz::Require(std::isfinite(s.start) && std::isfinite(s.end) && std::isfinite(s.attack) &&
                                    std::isfinite(s.release) && s.attack >= 0.0 && s.release >= 0.0,
                                "a segment's times are finite");
            }
        }
    }
    if (size % 8 != 0) {
        return 0; // making a voice costs a hundred plans: one input in eight sings
    }
    VoiceEngine* voice = voice_new(48000.0, femaleness, childness, text.c_str());
    qvfuzz::Require(voice != nullptr, "a voice is made from any text");
    voice_set_pitch(voice, 220.0);
    voice_trigger_phrase(voice, 0);
    float out[kFrames];
    voice_render(voice, out, kFrames);
    for (float s : out) {
        qvfuzz::Require(std::isfinite(s) && std::fabs(s) < kMostSample, "the voice sings finite samples");
    }
    voice_free(voice);
    return 0;
}

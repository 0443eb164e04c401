#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "phonetics/beatbox.h"
#include "phonetics/front_end.h"

namespace velodrae::phonetics {
namespace {

struct Row {
    const char* symbol;
    const char* name;
    double onset_s;
};

const Row kRows[] = {{"B", "Kick", 0.01},          {"t", "Hi-hat", -0.005},     {"tss", "Open hat", -0.005},
                     {"Pf", "Snare", 0.018},       {"K", "Rimshot", -0.0165},   {"^K", "Inward snare", -0.014},
                     {"!", "Tongue click", -0.007}, {"P!", "Lip pop", -0.001},   {"kch", "Crash", -0.013},
                     {"m", "Hum", 0.0056}};

TEST(BeatboxSounds, TheTenRowsInTheirOrder) {
    const auto sounds = beatbox_sounds();
    ASSERT_EQ(sounds.size(), std::size(kRows));
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        EXPECT_EQ(sounds[i].symbol, kRows[i].symbol) << i;
        EXPECT_EQ(sounds[i].name, kRows[i].name) << i;
        EXPECT_DOUBLE_EQ(sounds[i].onset_offset_s, kRows[i].onset_s) << kRows[i].name;
        EXPECT_FALSE(sounds[i].description.empty()) << kRows[i].name;
        EXPECT_NE(sounds[i].build, nullptr) << kRows[i].name;
    }
}

// Every builder, for every voice shape and for requests from a grace note to a held one, appends a
// bounded list (the player's scratch never grows on the audio thread) of finite segments that set a breath and carry the sound's name.
TEST(BeatboxSounds, BuildersAppendBoundedFiniteListsWithBreath) {
    force_phonetics_tables();
    const BeatboxRequest requests[] = {{82.41, 0.01, 1.0}, {220.0, 0.125, 0.5}, {440.0, 8.0, 1.0}};
    for (const BeatboxSound& sound : beatbox_sounds()) {
        for (const auto& [f, c] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}) {
            for (const BeatboxRequest& request : requests) {
                std::vector<Segment> out(1); // appended to, never replaced
                sound.build(f, c, request, out);
                ASSERT_GT(out.size(), 1u) << sound.name;
                EXPECT_LE(out.size() - 1, kMaxBeatboxSegments) << sound.name;
                bool breath = false;
                for (std::size_t k = 1; k < out.size(); ++k) {
                    const Segment& s = out[k];
                    EXPECT_EQ(s.label(), sound.name);
                    EXPECT_TRUE(std::isfinite(s.start) && std::isfinite(s.end) && s.end >= s.start) << sound.name;
                    // No sound outlasts a long step; a short one may ring on for up to a second.
                    EXPECT_LE(s.end, std::max(request.length_s, 1.0)) << sound.name;
                    breath = breath || (s.has_target(kBreath) && s.targets[kBreath] > 0.0);
                }
                EXPECT_TRUE(breath) << sound.name;
            }
        }
    }
}

TEST(BeatboxSounds, PitchedSoundsFollowTheRequestedPitch) {
    force_phonetics_tables();
    for (const BeatboxSound& sound : beatbox_sounds()) {
        std::vector<Segment> out;
        sound.build(0.0, 0.0, {220.0, 0.25, 1.0}, out);
        bool pitch = false;
        for (const Segment& s : out) {
            if (s.has_target(kPitch)) {
                EXPECT_DOUBLE_EQ(s.targets[kPitch], 220.0) << sound.name;
                pitch = true;
            }
        }
        EXPECT_EQ(pitch, sound.pitched != 0) << sound.name;
    }
}

} // namespace
} // namespace velodrae::phonetics

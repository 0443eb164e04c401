// The airway network's fast paths (coefficient caches, reciprocals taken from others, the AVX2 and
// AVX-512 loops) against its reference arithmetic in the same build: sung lines through the C
// interface must leave every pressure and flow of the network, and every output sample, the same to
// the bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "airway/network.h"
#include "velodrae.h"
#include "voice/voice_engine.h"

namespace {

using velodrae::Network;

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kBlocksPerSyllable = 120; // 0.16 s: each syllable is re-articulated before it settles

struct VoiceDeleter {
    void operator()(VoiceEngine* v) const { voice_free(v); }
};
using VoicePtr = std::unique_ptr<VoiceEngine, VoiceDeleter>;

struct Line {
    const char* name;
    const char* text;
    double femaleness;
    double childness;
    bool glide; // the pitch moves under the line
};

// Every output sample, then per block every section pressure and link flow, as bits.
std::vector<std::uint64_t> Sing(const Line& line, bool reference, Network::Kernels kernels) {
    VoicePtr v(voice_new(kRate, line.femaleness, line.childness, line.text));
    EXPECT_NE(v, nullptr);
    Network& net = v->voice->airway().network();
    net.SetKernels(kernels);
    net.SetReference(reference);
    const auto bits = [](double x) {
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    std::vector<std::uint64_t> trace;
    float out[kBlock];
    const int syllables = voice_phrase_count(v.get());
    const double pitch = voice_natural_pitch(v.get());
    for (int i = 0; i <= syllables; ++i) {
        if (i < syllables) {
            voice_trigger_phrase(v.get(), 1000 + std::uint32_t(i));
        } else {
            voice_release_phrase(v.get(), 1000 + std::uint32_t(i - 1));
        }
        if (line.glide) {
            voice_set_glide(v.get(), 0.08);
            voice_set_pitch(v.get(), pitch * (i % 2 == 0 ? 1.5 : 0.8));
        }
        for (int b = 0; b < kBlocksPerSyllable; ++b) {
            voice_render(v.get(), out, kBlock);
            for (float x : out) {
                trace.push_back(bits(double(x)));
            }
            for (int s = 0; s < net.SectionCount(); ++s) {
                trace.push_back(bits(net.Pressure(s)));
            }
            for (int l = 0; l < net.LinkCount(); ++l) {
                trace.push_back(bits(net.Flow(l)));
            }
        }
    }
    return trace;
}

TEST(NetworkKernels, EveryFastPathSingsTheReferenceBitForBit) {
    const Line lines[] = {
        {"vowels", "ah ee oo eh oh", 0.0, 0.0, false},
        {"stops", "kick big dog top", 0.0, 0.0, false},
        {"fricatives", "saw she far thin", 1.0, 0.0, false},
        {"nasals and liquids", "my way la ring", 0.0, 1.0, false},
        {"breath", "hot ha", 0.5, 0.3, false},
        {"korean", "한국어 사랑해요", 1.0, 0.0, false},
        {"english line, gliding", "la ti ka so pe ru mi do", 0.0, 0.0, true},
    };
    const Network::Kernels all[] = {Network::Kernels::kBaseline, Network::Kernels::kAvx2,
                                    Network::Kernels::kAvx512};
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        const std::vector<std::uint64_t> reference = Sing(line, true, Network::Kernels::kBaseline);
        for (const Network::Kernels kernels : all) {
            if (!Network::KernelsSupported(kernels)) {
                continue;
            }
            SCOPED_TRACE(int(kernels));
            const std::vector<std::uint64_t> fast = Sing(line, false, kernels);
            ASSERT_EQ(fast.size(), reference.size());
            std::size_t first = 0;
            while (first < fast.size() && fast[first] == reference[first]) {
                ++first;
            }
            EXPECT_EQ(first, fast.size()) << "first difference at trace entry " << first;
        }
    }
}

TEST(NetworkKernels, TheWidestSupportedLoopsAreChosen) {
    Network net(96000.0);
    const Network::Kernels widest = Network::KernelsSupported(Network::Kernels::kAvx512) ? Network::Kernels::kAvx512
                                    : Network::KernelsSupported(Network::Kernels::kAvx2)
                                        ? Network::Kernels::kAvx2
                                        : Network::Kernels::kBaseline;
    EXPECT_EQ(net.ActiveKernels(), widest);
    EXPECT_TRUE(Network::KernelsSupported(Network::Kernels::kBaseline));
}

} // namespace

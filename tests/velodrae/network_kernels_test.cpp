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
#include "tests/velodrae/sung_lines.h"
#include "velodrae.h"
#include "voice/voice_engine.h"

namespace {

using velodrae::Network;

using velodrae::testing_support::SingLine;
using velodrae::testing_support::SungLine;
using velodrae::testing_support::SungLines;

constexpr double kRate = 48000.0;

struct VoiceDeleter {
    void operator()(VoiceEngine* v) const { voice_free(v); }
};
using VoicePtr = std::unique_ptr<VoiceEngine, VoiceDeleter>;

// Every output sample, then per block every section pressure and link flow, as bits.
std::vector<std::uint64_t> Sing(const SungLine& line, bool reference, Network::Kernels kernels) {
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
    SingLine(v.get(), line, [&](const float* out) {
        for (int i = 0; i < velodrae::testing_support::kSungBlock; ++i) {
            trace.push_back(bits(double(out[i])));
        }
        for (int s = 0; s < net.SectionCount(); ++s) {
            trace.push_back(bits(net.Pressure(s)));
        }
        for (int l = 0; l < net.LinkCount(); ++l) {
            trace.push_back(bits(net.Flow(l)));
        }
    });
    return trace;
}

TEST(NetworkKernels, EveryFastPathSingsTheReferenceBitForBit) {
    const Network::Kernels all[] = {Network::Kernels::kBaseline, Network::Kernels::kAvx2,
                                    Network::Kernels::kAvx512};
    for (const SungLine& line : SungLines()) {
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

// Nothing of a voice's output depends on memory it never set or on the run: two voices built alike
// sing a line alike, to the bit.
TEST(NetworkKernels, VoicesBuiltAlikeSingAlike) {
    const SungLine& line = SungLines()[1];                             // stops: closures, releases and bursts
    const Network::Kernels kernels = Network(96000.0).ActiveKernels(); // the loops a voice runs
    EXPECT_EQ(Sing(line, false, kernels), Sing(line, false, kernels));
}

TEST(NetworkKernels, TheWidestSupportedLoopsAreChosen) {
    Network net(96000.0);
    const Network::Kernels widest =
        Network::KernelsSupported(Network::Kernels::kAvx512) ? Network::Kernels::kAvx512
        : Network::KernelsSupported(Network::Kernels::kAvx2) ? Network::Kernels::kAvx2
                                                             : Network::Kernels::kBaseline;
    EXPECT_EQ(net.ActiveKernels(), widest);
    EXPECT_TRUE(Network::KernelsSupported(Network::Kernels::kBaseline));
}

} // namespace

#include "engine/sources/modal_resonator.h"
#include "engine/sources/svf.h"
#include "tests/support/bit_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

using Kernel = ModalResonator::Kernel;

struct Case {
    const char* name;
    int resolution;
    float frequency;  // normalised; high notes leave fewer modes below the limit
    float pitchSweep; // relative swing of the frequency over the run, crossing mode counts
    bool movePosition;
    int block;
    float filterMode; // < 0: no excitation filter
};

// Each case is rendered from a fresh bank: two noise bursts, each followed by a silence long enough
// for the lightly damped bank to ring out and rest. Times are in blocks of kUnit samples, whatever the
// case's block length.
constexpr int kUnit = 24;
constexpr int kUnits = 1200;
constexpr int kBurstPeriod = 700;
constexpr int kBurstUnits = 10;
constexpr float kDamping = 0.0f;

struct Rendering {
    std::vector<std::uint32_t> bits;
    int restingBlocks = 0; // blocks of exact zeros after a burst
    bool operator==(const Rendering& other) const { return bits == other.bits; }
    std::vector<float> Samples() const {
        std::vector<float> x(bits.size());
        std::memcpy(x.data(), bits.data(), bits.size() * sizeof(float));
        return x;
    }
};

float Noise(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return float(seed) * 2.3283064e-10f - 0.5f;
}

int Blocks(const Case& c) {
    return kUnits * kUnit / c.block;
}

void Input(const Case& c, int b, std::uint32_t& seed, float* in) {
    const bool burst = b * c.block / kUnit % kBurstPeriod < kBurstUnits;
    for (int t = 0; t < c.block; ++t) {
        in[t] = burst ? 0.2f * Noise(seed) : 0.0f;
    }
}

float FrequencyAt(const Case& c, int b) {
    return c.frequency * (1.0f + c.pitchSweep * std::sin(float(b) * 0.07f));
}

float PositionAt(const Case& c, int b) {
    return c.movePosition ? 0.5f + 0.45f * std::sin(float(b) * 0.05f) : 0.3f;
}

void Append(Rendering& run, const float* out, const float* aux, int n) {
    bool zero = true;
    for (const float* x : {out, aux}) {
        for (int t = 0; t < n; ++t) {
            std::uint32_t bits;
            std::memcpy(&bits, &x[t], sizeof bits);
            run.bits.push_back(bits);
            zero = zero && bits == 0;
        }
    }
    run.restingBlocks += zero ? 1 : 0;
}

Svf ExcitationFilter() {
    Svf filter;
    filter.Reset();
    filter.SetCoefficients(0.35f, 0.8f);
    return filter;
}

// The bank running the excitation filter inside its mode loop.
Rendering RenderFused(const Case& c, Kernel kernel) {
    ModalResonator::ForceKernel(kernel);
    ModalResonator bank;
    bank.Init();
    bank.SetResolution(c.resolution);
    Svf filter = ExcitationFilter();
    std::vector<float> in(std::size_t(c.block)), out(in.size()), aux(in.size());
    std::uint32_t seed = 7;
    Rendering run;
    for (int b = 0; b < Blocks(c); ++b) {
        Input(c, b, seed, in.data());
        bank.Render(in.data(), out.data(), aux.data(), c.block, FrequencyAt(c, b), 0.4f, 0.36f,
                    PositionAt(c, b), kDamping, c.filterMode >= 0.0f ? &filter : nullptr, c.filterMode);
        Append(run, out.data(), aux.data(), c.block);
    }
    ModalResonator::ForceKernel(Kernel::kBest);
    return run;
}

// The plain way: the filter over the block first (skipped while it is settled and the input silent),
// then the bank on the filtered input, with the baseline kernel.
Rendering RenderFilteredFirst(const Case& c) {
    ModalResonator::ForceKernel(Kernel::kBaseline);
    ModalResonator bank;
    bank.Init();
    bank.SetResolution(c.resolution);
    Svf filter = ExcitationFilter();
    const SvfBlend blend(c.filterMode);
    std::vector<float> in(std::size_t(c.block)), out(in.size()), aux(in.size());
    std::uint32_t seed = 7;
    Rendering run;
    for (int b = 0; b < Blocks(c); ++b) {
        Input(c, b, seed, in.data());
        bool silent = filter.Settled();
        for (float x : in) {
            silent = silent && x == 0.0f;
        }
        if (!silent) {
            for (float& x : in) {
                x = blend.Step(filter, x);
            }
            filter.FlushTiny();
        }
        bank.Render(in.data(), out.data(), aux.data(), c.block, FrequencyAt(c, b), 0.4f, 0.36f,
                    PositionAt(c, b), kDamping);
        Append(run, out.data(), aux.data(), c.block);
    }
    ModalResonator::ForceKernel(Kernel::kBest);
    return run;
}

// Mode counts that are not a multiple of the kernels' widths (60, 28, 12, 10, 5 and counts crossing
// the limit as the pitch sweeps), moving pitch and position, odd block lengths, each filter blend.
const Case kCases[] = {
    {"60 modes steady", 64, 0.003f, 0.0f, false, 24, -1.0f},
    {"60 modes, pitch moving", 60, 0.003f, 0.2f, false, 24, 0.0f},
    {"60 modes, position moving, odd blocks", 60, 0.003f, 0.0f, true, 17, 0.3f},
    {"28 modes, both moving", 28, 0.004f, 0.1f, true, 24, 0.7f},
    {"12 modes, odd blocks", 12, 0.006f, 0.0f, false, 7, 1.0f},
    {"10 modes, position moving", 10, 0.005f, 0.0f, true, 24, 0.5f},
    {"counts crossing the limit", 64, 0.03f, 0.5f, true, 23, 0.2f},
    {"one vector", 64, 0.09f, 0.05f, false, 24, 0.0f},
    {"long blocks in ramp chunks", 60, 0.003f, 0.1f, true, 61, 0.4f},
};

TEST(ModalResonator, EveryKernelGivesTheBitsOfTheBaseline) {
    for (const Case& c : kCases) {
        const Rendering baseline = RenderFused(c, Kernel::kBaseline);
        for (const Kernel kernel : {Kernel::kAvx2, Kernel::kAvx512}) {
            if (!ModalResonator::KernelAvailable(kernel)) {
                continue;
            }
            EXPECT_TRUE(RenderFused(c, kernel) == baseline) << c.name << ", kernel " << int(kernel);
        }
    }
}

// The kernels sum each sample's modes in another order than the plain loop (the reference kernel): the
// difference is rounding, far below what a listener hears (about -145 dB here).
TEST(ModalResonator, GroupedSumsStayBelowMinus100DbOfThePlainOrder) {
    for (const Case& c : kCases) {
        const Rendering plain = RenderFused(c, Kernel::kReference);
        const Rendering grouped = RenderFused(c, Kernel::kBaseline);
        const double db = DifferenceDb(grouped.Samples(), plain.Samples());
        std::printf("%s: %.1f dB\n", c.name, db);
        EXPECT_LT(db, -100.0) << c.name;
        EXPECT_EQ(grouped.restingBlocks, plain.restingBlocks) << c.name;
    }
}

TEST(ModalResonator, FilterInsideTheModeLoopGivesTheBitsOfFilteringFirst) {
    for (const Case& c : kCases) {
        if (c.filterMode < 0.0f) {
            continue;
        }
        const Rendering plain = RenderFilteredFirst(c);
        EXPECT_GT(plain.restingBlocks, Blocks(c) / 10) << c.name;
        EXPECT_LT(plain.restingBlocks, Blocks(c) * 9 / 10) << c.name;
        for (const Kernel kernel : {Kernel::kBaseline, Kernel::kAvx2, Kernel::kAvx512}) {
            if (ModalResonator::KernelAvailable(kernel)) {
                EXPECT_TRUE(RenderFused(c, kernel) == plain) << c.name << ", kernel " << int(kernel);
            }
        }
    }
}

// Banks side by side give the bits of banks rendered one after another: equal and unequal mode counts
// (the pitches cross the limit at different times), banks resting while others ring, moving pickups
// shared by banks with equal mode counts, with and without excitation filters.
TEST(ModalResonator, BanksTogetherGiveTheBitsOfBanksOneByOne) {
    struct Together {
        int banks;
        int resolution;
        int block;
    };
    for (const Together c : {Together{2, 28, 24}, Together{3, 16, 24}, Together{4, 12, 24},
                             Together{4, 12, 13}, Together{4, 60, 24}, Together{2, 60, 50}}) {
        for (const Kernel kernel : {Kernel::kBaseline, Kernel::kAvx2, Kernel::kAvx512}) {
            if (!ModalResonator::KernelAvailable(kernel)) {
                continue;
            }
            ModalResonator::ForceKernel(kernel);
            ModalResonator together[ModalResonator::kMaxTogether];
            ModalResonator alone[ModalResonator::kMaxTogether];
            Svf filtersTogether[ModalResonator::kMaxTogether];
            Svf filtersAlone[ModalResonator::kMaxTogether];
            for (int v = 0; v < c.banks; ++v) {
                for (ModalResonator* bank : {&together[v], &alone[v]}) {
                    bank->Init();
                    bank->SetResolution(c.resolution);
                }
                filtersTogether[v] = filtersAlone[v] = ExcitationFilter();
            }
            std::vector<float> in(std::size_t(c.block * c.banks)), out(in.size()), aux(in.size());
            std::vector<float> outAlone(in.size()), auxAlone(in.size());
            std::uint32_t seed = 3;
            bool same = true;
            for (int b = 0; b < 1500 && same; ++b) {
                const float position = b % 300 < 150 ? 0.3f : 0.5f + 0.45f * std::sin(float(b) * 0.05f);
                ModalResonator* banks[ModalResonator::kMaxTogether];
                ModalResonator::Voice voices[ModalResonator::kMaxTogether];
                for (int v = 0; v < c.banks; ++v) {
                    float* x = in.data() + v * c.block;
                    // Each voice struck in turn, briefly: the others ring out and rest meanwhile.
                    const bool struck = b % 600 / 150 == v % 4 && b % 150 < 4;
                    for (int t = 0; t < c.block; ++t) {
                        x[t] = struck ? 0.3f * Noise(seed) : 0.0f;
                    }
                    const float frequency =
                        0.009f * float(v + 1) * (1.0f + 0.5f * std::sin(float(b) * 0.01f));
                    Svf* filter = v % 2 == 0 ? &filtersTogether[v] : nullptr;
                    banks[v] = &together[v];
                    voices[v] = {x, out.data() + v * c.block, aux.data() + v * c.block, frequency, filter};
                    alone[v].Render(x, outAlone.data() + v * c.block, auxAlone.data() + v * c.block, c.block,
                                    frequency, 0.4f, 0.36f, position, kDamping,
                                    v % 2 == 0 ? &filtersAlone[v] : nullptr, 0.3f);
                }
                ModalResonator::RenderTogether(banks, voices, c.banks, c.block, 0.4f, 0.36f, position,
                                               kDamping, 0.3f);
                same = std::memcmp(out.data(), outAlone.data(), out.size() * sizeof(float)) == 0 &&
                       std::memcmp(aux.data(), auxAlone.data(), aux.size() * sizeof(float)) == 0;
                EXPECT_TRUE(same) << c.banks << " banks of " << c.resolution << ", block " << b << ", kernel "
                                  << int(kernel);
            }
            ModalResonator::ForceKernel(Kernel::kBest);
        }
    }
}

} // namespace

/*
 * Holds TanhBlock to the exact bits of std::tanh, over a sweep of the float range and over
 * hand-picked edges. ExpectLibraryBits runs both kernels by way of a switch that outlasts the
 * call, and sets it back at the end, because whatever calls TanhBlock afterwards, such as the
 * in-place check, uses the kernel then in force.
 */
#include "engine/tanh_block.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Comparing bits tells -0 from +0, which == on floats does not.
std::uint32_t BitsOf(float x) { return std::bit_cast<std::uint32_t>(x); }

// Both kernels: the one picked at load and the four-lane one every x86-64 has.
void ExpectLibraryBits(const std::vector<float>& x) {
    for (const bool baseline : {false, true}) {
        TanhBlockForceBaseline(baseline);
        std::vector<float> y(x.size());
        TanhBlock(x.data(), y.data(), int(x.size()));
        int mismatches = 0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            const float expected = std::tanh(x[i]);
            const bool same = BitsOf(expected) == BitsOf(y[i]) || (std::isnan(expected) && std::isnan(y[i]));
            // Each mismatch is counted but only the first five are printed, as a broken kernel
            // could fail on millions.
            if (!same && ++mismatches <= 5) {
                ADD_FAILURE() << "tanh(" << std::hexfloat << x[i] << ") = " << expected << ", lanes " << y[i]
                              << " baseline " << baseline;
            }
        }
        EXPECT_EQ(mismatches, 0) << "baseline " << baseline;
    }
    TanhBlockForceBaseline(false);
}

} // namespace

// A sweep over every 389th bit pattern meets each case of the reduction many times, both signs.
TEST(TanhBlock, MatchesTheLibraryBitForBitAcrossTheFloats) {
    std::vector<float> x;
    x.reserve((1ull << 32) / 389 + 1);
    // The counter is 64 bits wide because 2^32, the end of the loop, does not fit in 32. The
    // 11041048 values fill the reserved space exactly.
    for (std::uint64_t b = 0; b < (1ull << 32); b += 389) {
        x.push_back(std::bit_cast<float>(std::uint32_t(b)));
    }
    ExpectLibraryBits(x);
}

// The edges of each case, the specials among finite lanes, and tails shorter than a lane group.
TEST(TanhBlock, CaseEdgesSpecialsAndTailsMatchTheLibrary) {
    const std::uint32_t edges[] = {0x00000000, 0x00000001, 0x007fffff, 0x00800000, 0x23ffffff, 0x24000000,
                                   0x32ffffff, 0x33000000, 0x3eb17218, 0x3eb17219, 0x3f000000, 0x3f851591,
                                   0x3f851592, 0x3f7fffff, 0x3f800000, 0x3f800001, 0x41afffff, 0x41b00000,
                                   0x4195b844, 0x7f7fffff, 0x7f800000, 0x7fc00000};
    std::vector<float> x;
    for (const std::uint32_t e : edges) {
        for (const std::uint32_t sign : {0u, 0x80000000u}) {
            for (int d = -3; d <= 3; ++d) {
                // Stepping below 0 wraps round: 0 - 1 gives 0xffffffff, which is a NaN, so the
                // first three lanes are already specials.
                const std::uint32_t b = (e + std::uint32_t(d)) | sign;
                x.push_back(std::bit_cast<float>(b));
            }
        }
    }
    x.push_back(std::numeric_limits<float>::quiet_NaN());
    x.push_back(0.5f);
    for (std::size_t n = 0; n <= 11; ++n) {
        ExpectLibraryBits(std::vector<float>(x.begin(), x.begin() + std::ptrdiff_t(n)));
        ExpectLibraryBits(std::vector<float>(x.end() - std::ptrdiff_t(n), x.end()));
    }
    ExpectLibraryBits(x);

    // In place.
    std::vector<float> y = x;
    TanhBlock(y.data(), y.data(), int(y.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float expected = std::tanh(x[i]);
        // A NaN input passes here whatever comes out; the calls above demand a NaN for it.
        EXPECT_TRUE(BitsOf(expected) == BitsOf(y[i]) || std::isnan(expected)) << std::hexfloat << x[i];
    }
}

/*
 * Tests the text and tables behind the ink passes without running a shader. MakePortableInkSource
 * replaces the sine inside hash functions with a polynomial whose C++ twin is InkAccurateSin;
 * EstimateInkFieldStats gives the mean and inverse deviation used to normalise a field, and
 * DecodeAsciiAtlasRuns unpacks the glyph atlas.
 */
#include "skins/simulations/ink_ascii_atlas.h"
#include "skins/simulations/ink_pass_sources.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(InkPassSourcesTest, AccurateSineFollowsTheDoubleSine) {
    // The step of 0.731 shares no period with the sine, so the samples fall on ever different
    // phases.
    for (float x = -3000.0f; x <= 3000.0f; x += 0.731f)
        ASSERT_NEAR(InkAccurateSin(x), std::sin(double(x)), 2e-6) << x;
}

TEST(InkPassSourcesTest, PortableRewrite) {
    const std::string plain = "float4 main(float2 p) { return float4(1); }\n";
    EXPECT_EQ(MakePortableInkSource(plain), plain) << "no hash: unchanged, no version line";
    const std::string hash = "float h(float2 p) { return sin(dot(p, float2(127.1, 311.7))); }\n";
    const std::string simulation = MakePortableInkSource(hash);
    // rfind with position 0 can only match at the start, so this checks a prefix.
    EXPECT_EQ(simulation.rfind("#version 330\nfloat ink_sine_poly", 0), 0u);
    EXPECT_NE(simulation.find("return ink_accurate_sin(dot(p, float2(127.1, 311.7)));"), std::string::npos);
    const std::string present = MakePortableInkSource("#version 330\n" + hash);
    EXPECT_EQ(present.rfind("#version 330\nfloat ink_sine_poly", 0), 0u) << "block right after the version line";
    // The source had a version line already; a second one further down would not compile in GLSL.
    EXPECT_EQ(present.find("#version", 1), std::string::npos);
    for (int i = 0; i < kInkEffectCount; ++i) {
        const bool hashed = MakePortableInkSource(InkPassSource(i)) != InkPassSource(i);
        // Passes 4, 5 and 13 contain no hash and must come back unchanged.
        EXPECT_EQ(hashed, i != 4 && i != 5 && i != 13) << i;
    }
    EXPECT_STREQ(InkPassSource(15), "");
}

TEST(InkPassSourcesTest, FieldStatistics) {
    const auto [mean, invStd] = EstimateInkFieldStats(3.0f, 1.0f, 1.4f, 1280.0f / 760.0f);
    EXPECT_GT(mean, 0.2f);
    EXPECT_LT(mean, 0.8f);
    EXPECT_GT(invStd, 2.0f);
    EXPECT_TRUE(std::isfinite(EstimateInkFieldStats(0, 1, 1, 0.0f).second)) << "aspect floored at 0.05";
    // An inverse deviation of 1e4 corresponds to a variance floor of 1e-8, which avoids a division
    // by zero.
    EXPECT_FLOAT_EQ(EstimateInkFieldStats(0, 1, 0, 1).second, 1e4f) << "a flat field floors the variance";
}

TEST(InkPassSourcesTest, AsciiAtlasDecodesToItsSize) {
    // The 16 extra bytes hold 7 as a marker, to reveal any write past the atlas.
    std::vector<std::uint8_t> atlas(kAsciiAtlasBytes + 16, 7);
    EXPECT_EQ(DecodeAsciiAtlasRuns(atlas), kAsciiAtlasBytes);
    EXPECT_EQ(atlas[kAsciiAtlasBytes], 7) << "the tail is not written";
    // Ink grows along the ramp: blank first, the at-sign among the densest.
    std::vector<double> coverage(10, 0.0);
    for (std::size_t i = 0; i < kAsciiAtlasBytes; ++i) {
        const int x = int(i % kAsciiAtlasWidth), y = int(i / kAsciiAtlasWidth);
        // Glyph cells are 64 pixels square, five to a row in two rows, so a pixel at (70, 64)
        // belongs to glyph 1 + 5 = 6.
        coverage[std::size_t(x / 64 + 5 * (y / 64))] += atlas[i];
    }
    EXPECT_EQ(coverage[0], 0.0);
    EXPECT_LT(coverage[1], coverage[3]);
    EXPECT_LT(coverage[3], coverage[5]);
    EXPECT_LT(coverage[5], coverage[7]);
    EXPECT_GT(coverage[9], coverage[6]);
}

} // namespace

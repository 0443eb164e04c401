#include "engine/sources/shared_noise.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// A run of values drawn at once is the run drawn one by one, and leaves the generator where they would.
TEST(SharedNoise, BlockDrawsMatchSingleDraws) {
    for (const int n : {0, 1, 3, 4, 5, 7, 8, 24, 61, 64}) {
        std::vector<float> block(static_cast<std::size_t>(n) + 1), single(static_cast<std::size_t>(n) + 1);
        shared_noise::Reseed(12345u + std::uint32_t(n));
        {
            NoiseStream noise;
            noise.NextBipolars(block.data(), n);
            block[std::size_t(n)] = noise.NextBipolar();
        }
        const std::uint32_t after = shared_noise::Load();
        shared_noise::Reseed(12345u + std::uint32_t(n));
        {
            NoiseStream noise;
            for (float& x : single) {
                x = noise.NextBipolar();
            }
        }
        EXPECT_EQ(std::memcmp(block.data(), single.data(), block.size() * sizeof(float)), 0) << n;
        EXPECT_EQ(after, shared_noise::Load()) << n;
    }
    shared_noise::Reseed();
}

#include "plugin/quorvel.h"
#include "tests/plugin/plugin_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

// Host state is untrusted: truncated, bit-flipped and random chunks never crash, never leave a
// non-finite parameter, and a valid chunk still restores exactly afterwards.
TEST(StateFuzz, MalformedChunksAreRefusedOrSurvived) {
    PluginPtr source = MakePlugin();
    source->GetParam(3)->Set(0.8);
    source->SetCurrentPresetName("Fuzz Base");
    qvf::ByteChunk valid;
    ASSERT_TRUE(source->SerializeState(valid));
    const std::vector<std::uint8_t> bytes = valid.Bytes();

    PluginPtr target = MakePlugin();
    std::mt19937 random(1234);
    const auto check = [&](const std::vector<std::uint8_t>& data) {
        qvf::ByteChunk chunk(data.data(), data.size());
        const int end = target->UnserializeState(chunk, 0);
        ASSERT_LE(end, chunk.Size());
        for (int i = 0; i < target->NParams(); ++i) {
            ASSERT_TRUE(std::isfinite(target->GetParam(i)->Value())) << i;
        }
    };
    for (int round = 0; round < 1500; ++round) {
        std::vector<std::uint8_t> data = bytes;
        switch (round % 3) {
        case 0: data.resize(random() % (bytes.size() + 1)); break;
        case 1:
            for (int flips = 1 + int(random() % 8); flips > 0; --flips) {
                data[random() % data.size()] ^= std::uint8_t(1u << (random() % 8));
            }
            break;
        default:
            data.resize(random() % 2048);
            for (auto& b : data) {
                b = std::uint8_t(random());
            }
            if (round % 2 == 0 && data.size() >= 12) { // a plausible header over garbage
                std::copy(bytes.begin(), bytes.begin() + 12, data.begin());
            }
            break;
        }
        check(data);
    }

    ASSERT_EQ(target->UnserializeState(valid, 0), valid.Size());
    qvf::ByteChunk again;
    target->SerializeState(again);
    EXPECT_EQ(again.Bytes(), bytes);
}

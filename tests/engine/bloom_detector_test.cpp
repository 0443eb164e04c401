#include "engine/bloom_detector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

// A whole block measured at once (filters, then the saturation in lanes) gives the bits of the same
// samples measured one at a time, with and without drive or filters, and through a NaN that clears the
// filters mid-block.
TEST(BloomDetector, BlockMeasureMatchesSampleBySample) {
    const struct {
        float drive;
        bool enabled;
        bool brokenSample;
    } cases[] = {{0.4f, true, false}, {0.0f, true, false}, {1.0f, false, false}, {0.4f, true, true}};
    for (const auto& c : cases) {
        for (const int frames : {1, 3, 37, 64, 200}) {
            std::vector<float> l(static_cast<std::size_t>(frames)), r(static_cast<std::size_t>(frames));
            for (int i = 0; i < frames; ++i) {
                l[std::size_t(i)] = 0.8f * std::sin(0.05f * float(i)) + 0.3f * std::sin(1.3f * float(i));
                r[std::size_t(i)] = 0.6f * std::cos(0.031f * float(i));
            }
            if (c.brokenSample && frames > 2) {
                l[std::size_t(frames / 2)] = std::numeric_limits<float>::quiet_NaN();
            }
            // One call over all frames against one call per sample: the sums of a single call start
            // from zero, so the per-sample sums added in order are the block's additions.
            const auto detector = [&c] {
                BloomDetector d;
                d.Prepare(48000.0f);
                d.drive = c.drive;
                d.enabled = c.enabled;
                return d;
            };
            BloomDetector whole = detector();
            float wl = 0.0f;
            float wr = 0.0f;
            whole.Measure(l.data(), r.data(), frames, wl, wr);

            BloomDetector single = detector();
            float sl = 0.0f;
            float sr = 0.0f;
            for (int i = 0; i < frames; ++i) {
                float a = 0.0f;
                float b = 0.0f;
                single.Measure(&l[std::size_t(i)], &r[std::size_t(i)], 1, a, b);
                sl += a;
                sr += b;
            }
            EXPECT_EQ(std::bit_cast<std::uint32_t>(wl), std::bit_cast<std::uint32_t>(sl))
                << c.drive << " " << c.enabled << " " << c.brokenSample << " frames " << frames;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(wr), std::bit_cast<std::uint32_t>(sr));
            EXPECT_TRUE(std::isfinite(wl) && std::isfinite(wr));
        }
    }
}

/*
 * Drives BlockCutter with device buffers of many lengths and looks at both ends: the blocks its
 * callback receives and the samples that come back. Buffers are planar, one channel after the
 * other, and Prepare comes before the first Run because it fixes the channel counts and the
 * expected buffer length. A length that is a multiple of 64 passes straight through with no
 * latency; others are carried over between calls and come out 64 frames late.
 */
#include "app/block_cutter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Streams a ramp through the cutter in device buffers of one size with a plug-in that copies its
// input to its output, and checks every block is 64 frames and the output is the input, delayed by
// the cutter's latency, with nothing lost or repeated.
TEST(BlockCutter, CutsAnyBufferLengthIntoWholeBlocks) {
    for (const std::uint32_t frames : {1u, 63u, 64u, 100u, 4096u}) {
        SCOPED_TRACE(frames);
        BlockCutter cutter;
        cutter.Prepare(2, 2, 2, 2, frames);
        // The total is no multiple of the lengths above 1, so the last round runs past it with a
        // full buffer: 100 frames give 124 rounds and 12400 frames.
        const std::uint32_t total = 3 * 4096 + 37;
        std::vector<double> in(2 * frames), out(2 * frames);
        std::vector<double> heardLeft, heardRight;
        std::vector<int> blocks;
        // The ramp starts at 1 so that a real sample can't be mistaken for the zeros of the
        // latency, and the right channel is its negative so that swapped channels fail.
        double next = 1.0;
        for (std::uint32_t done = 0; done < total; done += frames) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                in[i] = next;
                in[frames + i] = -next;
                next += 1.0;
            }
            cutter.Run(in.data(), out.data(), frames, [&](double** ins, double** outs, int n) {
                blocks.push_back(n);
                for (int c = 0; c < 2; ++c) {
                    for (int i = 0; i < n; ++i) {
                        outs[c][i] = ins[c][i];
                    }
                }
            });
            heardLeft.insert(heardLeft.end(), out.begin(), out.begin() + frames);
            heardRight.insert(heardRight.end(), out.begin() + frames, out.end());
        }
        const int latency = cutter.LatencyFrames();
        EXPECT_EQ(latency, frames % 64 == 0 ? 0 : 64);
        for (int n : blocks) {
            ASSERT_EQ(n, 64);
        }
        // The division drops the part block still waiting in the cutter: 12400 frames make 193
        // blocks and leave 48 frames over.
        EXPECT_EQ(blocks.size(), heardLeft.size() / 64);
        for (std::size_t k = 0; k < heardLeft.size(); ++k) {
            // With 100-frame buffers the latency is 64, so frame 63 is still 0, frame 64 is 1 and
            // frame 163 is 100.
            const double expected = k < std::size_t(latency) ? 0.0 : double(k - std::size_t(latency) + 1);
            ASSERT_EQ(heardLeft[k], expected) << "frame " << k;
            ASSERT_EQ(heardRight[k], -expected) << "frame " << k;
        }
    }
}

// The plug-in has two inputs but the device only one, so the input buffer holds a single channel;
// 64 and 100 frames cover both the direct and the carried-over path.
TEST(BlockCutter, InputsTheDeviceDidNotOpenReadSilence) {
    for (const std::uint32_t frames : {64u, 100u}) {
        BlockCutter cutter;
        cutter.Prepare(2, 2, 1, 2, frames);
        std::vector<double> in(frames, 0.25), out(2 * frames);
        bool silentSecond = true;
        // Several rounds are needed because the 7.0 written in one block could only show up in a
        // later one.
        for (int round = 0; round < 4; ++round) {
            cutter.Run(in.data(), out.data(), frames, [&](double** ins, double** outs, int n) {
                for (int i = 0; i < n; ++i) {
                    silentSecond = silentSecond && ins[1][i] == 0.0;
                    ins[1][i] = 7.0; // a plug-in scribbling on its input must not be heard next block
                    outs[0][i] = outs[1][i] = 0.0;
                }
            });
        }
        EXPECT_TRUE(silentSecond) << frames;
    }
}

TEST(BlockCutter, ABufferLengthChangeMidStreamFallsBackToCarryOver) {
    BlockCutter cutter;
    cutter.Prepare(0, 2, 0, 2, 128);
    std::vector<double> out(2 * 128);
    int blocks = 0;
    const auto count = [&](double**, double** outs, int n) {
        ++blocks;
        for (int i = 0; i < n; ++i) {
            outs[0][i] = outs[1][i] = 1.0;
        }
    };
    cutter.Run(nullptr, out.data(), 128, count);
    EXPECT_TRUE(cutter.InPlace());
    cutter.Run(nullptr, out.data(), 100, count);
    EXPECT_FALSE(cutter.InPlace());
    // 128 frames made two blocks, 100 made one and left 36, and these 28 fill the fourth block
    // exactly, so the position returns to 0.
    cutter.Run(nullptr, out.data(), 28, count);
    EXPECT_EQ(blocks, 4);
    EXPECT_EQ(cutter.Position(), 0);
}

} // namespace

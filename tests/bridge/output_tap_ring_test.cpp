/*
 * Tests the ring that carries stereo audio frames from a writer to a reader, and the ring of MIDI
 * monitor events. A tap ring takes frames only while it is open, so the tests open it with
 * TapRingSetActive before they expect data back. Ramps serve as the signal because each sample's
 * value tells its place in the stream, which exposes lost, repeated or stale frames.
 */
#include "bridge/diagnostic_rings.h"
#include "bridge/output_tap_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {
using SmallRing = OutputTapRing<1024>;

std::vector<float> Ramp(int n, float start) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        v[std::size_t(i)] = start + float(i);
    }
    return v;
}
} // namespace

// Frames offered to a closed ring are not counted as dropped; the drop count is for an open ring
// that is full.
TEST(OutputTapRing, ClosedRingStoresAndDropsNothing) {
    auto ring = std::make_unique<AnalysisTapRing>();
    const auto x = Ramp(512, 0.0f);
    EXPECT_EQ(ring->Write(x.data(), x.data(), 512), 0);
    EXPECT_EQ(ring->Dropped(), 0u);
    EXPECT_EQ(ring->Write(nullptr, x.data(), 512), 0);
}

TEST(OutputTapRing, FullRingStoresWhatFitsAndCountsTheRest) {
    auto ring = std::make_unique<AnalysisTapRing>();
    TapRingSetActive(*ring, true);
    const auto x = Ramp(10000, 0.0f);
    // The ring holds 8192 frames, so 10000 offered leave 10000 - 8192 = 1808 dropped. The start of
    // the block is kept and its tail is lost, as sample 8191 shows below.
    EXPECT_EQ(ring->Write(x.data(), x.data(), 10000), 8192);
    EXPECT_EQ(ring->Dropped(), 1808u);
    std::vector<float> l(10000), r(10000);
    EXPECT_EQ(CaptureRingRead(*ring, l.data(), r.data(), 10000, false), 8192);
    EXPECT_EQ(l[8191], 8191.0f);
}

TEST(OutputTapRing, OpeningDiscardsOlderFramesAndStampsOnce) {
    SmallRing ring;
    TapRingSetActive(ring, true);
    const auto a = Ramp(100, 0.0f);
    ring.Write(a.data(), a.data(), 100);
    const auto stamp = ring.FirstWriteStamp();
    EXPECT_NE(stamp, 0u);
    ring.Write(a.data(), a.data(), 100);
    // The stamp belongs to the first write after opening, so a second write must leave it alone.
    EXPECT_EQ(ring.FirstWriteStamp(), stamp);

    // The 200 frames written so far are still unread here. Reopening must discard them, so the
    // read below asks for 300 and gets just the 10 new ones, beginning at 1000.
    TapRingSetActive(ring, false);
    TapRingSetActive(ring, true);
    const auto b = Ramp(10, 1000.0f);
    ring.Write(b.data(), b.data(), 10);
    std::vector<float> l(300), r(300);
    ASSERT_EQ(ring.Read(l.data(), r.data(), 300, false), 10);
    EXPECT_EQ(l[0], 1000.0f);
}

TEST(OutputTapRing, ReconfiguringForANewRateClosesTheRing) {
    SmallRing ring;
    ring.Reconfigure(48000.0);
    TapRingSetActive(ring, true);
    EXPECT_TRUE(ring.IsOpen());
    // The control word holds a generation next to the open state, and the mask picks it out. A new
    // rate must change it as well as close the ring.
    const auto generation = ring.Control() & SmallRing::kGenerationMask;
    ring.Reconfigure(48000.0); // same rate: nothing changes
    EXPECT_TRUE(ring.IsOpen());
    ring.Reconfigure(96000.0);
    EXPECT_FALSE(ring.IsOpen());
    EXPECT_NE(ring.Control() & SmallRing::kGenerationMask, generation);
    const auto x = Ramp(10, 0.0f);
    EXPECT_EQ(ring.Write(x.data(), x.data(), 10), 0);
    std::vector<float> l(10), r(10);
    EXPECT_EQ(ring.Read(l.data(), r.data(), 10, false), 0);
}

TEST(OutputTapRing, ReaderSeesAnUnbrokenStreamWhileTheWriterRuns) {
    auto ring = std::make_unique<SmallRing>();
    TapRingSetActive(*ring, true);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        float next = 0.0f;
        std::vector<float> block(37);
        while (!stop.load()) {
            for (std::size_t i = 0; i < block.size(); ++i) {
                block[i] = next + float(i);
            }
            // The writer moves on only by the number of frames accepted. When the ring is full,
            // the refused values are offered again, so the reader should see every whole number
            // once and in order.
            next += float(ring->Write(block.data(), block.data(), 37));
        }
    });
    float expected = 0.0f;
    std::vector<float> l(64), r(64);
    int total = 0;
    // A read may return fewer than 64 frames or none, so the loop counts what arrived. Floats hold
    // whole numbers exactly up to 16777216, far above the values reached here.
    while (total < 200000) {
        const int k = ring->Read(l.data(), r.data(), 64, false);
        for (int i = 0; i < k; ++i) {
            ASSERT_EQ(l[std::size_t(i)], expected);
            expected += 1.0f;
        }
        total += k;
    }
    stop.store(true);
    writer.join();
}

TEST(DiagnosticRings, FullMonitorRingRefusesUntilRead) {
    auto ring = std::make_unique<MidiMonitorRing>();
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(ring->Append({1, 0x90, std::uint8_t(i & 0x7F), 100, 0, 0.0}));
    }
    EXPECT_FALSE(ring->Append({}));
    // Moving the read index on by one stands for a reader taking one event, which frees one slot
    // in the ring of 256.
    ring->readIndex.store(1);
    EXPECT_TRUE(ring->Append({}));
}

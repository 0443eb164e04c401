#include "telemetry/telemetry_hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// The audio thread writes the output tap while the editor's hub re-arms and polls it: every arm
// moves the generation on, a block the writer began before it is dropped, and what the reader sees
// after an arm is one unbroken run of frames written after it.
TEST(TelemetryTap, ArmingBumpsTheGenerationAndDropsARacingWriter) {
    auto ring = std::make_unique<AnalysisTapRing>();
    TelemetryHub* hub = TelemetryHubCreate(nullptr);
    ASSERT_NE(hub, nullptr);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        constexpr int kBlock = 64;
        std::vector<float> block(kBlock);
        float next = 0.0f;
        while (!stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < kBlock; ++i) {
                block[std::size_t(i)] = next + float(i);
            }
            const int stored = ring->Write(block.data(), block.data(), kBlock);
            next += float(stored); // exact in float for the few million frames a run stores
        }
    });

    std::vector<float> l(256), r(256);
    std::vector<TelemetryParticle> particles(320);
    std::vector<TelemetryHead> heads(3);
    std::uint64_t framesSeen = 0;
    constexpr std::uint64_t kGeneration = AnalysisTapRing::kGenerationMask;
    for (int round = 0; round < 200; ++round) {
        const std::uint64_t before = ring->Control() & kGeneration;
        TelemetryHubAttachTap(hub, ring.get());
        const std::uint64_t after = ring->Control() & kGeneration;
        ASSERT_NE(after, before) << round;

        float expected = -1.0f;
        for (int seen = 0; seen < 512;) {
            const int k = CaptureRingRead(*ring, l.data(), r.data(), 256, false);
            if (k == 0) {
                std::this_thread::yield();
            }
            for (int i = 0; i < k; ++i) {
                if (expected >= 0.0f) {
                    ASSERT_EQ(l[std::size_t(i)], expected) << "a torn or stale block reached the reader";
                }
                expected = l[std::size_t(i)] + 1.0f;
            }
            seen += k;
            framesSeen += std::uint64_t(k);
        }
        TelemetryHubPoll(hub, 1.0f / 30.0f, 48000.0f, 0.0f, particles.data(), 320, heads.data(), 3);
        if (round % 3 == 0) {
            TelemetryHubAttachTap(hub, nullptr); // closes it: the writer must stop storing
            std::vector<float> none(16);
            EXPECT_EQ(CaptureRingRead(*ring, none.data(), none.data(), 16, false), 0);
        }
    }
    stop.store(true);
    audio.join();
    TelemetryHubDestroy(hub);
    EXPECT_FALSE(ring->IsOpen());
    EXPECT_GT(framesSeen, 0u);
}

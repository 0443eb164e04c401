/*
 * Checks what a display can read from a cloud: grain, loop and splice records, waveform peaks and
 * the write position. The first test polls the readers on the main thread while a second thread
 * calls Process; the others render first and then read on the same thread. Loop and splice records
 * need SetTelemetry(true) before the render, whereas grain records appear without it.
 */
#include "engine/sources/granular_cloud.h"
#include "tests/engine/sources/cloud_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace cloudtest;

namespace {

// Turns on the second and third heads, so a loop read is expected to return three records. One
// second at the default 48 kHz gives the 48000-sample length that the loop position check counts
// on.
CloudControls Mode(int mode) {
    CloudControls c;
    c.playbackMode = mode;
    c.lengthSeconds = 1.0f;
    c.heads[1].enabled = c.heads[2].enabled = true;
    return c;
}

} // namespace

TEST(CloudTelemetry, RecordsReadBackWholeWhileTheAudioThreadRenders) {
    auto cloud = MakeCloud();
    cloud->SetTelemetry(true);
    std::atomic<bool> stop{false};
    std::atomic<int> phase{0}; // 0 GRAINS, 1 LOOP, 2 STRETCH
    // The reader marks each mode once it has read that mode's records; the audio thread holds the
    // last block of a mode until then, so a reader starved by a busy machine cannot miss a mode.
    std::atomic<bool> seen[3] = {false, false, false};
    const std::vector<float> sine = Sine(440.0, 256);

    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        // 600 blocks of 256 frames give each mode 3.2 seconds of audio.
        for (int block = 0; block < 3 * 600; ++block) {
            const int mode = block / 600;
            phase.store(mode);
            cloud->Process(Mode(mode), sine.data(), sine.data(), l.data(), r.data(), 256);
            if (block % 600 == 599) {
                // The time limit keeps a mode that yields no records from hanging the test; the
                // counters checked after the join report the failure instead.
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!seen[mode].load() && std::chrono::steady_clock::now() < give_up)
                    std::this_thread::yield();
            }
        }
        // Set after the last block, because the reading loop below runs until it sees this flag.
        stop.store(true);
    });

    // Room for more than the 96 grains allowed below, so a count that is too high shows up instead
    // of being cut off by the buffer size.
    std::vector<CloudGrainRecord> grains(200);
    std::vector<CloudLoopRecord> loops(8);
    std::vector<CloudSpliceEvent> splices(64);
    int grainReads = 0, loopReads = 0, spliceEvents = 0;
    bool bad = false;
    while (!stop.load()) {
        const int g = cloud->ReadGrains(grains.data(), int(grains.size()));
        bad |= g < 0 || g > 96;
        for (int i = 0; i < g; ++i) {
            const CloudGrainRecord& r = grains[std::size_t(i)];
            // Written as the negation of the valid ranges so that a NaN field counts as bad: each
            // comparison with NaN is false.
            bad |=
                !(r.start >= 0 && r.start < 1 && r.progress >= 0 && r.progress <= 1 && r.pan >= -1 &&
                  r.pan <= 1 && r.size > 0 && r.size <= 0.25f && (r.head == 0 || r.head == 1 || r.head == 2));
        }
        grainReads += g > 0;
        // The phase only rises, so a 0 loaded here proves that the grains above were read during
        // mode 0. The loop and splice reads come after the load for the same reason: they belong
        // to the loaded mode or a later one.
        const int mode = phase.load();
        const int n = cloud->ReadLoops(loops.data(), int(loops.size()));
        // A loop read gives either nothing or a whole set of three heads, never part of one.
        bad |= n != 0 && n != 3;
        for (int i = 0; i < n; ++i) {
            bad |= !(loops[std::size_t(i)].position >= 0 && loops[std::size_t(i)].position <= 1 &&
                     loops[std::size_t(i)].one == 1.0f && loops[std::size_t(i)].head == i);
        }
        loopReads += n > 0;
        if ((mode == 0 && g > 0) || (mode == 1 && n > 0))
            seen[mode].store(true);
        const int s = cloud->ReadSpliceEvents(splices.data(), int(splices.size()));
        for (int i = 0; i < s; ++i) {
            bad |= !(splices[std::size_t(i)].position >= 0 && splices[std::size_t(i)].position <= 1 &&
                     splices[std::size_t(i)].windowSize > 0 && splices[std::size_t(i)].head >= 0 &&
                     splices[std::size_t(i)].head < 3);
        }
        spliceEvents += s;
        if (mode == 2 && s > 0)
            seen[2].store(true);
        std::this_thread::yield();
    }
    audio.join();
    EXPECT_FALSE(bad);
    EXPECT_GT(grainReads, 0);
    EXPECT_GT(loopReads, 0);
    EXPECT_GT(spliceEvents, 0);
}

TEST(CloudTelemetry, CaptureSwitchGatesLoopsAndSplicesButNotGrains) {
    auto cloud = MakeCloud();
    const std::vector<float> sine = Sine(440.0, 24000);
    Render(*cloud, Mode(kCloudGrains), sine);
    CloudGrainRecord g[96];
    EXPECT_GT(cloud->ReadGrains(g, 96), 0) << "grains are published with telemetry off";

    Render(*cloud, Mode(kCloudLoop), sine);
    CloudLoopRecord loops[3];
    EXPECT_EQ(cloud->ReadLoops(loops, 3), 0);
    cloud->SetTelemetry(true);
    Render(*cloud, Mode(kCloudLoop), sine);
    ASSERT_EQ(cloud->ReadLoops(loops, 3), 3);
    EXPECT_EQ(loops[0].head, 0);
    // Works out to 0.33289: a third of the 48000-sample length after 64 samples are taken off.
    EXPECT_NEAR(loops[1].position, (1.0f / 3.0f) * (48000.0f - 64.0f) / 48000.0f, 1e-3f);

    // A new capture raises the generation: the slot written before is not returned.
    cloud->SetTelemetry(false);
    cloud->SetTelemetry(true);
    EXPECT_EQ(cloud->ReadLoops(loops, 3), 0);
    Render(*cloud, Mode(kCloudLoop), std::vector<float>(256, 0.0f));
    EXPECT_EQ(cloud->ReadLoops(loops, 3), 3);
    EXPECT_EQ(loops[0].velocity, 0.0f) << "the first record after a reset has no velocity";
}

TEST(CloudTelemetry, SpliceEventsOnlyInStretchAndDiscardedElsewhere) {
    auto cloud = MakeCloud();
    cloud->SetTelemetry(true);
    const std::vector<float> sine = Sine(440.0, 48000);
    Render(*cloud, Mode(kCloudStretch), sine);
    CloudSpliceEvent events[64];
    const int n = cloud->ReadSpliceEvents(events, 64);
    ASSERT_GT(n, 3);
    for (int i = 1; i < n; ++i) {
        EXPECT_GE(events[i].time, events[i - 1].time);
    }
    // This second render leaves splice events unread, so the move to grains has something to
    // discard.
    Render(*cloud, Mode(kCloudStretch), sine);
    Render(*cloud, Mode(kCloudGrains), std::vector<float>(64, 0.0f)); // request only: still STRETCH
    // 4096 frames outlast the mode switch, so blocks really run in grains mode before the read.
    Render(*cloud, Mode(kCloudGrains), std::vector<float>(4096, 0.0f));
    EXPECT_EQ(cloud->ReadSpliceEvents(events, 64), 0);
    Render(*cloud, Mode(kCloudStretch), sine);
    EXPECT_GT(cloud->ReadSpliceEvents(events, 64), 0);
    cloud->SetTelemetry(false);
    EXPECT_EQ(cloud->ReadSpliceEvents(events, 64), 0);
}

TEST(CloudTelemetry, WaveformShowsTheRecordedPeaks) {
    auto cloud = MakeCloud();
    CloudControls c = Mode(kCloudGrains);
    c.lengthSeconds = 2.0f;
    Render(*cloud, c, Sine(100.0, 48000, 0.5f)); // fills the first half
    float peaks[64];
    ASSERT_EQ(cloud->ReadWaveform(peaks, 64), 64);
    // 64 peaks over 96000 samples cover 1500 samples each, about three cycles of 100 Hz, so a
    // recorded slot reaches the full 0.5. Slot 10 lies in the recorded half and slot 50 in the
    // untouched one.
    EXPECT_NEAR(peaks[10], 0.5f, 0.01f);
    EXPECT_EQ(peaks[50], 0.0f);
    EXPECT_NEAR(cloud->WritePosition(), 0.5f, 0.01f);
    EXPECT_EQ(cloud->ReadWaveform(nullptr, 64), 0);
}

TEST(CloudTelemetry, ReadersIgnoreMissingBuffers) {
    auto cloud = MakeCloud();
    cloud->SetTelemetry(true);
    Render(*cloud, Mode(kCloudGrains), Sine(440.0, 4096));
    EXPECT_EQ(cloud->ReadGrains(nullptr, 10), 0);
    EXPECT_EQ(cloud->ReadLoops(nullptr, 10), 0);
    EXPECT_EQ(cloud->ReadSpliceEvents(nullptr, 10), 0);
    CloudGrainRecord g[4];
    EXPECT_EQ(cloud->ReadGrains(g, 0), 0);
    EXPECT_EQ(cloud->ReadGrains(g, -3), 0);
}

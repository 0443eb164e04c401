#include "editor/frame_pacer.h"

#include <gtest/gtest.h>

namespace {

using qvskia::FramePacer;
using Ms = std::chrono::duration<double, std::milli>;

// The next frame waits four times the last one's cost after it ends, never starts sooner than the
// rate allows (less the timer's tolerance), and never waits more than half a second.
TEST(FramePacerTest, TheNextFrameWaitsForTheRateAndFourTimesTheCost) {
    const struct {
        double costMs;
        double nextMs; // after the last frame's start
    } cases[] = {
        {0.0, 1000.0 / 30.0 - 4.0}, // cheap frames: the rate
        {2.0, 1000.0 / 30.0 - 4.0},
        {20.0, 100.0},  // 20 drawing, 80 idle: a fifth of the thread
        {120.0, 600.0}, // a slow host frame
        {400.0, 900.0}, // bounded wait
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.costMs);
        FramePacer pacer(30);
        const FramePacer::Clock::time_point start{std::chrono::seconds(100)};
        EXPECT_TRUE(pacer.Due(start)) << "the first frame is due at once";
        const auto end = start + std::chrono::duration_cast<FramePacer::Clock::duration>(Ms(c.costMs));
        pacer.FrameDrawn(start, end);
        EXPECT_NEAR(Ms(pacer.Next() - start).count(), c.nextMs, 1e-3);
        EXPECT_FALSE(pacer.Due(pacer.Next() - std::chrono::microseconds(1)));
        EXPECT_TRUE(pacer.Due(pacer.Next()));
    }
}

} // namespace

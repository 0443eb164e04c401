/*
 * Drives a SkinRenderer through Render with a recording subclass to pin down when the base class
 * calls Step, Reset and Draw, then checks what SkinFrames puts in a frame's phosphor record.
 */
#include "skins/framework/skin_renderer.h"

#include "tests/support/skin_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records what the base hands it.
class RecordingRenderer final : public SkinRenderer {
public:
    std::vector<double> stepTimes;
    int resets = 0;
    int draws = 0;
    bool failStep = false;

protected:
    void Reset() override { ++resets; }
    bool Step(gfx::Canvas*, const gfx::Rect&, const SkinFrame& frame) override {
        stepTimes.push_back(frame.Time());
        return failStep ? Fail("step failed") : true;
    }
    bool Draw(gfx::Canvas*, const gfx::Rect&, const SkinFrame&) override {
        ++draws;
        return true;
    }
};

TEST(SkinRenderer, StepsOnNewTimesResetsOnOlderOnesAndKeepsItsStatus) {
    qvtest::SkinFrames frames(11);
    RecordingRenderer r;
    const gfx::Rect rect = gfx::Rect::MakeWH(10, 10);
    // Step sees times relative to the first frame. 5.0 steps at 0.0 and its repeat only draws; 5.5
    // steps at 0.5; 5.25 is older, so it resets and steps at 0.25, and its repeat only draws.
    for (double t : {5.0, 5.0, 5.5, 5.25, 5.25}) {
        EXPECT_TRUE(r.Render(nullptr, rect, frames.At(t)));
    }
    EXPECT_EQ(r.stepTimes, (std::vector<double>{0.0, 0.5, 0.25}));
    EXPECT_EQ(r.resets, 1);
    EXPECT_EQ(r.draws, 5);
    r.failStep = true;
    EXPECT_FALSE(r.Render(nullptr, rect, frames.At(6.0)));
    EXPECT_EQ(r.StatusText(), "step failed");
    EXPECT_EQ(r.draws, 5) << "a failed step draws nothing";
    r.failStep = false;
    // The failed time isn't kept as done, so 6.0 steps again instead of counting as a repeat, and
    // the success clears the status text.
    EXPECT_TRUE(r.Render(nullptr, rect, frames.At(6.0))) << "a failed step is tried again";
    EXPECT_TRUE(r.StatusText().empty());
}

TEST(SkinRenderer, ThePhosphorRecordComesFromTheFrame) {
    qvtest::SkinFrames frames(42);
    frames.SetNote(0, 1, 60, 0.5f);
    // The first frame only records what already sounds, so the note set after it is the single
    // onset at 1.1.
    frames.At(1.0);
    frames.SetNote(0, 2, 64, 0.8f);
    frames.context.scopeABins.assign(3, {0.1f, 0.2f});
    const SkinFrame f = frames.At(1.1);
    ASSERT_NE(f.phosphor, nullptr);
    EXPECT_NEAR(f.phosphor->time, 0.1, 1e-9);
    EXPECT_EQ(f.phosphor->onsetCount, 1);
    EXPECT_EQ(f.phosphor->onsetPitch, 64.0f);
    EXPECT_EQ(f.phosphor->onsets.size(), 1u);
    EXPECT_EQ(f.phosphor->notes.count, 1);
    EXPECT_EQ(f.phosphor->detailSize, 256);
    EXPECT_TRUE(f.phosphor->scopeA.empty()) << "a new frame starts with empty lists";
    EXPECT_EQ(f.phosphor->controlA, 0.5f);
}

} // namespace

/*
 * Drives a TouchWaveState through StepTouchWaves with hand-made frames and checks the ripples, the
 * touch point and the clock it holds. The first step on a new state records the time and the
 * notes, so a test steps once before it expects ageing or a note ripple. Later steps age the
 * ripples by the time difference and compare the notes with those of the step before. The press,
 * drag and release helpers write to the same state, and the next step moves it on.
 */
#include "skins/canvas/touch_waves.h"

#include "skins/framework/hero_touch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

VisualFrameInput At(double time) {
    VisualFrameInput in;
    in.Reset();
    in.time = time;
    in.notesValid = 1;
    return in;
}

// The count grows to cover the highest slot struck, so slots below it that were not struck are
// still part of the list.
void Strike(VisualFrameInput& in, int slot, int serial, float pitch, float level) {
    in.notes[std::size_t(slot)] = {slot, serial, pitch, level, 1};
    in.noteCount = std::max(in.noteCount, slot + 1);
}

TEST(TouchWavesTest, FirstStepAgesNothingAndMakesNoNoteRipple) {
    TouchWaveState w;
    w.ripples[0] = {0.3f, 0.3f, 1.0f, 0.5f};
    VisualFrameInput in = At(5.0);
    Strike(in, 0, 1, 60, 1);
    StepTouchWaves(w, in);
    EXPECT_FLOAT_EQ(w.ripples[0].age, 1.0f);
    EXPECT_EQ(w.ripples[kNoteRipple].amplitude, 0.0f) << "the list was not valid before";
    StepTouchWaves(w, At(5.5));
    EXPECT_FLOAT_EQ(w.ripples[0].age, 1.5f);
}

TEST(TouchWavesTest, NoteRipplesFromNewNotes) {
    struct Case {
        float pitchA, pitchB, levelA, levelB;
        int notes;
        float x, amplitude;
    };
    // The row position is (mean pitch - 36) / 48, held to 0.05..0.95: pitch 30 would give -0.125
    // and 90 would give 1.125. The amplitude is 0.1 + 0.025 per note + 0.14 times the loudest
    // level, so the pair gives 0.29.
    const Case cases[] = {
        {60, 72, 0.5f, 1.0f, 2, (66 - 36) / 48.0f, 0.1f + 0.05f + 0.14f}, // one ripple at the mean
        {30, 0, 1.0f, 0, 1, 0.05f, 0.1f + 0.025f + 0.14f},               // low pitches clamp
        {90, 0, 0.2f, 0, 1, 0.95f, 0.1f + 0.025f + 0.028f},               // high pitches clamp
    };
    for (const Case& c : cases) {
        TouchWaveState w;
        StepTouchWaves(w, At(1.0));
        VisualFrameInput in = At(1.1);
        Strike(in, 0, 7, c.pitchA, c.levelA);
        if (c.notes == 2) {
            Strike(in, 1, 9, c.pitchB, c.levelB);
        }
        StepTouchWaves(w, in);
        const TouchRipple& r = w.ripples[kNoteRipple];
        EXPECT_NEAR(r.x, c.x, 1e-5) << c.pitchA;
        EXPECT_NEAR(r.amplitude, c.amplitude, 1e-5) << c.pitchA;
        EXPECT_GE(r.y, 0.2f);
        EXPECT_LE(r.y, 0.8f);
        // The same notes held make no new ripple; a new serial in a slot does.
        w.ripples[kNoteRipple].amplitude = 0;
        in.time = 1.2;
        StepTouchWaves(w, in);
        EXPECT_EQ(w.ripples[kNoteRipple].amplitude, 0.0f);
        in.notes[0].state = 8;
        in.time = 1.3;
        StepTouchWaves(w, in);
        EXPECT_GT(w.ripples[kNoteRipple].amplitude, 0.0f);
    }
}

TEST(TouchWavesTest, ManyNotesCapTheAmplitudeAndCloseNotesKeepTheirRow) {
    TouchWaveState w;
    StepTouchWaves(w, At(0.0));
    VisualFrameInput in = At(0.1);
    // Uncapped, sixteen notes would give 0.1 + 16 * 0.025 + 0.14 = 0.64, twice the cap.
    for (int s = 0; s < 16; ++s) {
        Strike(in, s, 1, 60, 1);
    }
    StepTouchWaves(w, in);
    EXPECT_FLOAT_EQ(w.ripples[kNoteRipple].amplitude, 0.32f);
    const float row = w.ripples[kNoteRipple].y;
    in.notes[0].state = 2;
    in.notes[0].pitch = 80;
    in.time = 0.4; // within 0.6 s of the last note ripple
    StepTouchWaves(w, in);
    EXPECT_FLOAT_EQ(w.ripples[kNoteRipple].y, row);
}

TEST(TouchWavesTest, OldRipplesFallSilentAndAgesStopAtTen) {
    TouchWaveState w;
    w.ripples[2] = {0.5f, 0.5f, 0.0f, 0.8f};
    StepTouchWaves(w, At(0.0));
    // The ripple keeps its full amplitude at age 2.9 and is cut to zero by 3.1; it is not faded in
    // between by the step.
    StepTouchWaves(w, At(2.9));
    EXPECT_FLOAT_EQ(w.ripples[2].amplitude, 0.8f);
    StepTouchWaves(w, At(3.1));
    EXPECT_EQ(w.ripples[2].amplitude, 0.0f);
    StepTouchWaves(w, At(30.0));
    EXPECT_FLOAT_EQ(w.ripples[2].age, 10.0f);
}

TEST(TouchWavesTest, TheTouchPointGlidesAfterReleaseAndStaysInside) {
    TouchWaveState w;
    StepTouchWaves(w, At(0.0));
    HeroTouchPressWaves(w, 0.9f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(w.strength, 1.0f);
    HeroTouchDragWaves(w, 0.99f, 0.5f, 0.05);
    HeroTouchReleaseWaves(w, true);
    const float released = w.touchX;
    StepTouchWaves(w, At(0.1));
    EXPECT_GT(w.touchX, released) << "drifts along its last velocity";
    EXPECT_LT(w.strength, 1.0f);
    // About 20 s of gliding: the bound is checked after each step, because the drag ended close to
    // the right edge at 1.
    for (int i = 2; i < 200; ++i) {
        StepTouchWaves(w, At(i * 0.1));
        EXPECT_LE(w.touchX, 1.0f);
    }
    EXPECT_LT(std::fabs(w.velocityX), 1e-6f);
}

TEST(TouchWavesTest, NonFiniteTimeIsIgnoredAndBackwardsTimeResets) {
    TouchWaveState w;
    StepTouchWaves(w, At(4.0));
    w.ripples[1] = {0.2f, 0.2f, 0.5f, 0.7f};
    // Comparisons with NaN are false, so a plain test for time running backwards would let it
    // through and spoil the ages.
    StepTouchWaves(w, At(std::nan("")));
    EXPECT_DOUBLE_EQ(w.lastTime, 4.0);
    EXPECT_FLOAT_EQ(w.ripples[1].age, 0.5f);
    // The reset takes 3.0 as its first time, so the next step measures from there.
    StepTouchWaves(w, At(3.0));
    EXPECT_EQ(w.ripples[1].amplitude, 0.0f) << "a fresh state";
    EXPECT_TRUE(w.clockValid);
    EXPECT_DOUBLE_EQ(w.lastTime, 3.0);
}

} // namespace

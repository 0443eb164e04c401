/*
 * Checks the arithmetic behind the knobs with plain calls and fixed numbers, with no editor or
 * window. Knob positions from 0 to 1 become normalised parameter values, which two small helpers
 * put back into the parameter's own units so that detents and curves can be read off; the reverse
 * direction, wheel steps and named ranges follow. The later tests cover drawing: the knob's
 * layout, the modulation ring and the contour's corner points. The ring keeps state between
 * frames, so the order of its steps matters.
 */
#include "editor/widgets/knob_maths.h"

#include <gtest/gtest.h>

#include <cmath>

#include "editor/widgets/contour_points.h"
#include "editor/widgets/knob_face.h"

namespace {

using namespace qvskia;

// Indices 38 to 43 are one head's block of six, and the head role tests below rely on that
// spacing.
constexpr int kHeadSpeed = 38, kHeadPitch = 39, kHeadPosition = 40, kHeadPan = 41, kHeadLoop = 42,
              kHeadDiv = 43, kAutoRateFree = 20, kDelayTime = 23;

double Plain(int index, double normalised) {
    const ParamRange r = ParamRangeOf(index);
    return r.min + normalised * (r.max - r.min);
}
// Undoes the normalisation, so a test can state its result as a speed or in semitones whatever the
// parameter's range.
double SetPlain(int index, double position, CloudState cloud = {}, bool synced = false) {
    return Plain(index, KnobNormalisedForPosition(index, position, cloud, synced));
}

TEST(KnobMathsTest, HeadSpeedIsQuadraticWithDetentsAtHundred) {
    EXPECT_DOUBLE_EQ(HeadSpeedToPosition(0), 0.5);
    // 0.35355 is half the square root of 100/200: the position grows with the root of the speed,
    // on either side of 0.5.
    EXPECT_NEAR(HeadSpeedToPosition(100), 0.5 + 0.35355, 1e-4);
    EXPECT_DOUBLE_EQ(HeadSpeedToPosition(-500), 0.0);
    // 91 and 109 both lie inside the detent, and a negative speed snaps to -100, not to +100.
    for (double speed : {91.0, 100.0, 109.0, -95.0}) {
        SCOPED_TRACE(speed);
        EXPECT_NEAR(SetPlain(kHeadSpeed, HeadSpeedToPosition(speed)), std::copysign(100.0, speed), 1e-9);
    }
    EXPECT_NEAR(SetPlain(kHeadSpeed, HeadSpeedToPosition(80)), 80, 1e-9);
    EXPECT_NEAR(SetPlain(kHeadSpeed, HeadSpeedToPosition(120)), 120, 1e-9);
}

TEST(KnobMathsTest, PitchSnapsToFifthsAndOctaves) {
    // Maps -24 to 24 semitones onto 0 to 1. A fifth or octave pulls from farther away than a plain
    // semitone: 5.8 goes to 7, while 5.7 rounds to 6.
    auto pitchAt = [](double semis) { return SetPlain(kHeadPitch, (semis + 24) / 48); };
    EXPECT_NEAR(pitchAt(5.8), 7, 1e-9);
    EXPECT_NEAR(pitchAt(8.2), 7, 1e-9);
    EXPECT_NEAR(pitchAt(5.7), 6, 1e-9) << "whole semitones elsewhere";
    EXPECT_NEAR(pitchAt(-11.0), -12, 1e-9);
    EXPECT_NEAR(pitchAt(3.4), 3, 1e-9);
}

TEST(KnobMathsTest, PanCentreDivisionDetentsAndPositionSteps) {
    EXPECT_DOUBLE_EQ(KnobNormalisedForPosition(kHeadPan, 0.529, {}, false), 0.5);
    EXPECT_DOUBLE_EQ(KnobNormalisedForPosition(kHeadPan, 0.54, {}, false), 0.54);
    // 0.6 of 18 steps is 10.8, which rounds to step 11, or 0.5 + 2/18.
    EXPECT_NEAR(KnobNormalisedForPosition(kHeadDiv, 0.6, {}, false), 0.5 + 2.0 / 18, 1e-12);
    EXPECT_NEAR(KnobNormalisedForPosition(kHeadDiv, 0.0, {}, false), 0.0, 1e-12);
    const CloudState loopClock{1, true, false};
    // 0.4 of three steps is 1.2, so it rounds to the first third; without the loop clock the same
    // position passes unchanged.
    EXPECT_NEAR(KnobNormalisedForPosition(kHeadPosition, 0.4, loopClock, false), 1.0 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(KnobNormalisedForPosition(kHeadPosition, 0.4, {}, false), 0.4);
    EXPECT_NEAR(SetPlain(kHeadLoop, 0.3), 0.3, 1e-12) << "a drag sets the plain loop length 0..1";
    // 0.5 of 15 steps is 7.5, and the half rounds up to step 8.
    EXPECT_NEAR(KnobNormalisedForPosition(kDelayTime, 0.5, {}, true), 8.0 / 15, 1e-12);
}

TEST(KnobMathsTest, AutoRateRunsFromFourSecondsDown) {
    // The middle is the geometric mean of 4 and 0.25 seconds, not the arithmetic one.
    EXPECT_NEAR(SetPlain(kAutoRateFree, 0.5), 1.0, 1e-9);
    EXPECT_NEAR(SetPlain(kAutoRateFree, 0.0), 4.0, 1e-9);
    EXPECT_NEAR(KnobPosition(kAutoRateFree, 1.0, 0, 0), 0.5, 1e-9);
    EXPECT_NEAR(KnobPosition(kAutoRateFree, 0.25, 0, 0), 1.0, 1e-9);
}

TEST(KnobMathsTest, PositionsFromParameters) {
    EXPECT_DOUBLE_EQ(KnobPosition(kHeadLoop, -1, 0, 0.7), 0.7) << "a following loop shows the cloud size";
    EXPECT_DOUBLE_EQ(KnobPosition(kHeadLoop, 0.4, 0.7, 0.7), 0.4);
    EXPECT_DOUBLE_EQ(KnobPosition(2, 0.3, 0.3, 0), 0.3);
    EXPECT_EQ(KnobHeadRole(37), -1);
    // Roles repeat every six indices from 38: 55 - 38 is 17, which leaves 5, and 50 - 38 is 12,
    // which leaves 0.
    EXPECT_EQ(KnobHeadRole(55), 5);
    EXPECT_EQ(KnobHeadRole(50), 0);
}

TEST(KnobMathsTest, WheelSteps) {
    const CloudState loopClock{1, true, false};
    EXPECT_DOUBLE_EQ(KnobWheelStep(kHeadDiv, {}, false), 1.0 / 18);
    EXPECT_DOUBLE_EQ(KnobWheelStep(kHeadPosition, loopClock, false), 1.0 / 3);
    // A step of 0 means the knob has no detents here, and the wheel moves it smoothly.
    EXPECT_DOUBLE_EQ(KnobWheelStep(kHeadPosition, {}, false), 0.0);
    EXPECT_DOUBLE_EQ(KnobWheelStep(kDelayTime, {}, true), 1.0 / 15);
    EXPECT_DOUBLE_EQ(KnobWheelStep(kDelayTime, {}, false), 0.0);
    EXPECT_DOUBLE_EQ(SmoothWheelMove(1, false), 0.02);
    EXPECT_DOUBLE_EQ(SmoothWheelMove(10, false), 0.06);
    EXPECT_DOUBLE_EQ(SmoothWheelMove(-1, true), -0.002);
}

TEST(KnobMathsTest, NamedRanges) {
    const NamedRange hz{20, 20000, true};
    // For the cutoff -1 is no frequency and sits in the middle; the resonance given -1 sits at 0.
    EXPECT_DOUBLE_EQ(NamedPosition("excitationCutoffHz", -1, hz, 0), 0.5);
    EXPECT_DOUBLE_EQ(NamedPosition("excitationResonance", -1, {}, 0), 0.0);
    EXPECT_NEAR(NamedPosition("excitationCutoffHz", 632.45553, hz, 0), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(NamedPosition("motorRateHz", 0, {}, 0), 0.0);
    // Without a usable rate the position comes from the motor speed in the last argument, here 3,
    // the top.
    EXPECT_NEAR(NamedPosition("motorRateHz", NAN, {}, 3), 1.0, 1e-12);
    EXPECT_NEAR(NamedValueForPosition("motorRateHz", 1, {}), 9.0, 1e-12);
    EXPECT_DOUBLE_EQ(NamedValueForPosition("motorRateHz", 0, {}), 0.0);
    EXPECT_EQ(MotorSpeedForRate(3.9), 1);
    EXPECT_EQ(MotorSpeedForRate(7.25), 3);
    EXPECT_EQ(MotorSpeedForRate(0), 0);
    EXPECT_DOUBLE_EQ(NamedValueForPosition("tempoBpm", 0.5, {40, 240, false}), 140);
    EXPECT_DOUBLE_EQ(NamedValueForPosition("level", 0.5, {0, 1, true}), 0.0) << "a log range through 0";
    EXPECT_DOUBLE_EQ(NamedPosition("level", 0.5, {0.3, 0.3, false}, 0), 0.0) << "an empty range";
    EXPECT_DOUBLE_EQ(LogNormalize(NAN, 1, 10), 0.0);
    // ln(2/4) over ln(0.25/4) is 0.25, so the formula holds when the range runs downwards.
    EXPECT_DOUBLE_EQ(LogNormalize(2, 4, 0.25), 0.25) << "a backwards range";
}

TEST(KnobFaceTest, GeometryFollowsTheRectangle) {
    // One pixel of height separates this case from the next, which pins the switch to the larger
    // knob at 100.
    const KnobMetrics small = KnobGeometry(gfx::Rect::MakeXYWH(0, 10, 60, 99), 0);
    EXPECT_EQ(small.diameter, 48);
    EXPECT_EQ(small.centreY, 38);
    EXPECT_EQ(small.labelSize, 10.5f);
    const KnobMetrics large = KnobGeometry(gfx::Rect::MakeXYWH(0, 10, 60, 100), 0);
    EXPECT_EQ(large.diameter, 52);
    EXPECT_EQ(large.valueY, 101);
    const KnobMetrics fixed = KnobGeometry(gfx::Rect::MakeXYWH(0, 0, 60, 100), 40);
    EXPECT_EQ(fixed.centreY, 22);
    EXPECT_EQ(fixed.ringRadius, 25);
    EXPECT_EQ(fixed.valueSize, 9);
}

TEST(KnobFaceTest, ModIndicatorJumpsSlidesAndFades) {
    ModIndicator m;
    const float dt = 1.0f / 30;
    StepModIndicator(m, 0, 0.8f, true, dt);
    EXPECT_FLOAT_EQ(m.value, 0.8f) << "an idle indicator jumps to the first value";
    EXPECT_FLOAT_EQ(m.activity, 0.5f);
    // Activity closes half the gap to 1 on each active frame: 0.5, then 0.75, which the idle frame
    // below multiplies by 0.9.
    StepModIndicator(m, 0, 0.0f, true, dt);
    EXPECT_NEAR(m.value, 0.8f * 0.55f, 1e-6) << "then closes 45 % a frame";
    StepModIndicator(m, 0, 0.0f, false, dt);
    EXPECT_NEAR(m.activity, 0.75f * 0.9f, 1e-6);
    for (int i = 0; i < 200 && m.activity > 0; ++i)
        StepModIndicator(m, 0, 0, false, dt);
    EXPECT_EQ(m.activity, 0.0f) << "the ring disappears below 0.004";
    ModIndicator pos;
    StepModIndicator(pos, 36, 0.2f, true, dt);
    EXPECT_FLOAT_EQ(pos.value, 0.8f) << "a head position ring runs the other way";
    ModIndicator speed;
    // Follows the head speed's root curve: 0.625 is a quarter of the way from centre to end, and
    // the root of that is a half, giving 0.75.
    StepModIndicator(speed, 34, 0.625f, true, dt);
    EXPECT_FLOAT_EQ(speed.value, 0.75f);
    ModIndicator nan;
    StepModIndicator(nan, 0, NAN, true, dt);
    EXPECT_EQ(nan.activity, 0.0f);
}

TEST(ContourPointsTest, SegmentsFollowTheValues) {
    const auto zero = ContourPoints(0, 0, 0, 0, 0);
    EXPECT_EQ(zero[1].x, 0);
    EXPECT_EQ(zero[2].y, 0);
    EXPECT_DOUBLE_EQ(zero[5].x, 0.2);
    // Each time takes up to 0.2 of the width: 0.1, then 0.2 more, then 0.1 more. The level stretch
    // is a fixed 0.2, and y runs downwards, so a level of 0.25 lies at 0.75.
    const auto p = ContourPoints(0.5, 1, 0.5, 0.25, NAN);
    EXPECT_DOUBLE_EQ(p[1].x, 0.1);
    EXPECT_DOUBLE_EQ(p[2].x, 0.3);
    EXPECT_DOUBLE_EQ(p[3].x, 0.4);
    EXPECT_DOUBLE_EQ(p[3].y, 0.75);
    EXPECT_DOUBLE_EQ(p[4].x, 0.6);
    EXPECT_DOUBLE_EQ(p[5].x, 0.6) << "NaN release is 0";
}

} // namespace

// The phosphor skins' models stepped by hand, without drawing.
#include "skins/phosphor/harmonograph_renderer.h"
#include "skins/phosphor/phosphor_trace_kit.h"
#include "skins/phosphor/rosette_renderer.h"
#include "skins/phosphor/scope_renderer.h"
#include "skins/phosphor/seismograph_renderer.h"
#include "skins/phosphor/spectrograph_renderer.h"
#include "skins/phosphor/spiral_bloom_renderer.h"
#include "skins/phosphor/trace_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<float, float>>;
using qvskia::phosphor::PointList;

// Both coordinates run in phase, the second at half height, so the pairs lie on a sloping line
// through the origin. The cycles are spread over the whole list: 300 pairs at the default 4 make
// 75 pairs a period.
Pairs Sine(int n, float amplitude, float cycles = 4) {
    Pairs pairs;
    for (int i = 0; i < n; ++i) {
        const float v = amplitude * std::sin(6.2831853f * cycles * float(i) / float(n));
        pairs.push_back({v, v * 0.5f});
    }
    return pairs;
}

SkinRenderFrame FrameOf(const Pairs& a, const Pairs& b = {}) {
    SkinRenderFrame f;
    f.scopeA = a;
    f.scopeB = b;
    return f;
}

TEST(PhosphorKitTest, MapsNormalisedPointsIntoTheRect) {
    const gfx::Rect rect = gfx::Rect::MakeLTRB(10, 20, 210, 120);
    // The rect is 200 by 100 with its centre at (110, 70), and y points up, so y = 1 lands on the
    // top edge, 20. With square set, both axes use half the shorter side, 50: x = 1 goes to 160,
    // or to 135 at scale 0.5.
    const struct {
        gfx::Point p;
        float scale;
        bool square;
        gfx::Point out;
    } kCases[] = {{{0, 0}, 1, false, {110, 70}},
                  {{1, 1}, 1, false, {210, 20}},
                  {{-1, -1}, 1, false, {10, 120}},
                  {{1, 1}, 1, true, {160, 20}},
                  {{1, 0}, 0.5f, true, {135, 70}}};
    for (const auto& c : kCases) {
        const gfx::Point m = qvskia::phosphor::MapTracePoint(c.p, rect, c.scale, c.square);
        EXPECT_FLOAT_EQ(m.x, c.out.x) << c.p.x << "," << c.p.y;
        EXPECT_FLOAT_EQ(m.y, c.out.y) << c.p.x << "," << c.p.y;
    }
}

TEST(PhosphorKitTest, TrailEdgeFollowsTheDetailWithinOneTo1024) {
    // The edge is k times detail, held within 1 to 1024: 2 x 600 = 1200 becomes 1024, and both 0
    // and -5 give 1, so the result is never an empty size.
    const struct {
        int k, detail, edge;
    } kCases[] = {{2, 0, 1}, {2, 256, 512}, {2, 600, 1024}, {3, 256, 768}, {3, 400, 1024}, {2, -5, 1}};
    for (const auto& c : kCases)
        EXPECT_EQ(qvskia::phosphor::TrailEdge(c.k, c.detail), c.edge) << c.k << " x " << c.detail;
}

TEST(PhosphorKitTest, SmoothingKeepsEndsAndUsesTheSmoothedLeftNeighbour) {
    PointList points = {{0, 0}, {1, 4}, {2, 0}, {3, 0}};
    qvskia::phosphor::SmoothPolyline(points, 1, true);
    EXPECT_FLOAT_EQ(points[1].y, 2.0f);              // (0 + 8 + 0) / 4
    // The weights are 1-2-1. The left neighbour counts with its old value 4, giving 1; taking the
    // 2 just written to points[1] would give 0.5. A pass in place therefore has to remember the
    // old left value.
    EXPECT_FLOAT_EQ(points[2].y, (4 + 0 + 0) / 4.f); // the left value before the pass
    EXPECT_FLOAT_EQ(points[0].y, 0.0f);
    EXPECT_FLOAT_EQ(points[3].y, 0.0f);
    EXPECT_FLOAT_EQ(points[1].x, 1.0f) << "keepX";
    PointList three = {{0, 0}, {1, 9}, {2, 0}};
    qvskia::phosphor::SmoothPolyline(three, 3, false);
    EXPECT_FLOAT_EQ(three[1].y, 9.0f) << "fewer than 4 points stay";
}

TEST(PhosphorKitTest, CurveHistoryKeepsTheNewestFirst) {
    qvskia::phosphor::CurveHistory history(3, 4);
    // Five pushes into a history of three leave 4, 3 and 2. PushFront hands out a list to be
    // filled, and it has to come back empty: an old point left in it would sit at index 0 and hide
    // the new one.
    for (int i = 0; i < 5; ++i)
        history.PushFront().push_back({float(i), 0});
    ASSERT_EQ(history.Size(), 3);
    EXPECT_EQ(history[0][0].x, 4);
    EXPECT_EQ(history[2][0].x, 2);
}

TEST(ScopeModelTest, StridesAndHistory) {
    // One pair cannot form a line, so no curve is stored. Long lists are thinned by a stride: 1500
    // pairs at every second one give 750 points, 2048 at every fourth give 512.
    const struct {
        int pairs, curves, points;
    } kCases[] = {{1, 0, 0}, {2, 1, 2}, {300, 1, 300}, {1500, 1, 750}, {2048, 1, 512}};
    for (const auto& c : kCases) {
        ScopeModel model;
        const Pairs a = Sine(c.pairs, 0.5f);
        model.Step(FrameOf(a));
        ASSERT_EQ(model.curves.Size(), c.curves) << c.pairs;
        if (c.curves > 0) {
            EXPECT_EQ(int(model.curves[0].size()), c.points) << c.pairs;
        }
    }
    ScopeModel model;
    const Pairs a = Sine(64, 0.5f);
    for (int i = 0; i < 7; ++i)
        model.Step(FrameOf(a));
    EXPECT_EQ(model.curves.Size(), kScopeCurves);
}

TEST(ScopeModelTest, OnsetEnergyMovesWithoutPairsAndSilenceStaysUnprimed) {
    ScopeModel model;
    SkinRenderFrame f = FrameOf({});
    f.onsetFlag = 1;
    f.onsetCount = 1;
    f.onsetStrength = 1;
    model.Step(f);
    EXPECT_FLOAT_EQ(model.energy, 0.525f);
    // Only the flag is cleared; count and strength keep their values. The next step must therefore
    // decay the energy, 0.525 x 0.88 = 0.462, and not add the same onset again.
    f.onsetFlag = 0;
    model.Step(f);
    EXPECT_NEAR(model.energy, 0.525f * 0.88f, 1e-5);
    // Zero pairs are still pairs, unlike the empty lists above, so the levels are updated. Silence
    // must not count as the first real signal, hence `first` stays true.
    const Pairs silence(256, {0.0f, 0.0f});
    for (int i = 0; i < 30; ++i)
        model.Step(FrameOf(silence));
    EXPECT_TRUE(model.first);
    EXPECT_LT(model.slowRms, 0.34f);
    EXPECT_LT(model.fastRms, model.slowRms);
}

TEST(OscilloscopeModelTest, SpanAndPoints) {
    // Eight pairs are the minimum for a trace. From 100 pairs only 56 points are drawn, and a long
    // list stops at 360; whatever the count, the trace spans x from -1 to 1.
    const struct { int pairs, points; } kCases[] = {{7, 0}, {8, 8}, {100, 56}, {2048, 360}};
    for (const auto& c : kCases) {
        OscilloscopeModel model;
        const Pairs a = Sine(c.pairs, 0.5f);
        model.Step(FrameOf(a));
        ASSERT_EQ(model.traces.Size(), c.points > 0 ? 1 : 0) << c.pairs;
        if (c.points > 0) {
            EXPECT_EQ(int(model.traces[0].size()), c.points) << c.pairs;
            EXPECT_FLOAT_EQ(model.traces[0].front().x, -1.0f);
            EXPECT_FLOAT_EQ(model.traces[0].back().x, 1.0f);
        }
    }
    OscilloscopeModel model;
    const Pairs a = Sine(64, 0.5f), few = Sine(4, 0.5f);
    for (int i = 0; i < 5; ++i)
        model.Step(FrameOf(a));
    // Four pairs are below the minimum of eight, so this step adds no trace, and it must not clear
    // the stored ones either.
    model.Step(FrameOf(few));
    EXPECT_EQ(model.traces.Size(), kOscilloscopeTraces) << "kept while the list runs dry";
}

TEST(SeismographModelTest, LanesTakeOnlySlotsBelowFour) {
    SeismographModel model;
    SkinRenderFrame f;
    f.step = 1 / 30.0f;
    f.notes.count = 2;
    // Slot 4 has no lane. Lane 0 is checked below because 4 wrapped to four lanes would land
    // there; in the same way the onset on slot 7 would wrap to lane 3.
    f.notes.notes[0] = {4, 1, 60, 1.0f, 1};
    f.notes.notes[1] = {1, 1, 60, 1.0f, 0}; // the active flag is not consulted
    const NoteOnset onsets[] = {{1, 60, 1.0f, 1, 7}, {1, 60, 1.0f, 1, 2}};
    f.onsets = onsets;
    model.Step(f);
    EXPECT_FLOAT_EQ(model.lanes[1].envelope, 0.78f) << "a step from 0 to 1 in one frame";
    EXPECT_FLOAT_EQ(model.lanes[0].envelope, 0.0f);
    // The kick is added before the damping of the same step: 7 x (1 - 13/30) = 3.967. Damping
    // first would leave the full 7.
    EXPECT_NEAR(model.lanes[2].velocity, 7.0f * (1 - 13.0f / 30), 1e-4) << "onset of strength 1 kicks by 7";
    EXPECT_FLOAT_EQ(model.lanes[3].velocity, 0.0f);
    for (int lane = 0; lane < kSeismographLanes; ++lane)
        EXPECT_LE(std::fabs(model.lanes[std::size_t(lane)].penY - SeismographBaseline(lane)), 0.21f + 1e-6f);
}

TEST(SeismographModelTest, ScrollWrites112SamplesASecondAndAtMostAFiftiethOfASecondAStep) {
    // At 112 samples a second, 1/30 s is 3.733 samples: 3 are written and 0.733 stays in scroll. A
    // step of 0.5 s counts as 0.05 s, which makes 5.6 samples, so a long pause cannot flood the
    // lanes.
    const struct {
        float step;
        int written;
        float scroll;
    } kCases[] = {{1 / 30.0f, 3, 0.7333f}, {0.5f, 5, 0.6f}, {0.0f, 0, 0.0f}};
    for (const auto& c : kCases) {
        SeismographModel model;
        SkinRenderFrame f;
        f.step = c.step;
        model.Step(f);
        EXPECT_EQ(model.lanes[0].writeIndex, c.written) << c.step;
        EXPECT_NEAR(model.scroll, c.scroll, 1e-3) << c.step;
    }
    SeismographModel model;
    SkinRenderFrame f;
    f.step = 1 / 30.0f;
    model.Step(f);
    // The carried fraction matters here: 0.733 + 3.733 = 4.467 writes 4 samples, 7 in all.
    // Dropping the fraction at each step would write only 6.
    model.Step(f);
    EXPECT_EQ(model.lanes[0].writeIndex, 7) << "3.73 a frame: 3 then 4";
}

TEST(TraceModelTest, EnvelopeFillsThenScrollsThreeColumnsAStep) {
    TraceModel model;
    Pairs b(30, {0.25f, 0.25f});
    // Thirty pairs over three new columns make ten pairs a column, so this peak falls into the
    // first of the three. A column holds the minimum and then the maximum of its pairs.
    b[2] = {1.0f, 1.0f};
    model.Step(FrameOf({}, b));
    ASSERT_TRUE(model.envelopeFilled);
    for (int i = 0; i < kTraceColumns - 3; ++i)
        EXPECT_EQ(model.Column(i), std::make_pair(0.0f, 0.0f));
    // The running mean starts at 0 and moves by 0.006 towards the average of the list, 0.275,
    // which gives 0.00165. It is updated before it is subtracted, so the first step already uses
    // it.
    const float mean = 0.25f * 0.006f + (1.0f - 0.25f) / 30 * 0.006f;
    EXPECT_NEAR(model.Column(kTraceColumns - 3).second, 1.0f - mean, 1e-5);
    EXPECT_NEAR(model.Column(kTraceColumns - 1).first, 0.25f - mean, 1e-5);
    model.Step(FrameOf({}, b));
    // The mean has moved on by now, to about 0.0033. The old column still shows the earlier one,
    // so stored columns are shifted and not computed again.
    EXPECT_NEAR(model.Column(kTraceColumns - 6).second, 1.0f - mean, 1e-5) << "moved three to the left";
}

TEST(TraceModelTest, TracePointsAndStride) {
    const struct { int pairs, points; } kCases[] = {{7, 0}, {300, 300}, {2048, 360}};
    for (const auto& c : kCases) {
        TraceModel model;
        const Pairs a = Sine(c.pairs, 0.5f);
        model.Step(FrameOf(a));
        ASSERT_EQ(model.traces.Size(), c.points > 0 ? 1 : 0);
        if (c.points > 0) {
            EXPECT_EQ(int(model.traces[0].size()), c.points);
        }
    }
    TraceModel model;
    const Pairs a = Sine(64, 0.5f);
    for (int i = 0; i < 5; ++i)
        model.Step(FrameOf(a));
    EXPECT_EQ(model.traces.Size(), kTraceHistory);
    SkinRenderFrame f = FrameOf({});
    f.onsetFlag = 1;
    f.onsetCount = 4;
    f.onsetStrength = 1;
    model.Step(f);
    EXPECT_FLOAT_EQ(model.energy, 0.9f);
    f.onsetFlag = 0;
    // A quarter of the 1/30 s frame used elsewhere. The factor stays 0.88, so 0.9 falls to 0.792;
    // a decay scaled by time would lose less.
    f.step = 1 / 120.0f;
    model.Step(f);
    EXPECT_FLOAT_EQ(model.energy, 0.9f * 0.88f) << "per step, whatever the frame rate";
}

TEST(HarmonographModelTest, NormalizerCases) {
    CurveNormalizer few;
    PointList curve = {{1, 1}};
    const Pairs one = {{0.5f, 0.5f}};
    few.Apply(one, curve);
    EXPECT_TRUE(curve.empty());
    EXPECT_EQ(few.meanX, 0.0f) << "fewer than 2 pairs leave it alone";

    // A list of zeros has no level to divide by. The normalizer must stay unprimed and still
    // return one point per pair, all finite and at the centre.
    CurveNormalizer silent;
    const Pairs zeros(200, {0.0f, 0.0f});
    for (int i = 0; i < 10; ++i)
        silent.Apply(zeros, curve);
    EXPECT_FALSE(silent.primed);
    EXPECT_EQ(silent.crest, 0.0f);
    ASSERT_EQ(curve.size(), 200u);
    EXPECT_EQ(curve[100].x, 0.0f) << "a point at the centre";

    // A lone sine of equal amplitude on both coordinates: crest about sqrt 2.
    CurveNormalizer sine;
    Pairs equal;
    for (int i = 0; i < 400; ++i) {
        // Eight whole cycles in 400 pairs, so the average is zero and does not shift the level.
        // The rms is 0.5 / 1.414 = 0.354 and the peak of 0.5 over it gives the crest of 1.414.
        const float v = 0.5f * std::sin(6.2831853f * 8 * float(i) / 400);
        equal.push_back({v, v});
    }
    // The estimates settle over several calls, so the same list is applied until they agree with
    // the exact values.
    for (int i = 0; i < 40; ++i)
        sine.Apply(equal, curve);
    EXPECT_TRUE(sine.primed);
    EXPECT_NEAR(sine.rms, 0.5f / std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(sine.crest, std::sqrt(2.0f), 0.01);
    EXPECT_EQ(int(curve.size()), kHarmonographPoints) << "the first 320 pairs";
}

TEST(HarmonographModelTest, BandpassHasUnitGainAtItsCentre) {
    // The last row asks for 9000 Hz and is checked at 5880, the upper limit: 0.49 of the 12000 Hz
    // sample rate, just under the Nyquist limit of 6000.
    const struct {
        float hz, centre;
    } kCases[] = {{110, 110}, {220, 220}, {1000, 1000}, {5880, 5880}, {9000, 5880}};
    for (const auto& c : kCases) {
        const BandpassCoefficients k = HarmonographBandpass(c.hz);
        const double w = 6.283185307179586 * c.centre / 12000.0;
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        // Evaluates the filter's transfer function on the unit circle, with z1 a delay of one
        // sample and z2 of two. The numerator b0 (1 - z2) is zero at 0 Hz, so a constant offset
        // does not pass.
        const std::complex<double> h =
            double(k.b0) * (1.0 - z2) / (1.0 + double(k.a1) * z1 + double(k.a2) * z2);
        EXPECT_NEAR(std::abs(h), 1.0, 2e-3) << c.hz;
        // An octave up doubles the angle, so z2 takes the place of z1 and its square that of z2.
        // For 5880 Hz the doubled frequency passes the Nyquist limit and folds back to 240 Hz,
        // which is also far from the centre.
        EXPECT_LT(
            std::abs(double(k.b0) * (1.0 - z2 * z2) / (1.0 + double(k.a1) * z2 + double(k.a2) * z2 * z2)),
            0.5)
            << c.hz << ": an octave up is cut";
    }
    // Frequencies below 1 Hz, including zero and negative ones, are treated as 1 Hz, so the
    // coefficients must be identical and not just close.
    for (const float low : {0.0f, -5.0f, 0.5f}) {
        EXPECT_EQ(HarmonographBandpass(low).b0, HarmonographBandpass(1.0f).b0) << low;
        EXPECT_EQ(HarmonographBandpass(low).a1, HarmonographBandpass(1.0f).a1) << low;
    }
}

TEST(HarmonographModelTest, StepsPitchTiltAndStrengths) {
    HarmonographModel model;
    SkinRenderFrame f;
    f.step = 0;
    model.Step(f, 1.5f);
    EXPECT_EQ(model.pitch, 220.0f) << "220 before the first voice";
    EXPECT_EQ(model.lineStrength, 0.0f) << "a step of 0 deposits nothing";
    f.step = 1 / 30.0f;
    f.notes.count = 2;
    // Note 81 is 440 x 2^((81 - 69) / 12) = 880 Hz and note 45 is 110 Hz. With equal levels a
    // comparison that let the later voice win would glide to 110.
    f.notes.notes[0] = {0, 1, 81, 0.5f, 1};
    f.notes.notes[1] = {1, 1, 45, 0.5f, 1}; // equal level: the earlier wins
    f.onsetFlag = 1;
    f.onsetCount = 9;
    f.onsetStrength = 1;
    f.onsetPitch = 90;
    // Gives the pitch two seconds to glide to its target. The onset flag stays set all the while,
    // so energy is added again and again and has to stop at 1.7.
    for (int i = 0; i < 60; ++i)
        model.Step(f, 1.5f);
    EXPECT_NEAR(model.pitch, 880.0f, 1.0f);
    EXPECT_FLOAT_EQ(model.tiltTarget, 0.55f);
    EXPECT_LE(model.energy, 1.7f);
    f.onsetPitch = 20;
    model.Step(f, 1.5f);
    EXPECT_FLOAT_EQ(model.tiltTarget, -0.55f);
}

TEST(HarmonographModelTest, RotateCurvePullsPointsOntoTheEllipse) {
    // A quarter turn and a scale of 2 take (1, 0) to (0, 2) and (0.1, 0) to (0, 0.2). The ellipse
    // has semi-axes 1.5 along x and 1 along y, so only the first point lies outside it.
    PointList curve = {{1, 0}, {0.1f, 0}};
    RotateCurve(curve, 1.5707963f, 2.0f, 1.5f, 1.0f);
    EXPECT_NEAR(curve[0].x, 0.0f, 1e-5);
    EXPECT_NEAR(curve[0].y, 1.0f, 1e-5) << "(0, 2) pulled onto semi-axis 1";
    EXPECT_NEAR(curve[1].y, 0.2f, 1e-5) << "inside: only turned and scaled";
}

TEST(RosetteModelTest, RatioTable) {
    // Intervals are folded into one octave: 12 becomes 0 with ratio 1, not 2, and 19 becomes 7.
    // The -5 needs care, since % in C++ keeps the sign; it must also end at 7.
    const struct {
        int interval;
        float ratio;
    } kCases[] = {{0, 1.0f},     {1, 16 / 15.f}, {2, 9 / 8.f}, {3, 6 / 5.f},  {4, 5 / 4.f},
                  {5, 4 / 3.f},  {6, 7 / 5.f},   {7, 3 / 2.f}, {8, 8 / 5.f},  {9, 5 / 3.f},
                  {10, 9 / 5.f}, {11, 15 / 8.f}, {12, 1.0f},   {-5, 3 / 2.f}, {19, 3 / 2.f}};
    for (const auto& c : kCases)
        EXPECT_FLOAT_EQ(RosetteRatio(c.interval), c.ratio) << c.interval;
}

SkinRenderFrame Voices(float first, float second, float level = 0.8f) {
    SkinRenderFrame f;
    f.detailSize = 768;
    // With second at 0 the frame holds one voice. The second entry is written anyway, so the model
    // must go by count. Its level is half that of the first, which keeps the first voice the
    // stronger one.
    f.notes.count = second > 0 ? 2 : 1;
    f.notes.notes[0] = {0, 1, first, level, 1};
    f.notes.notes[1] = {1, 1, second, level * 0.5f, 1};
    return f;
}

TEST(RosetteModelTest, VoicesSetBaseAndRatio) {
    // The first voice sets the base and the interval to the second sets the ratio: 62 lies two
    // semitones above 60, so the base is 2.6 x 2^(2/12) = 2.918, and 68 - 62 = 6 gives 1.4. A
    // fresh model takes both at once, without a wait.
    const struct {
        float first, second;
        float ratio, base;
    } kCases[] = {{60, 0, 1.0f, 2.6f}, {60, 67, 1.5f, 2.6f}, {62, 68, 1.4f, 2.6f * std::exp2(2 / 12.f)}};
    for (const auto& c : kCases) {
        RosetteModel model;
        model.Step(Voices(c.first, c.second));
        EXPECT_FLOAT_EQ(model.ratio, c.ratio) << c.first << " " << c.second;
        EXPECT_FLOAT_EQ(model.frequencyA, c.base) << c.first << " " << c.second;
        EXPECT_FLOAT_EQ(model.frequencyB, c.base * c.ratio);
    }
}

TEST(RosetteModelTest, IntervalChangesWaitForTheSettleTime) {
    RosetteModel model;
    SkinRenderFrame fifth = Voices(60, 67), third = Voices(60, 64);
    model.Step(fifth);
    for (int i = 0; i < 30; ++i) // one second
        model.Step(third);
    EXPECT_EQ(model.currentClass, 7);
    EXPECT_NEAR(model.ratio, 1.5f, 1e-5) << "the old ratio until the wait ends";
    // Three seconds have passed in all by the end of this loop: enough for the wait to run out and
    // for the ratio to glide from 1.5 to 1.25.
    for (int i = 0; i < 60; ++i)
        model.Step(third);
    EXPECT_EQ(model.currentClass, 4);
    EXPECT_NEAR(model.ratio, 1.25f, 1e-3);
}

TEST(RosetteModelTest, ArcIsResampledEvenlyAndSilenceSpiralsIn) {
    RosetteModel model;
    SkinRenderFrame f = Voices(60, 67);
    model.Step(f);
    ASSERT_GT(model.arc.size(), 2u);
    EXPECT_LE(int(model.arc.size()), kRosetteArcPoints);
    const float d0 = std::hypot(model.arc[1].x - model.arc[0].x, model.arc[1].y - model.arc[0].y);
    const float d1 = std::hypot(model.arc[2].x - model.arc[1].x, model.arc[2].y - model.arc[1].y);
    EXPECT_NEAR(d0, d1, 0.02f * d0 + 1e-6f);
    // 384 is half the detail size of 768, the pixels for one unit, so the spacing is at least 1.6
    // / 384 = 0.0042. The factor 0.99 allows for a chord being a little shorter than its arc.
    EXPECT_GE(d0, 1.6f / 384 * 0.99f) << "at least 1.6 trail pixels apart";
    SkinRenderFrame quiet;
    quiet.detailSize = 768;
    const float before = model.amplitudeA;
    for (int i = 0; i < 30; ++i)
        model.Step(quiet);
    // Without voices the amplitude fades with a time constant of 4.5 s; thirty steps make one
    // second, which leaves a factor of about 0.80.
    EXPECT_NEAR(model.amplitudeA, before * std::exp(-1.0f / 4.5f), 0.02f);

    RosetteModel still;
    SkinRenderFrame zero;
    zero.step = 0;
    still.Step(zero);
    EXPECT_EQ(still.arc.size(), 1u) << "a zero-length arc yields a single point";
}

TEST(SpectrographModelTest, FftMatchesANaiveDft) {
    for (const int n : {2, 8, 64, 512}) {
        std::vector<std::complex<float>> values(static_cast<std::size_t>(n));
        // Real and imaginary parts are both filled and unrelated, so the spectrum has no mirror
        // symmetry that could hide swapped or conjugated bins.
        for (int i = 0; i < n; ++i)
            values[std::size_t(i)] = {std::sin(0.37f * float(i)) + 0.25f * std::cos(1.9f * float(i)),
                                      0.1f * float(i % 3)};
        std::vector<std::complex<double>> naive(static_cast<std::size_t>(n));
        for (int k = 0; k < n; ++k)
            for (int i = 0; i < n; ++i)
                naive[std::size_t(k)] += std::complex<double>(values[std::size_t(i)]) *
                                         std::polar(1.0, -2.0 * 3.14159265358979 * k * i / n);
        FftInPlace(values);
        for (int k = 0; k < n; ++k) {
            // The result is the plain sum with a negative exponent, not divided by n. Sums grow
            // with n, and the tolerance grows with them.
            EXPECT_NEAR(values[std::size_t(k)].real(), naive[std::size_t(k)].real(), 2e-3 * n)
                << n << ":" << k;
            EXPECT_NEAR(values[std::size_t(k)].imag(), naive[std::size_t(k)].imag(), 2e-3 * n)
                << n << ":" << k;
        }
    }
}

TEST(SpectrographModelTest, MagmaRampAndValueCurve) {
    // Stops lie 0.2 apart with straight lines between: at 0.1 red is (0.002 + 0.24) / 2 = 0.121.
    // Values outside 0 to 1 take the end colours.
    const struct {
        float t;
        std::array<float, 3> rgb;
    } kStops[] = {
        {0, {0.002f, 0.001f, 0.020f}},    {0.2f, {0.24f, 0.05f, 0.44f}},  {0.4f, {0.68f, 0.13f, 0.52f}},
        {0.6f, {0.96f, 0.36f, 0.24f}},    {0.8f, {0.99f, 0.72f, 0.30f}},  {1, {0.99f, 0.98f, 0.78f}},
        {0.1f, {0.121f, 0.0255f, 0.23f}}, {-1, {0.002f, 0.001f, 0.020f}}, {7, {0.99f, 0.98f, 0.78f}}};
    for (const auto& c : kStops)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(SpectrographMagma(c.t)[std::size_t(k)], c.rgb[std::size_t(k)], 1e-4) << c.t;
    EXPECT_NEAR(SpectrographValue(0.0303f * 256, 512), 1.0f, 1e-3);
    // A tenth of the magnitude that gives 1 still gives 0.447, so the curve lifts quiet bins. Zero
    // must give exactly 0, which a bare logarithm would not.
    EXPECT_NEAR(SpectrographValue(0.00303f * 256, 512), 0.447f, 2e-3);
    EXPECT_EQ(SpectrographValue(0, 512), 0.0f);
}

TEST(SpectrographModelTest, ColumnsSizesAndRipples) {
    const struct { int detail, fft, bins; } kSizes[] = {{255, 256, 128}, {256, 512, 256}, {0, 256, 128}};
    for (const auto& c : kSizes) {
        SpectrographModel model;
        SkinRenderFrame f;
        f.detailSize = c.detail;
        model.Step(f);
        EXPECT_EQ(model.fftSize, c.fft) << c.detail;
        EXPECT_EQ(model.bins, c.bins) << c.detail;
        EXPECT_EQ(int(model.history.size()), c.bins * kSpectrographColumns);
        EXPECT_EQ(model.writeColumn, 1) << "an empty list still writes a column";
    }
    // A sine at bin 32 of a 512-point transform peaks there.
    SpectrographModel model;
    Pairs tone;
    // 32 cycles in 512 samples fall exactly on bin 32. The frame keeps its default detail, which
    // has to select the 512-point transform for this to hold.
    for (int i = 0; i < 512; ++i) {
        const float v = 0.5f * std::sin(6.2831853f * 32 * float(i) / 512);
        tone.push_back({v, v});
    }
    model.Step(FrameOf(tone));
    EXPECT_FLOAT_EQ(model.At(32, 0), 1.0f);
    EXPECT_LT(model.At(100, 0), 0.5f);

    SpectrographModel ripples;
    SkinRenderFrame f;
    f.pointer.flag = 1;
    f.pointer.pressure = 1;
    // The pointer stays down and moves by 0.05 a step, each move starting a ripple. The thirteenth
    // pushes out the one at x = 0, so the front is then the one at 0.05.
    for (int i = 0; i < 13; ++i) {
        f.pointer.touchX = 0.05f * float(i);
        ripples.Step(f);
    }
    EXPECT_EQ(int(ripples.ripples.size()), kSpectrographMaxRipples);
    EXPECT_FLOAT_EQ(ripples.ripples.front().x, 0.05f) << "the oldest went";
    SpectrographModel notes;
    SkinRenderFrame onset;
    onset.onsetFlag = 1;
    onset.onsetPitch = 60;
    onset.onsetStrength = 1;
    onset.onsetCount = 1;
    notes.Step(onset);
    notes.Step(onset);
    EXPECT_EQ(notes.ripples.size(), 1u) << "restarted within 0.15 s";
    // Ten idle steps at the default frame time are about a third of a second, past the 0.15 s
    // limit, so the next onset starts a second ripple while the first is still there.
    for (int i = 0; i < 10; ++i)
        notes.Step(SkinRenderFrame{});
    notes.Step(onset);
    EXPECT_EQ(notes.ripples.size(), 2u);
}

TEST(SpiralBloomModelTest, FieldSizesFollowTheDetail) {
    // Below a detail of 384 the side is ignored and the edge steps at 192 and 256. From 384 on the
    // edge follows the side, held within 1024 to 2816: 600 becomes 1024, 3000 becomes 2816 and
    // 1500 stays.
    const struct {
        int detail;
        float side;
        int edge, iterations;
    } kCases[] = {{191, 0, 256, 56},  {192, 0, 384, 96},     {255, 0, 384, 96},      {256, 0, 640, 128},
                  {383, 0, 640, 128}, {384, 600, 1024, 192}, {384, 3000, 2816, 192}, {500, 1500, 1500, 192}};
    for (const auto& c : kCases) {
        const SpiralFieldSize s = SpiralFieldSizeFor(c.detail, c.side);
        EXPECT_EQ(s.edge, c.edge) << c.detail << " " << c.side;
        EXPECT_EQ(s.maxIterations, c.iterations) << c.detail;
    }
}

TEST(SpiralBloomModelTest, CStaysNearHomeAndPressesActOnce) {
    SpiralBloomModel model;
    SkinRenderFrame f;
    float worst = 0;
    for (int i = 0; i < 3000; ++i) {
        model.Step(f);
        worst = std::max(worst, std::hypot(model.cRe + 0.7269f, model.cIm - 0.1889f));
    }
    EXPECT_LT(worst, 0.0075f);
    int changes = 0;
    // Only pressCount tells one press from the next, as the flag stays at 1 throughout. The second
    // step of each round repeats the count, so it must not act as a new press.
    for (int press = 1; press <= 200; ++press) {
        const int before = model.palette;
        f.pointer.flag = 1;
        f.pointer.pressCount = press;
        model.Step(f);
        EXPECT_LE(std::hypot(model.offsetX, model.offsetY), 0.0153f);
        const float spin = model.spin;
        model.Step(f);
        EXPECT_LT(std::fabs(model.spin), std::fabs(spin) + 1e-9f) << "the same press only decays";
        changes += model.palette != before ? 1 : 0;
    }
    // A press changes the palette only some of the time, so the count over 200 presses is held
    // between wide bounds.
    EXPECT_GT(changes, 40);
    EXPECT_LT(changes, 100);
    EXPECT_NEAR(SpiralPaletteTable(4)[0][0], 0.04f, 1e-6) << "index taken mod 3";
}

} // namespace

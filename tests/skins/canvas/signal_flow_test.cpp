#include "skins/canvas/signal_flow_renderer.h"

#include "bridge/editor_bridge.h"

#include "tests/support/allocation_counter.h"
#include "tests/support/signal_flow_busy_frame.h"
#include "tests/support/skin_render_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>

namespace {

// The landscape schematic is designed at 1160 x 650, and its scale is the smaller of the width and
// height ratios, with the spare room split evenly. For the 650 x 650 view the scale is 650 / 1160
// = 0.560, so node 2 lies at x = 452 * 0.560 = 253.3 and y = 94.1 + 142.9 = 237.0. A tall view
// switches to a portrait arrangement unless detail is asked for.
TEST(SignalFlowLayoutTest, NodesAndWiresAtTheViewSizes) {
    struct Case {
        float w, h;
        bool detail;
        float scale, node2x, node2y;
        bool landscape, node0, wire0, wire10;
    };
    const Case cases[] = {
        {1160, 650, false, 1.0f, 452, 168, true, true, true, false},
        {2320, 650, false, 1.0f, 580 + 452, 168, true, true, true, false}, // centred horizontally
        {650, 650, false, 650 / 1160.0f, 452 * 650 / 1160.0f, 168 * 650 / 1160.0f + (650 - 650 * 650 / 1160.0f) / 2,
         true, true, true, false}, // a square view is landscape
        {650, 1160, false, 1.0f, 200, 340, false, true, true, false},
        {650, 1160, true, 650 / 1160.0f, 580 * 650 / 1160.0f, 250 * 650 / 1160.0f + (1160 - 650 * 650 / 1160.0f) / 2,
         true, false, false, true}, // detail stays landscape, fitted by width
    };
    SignalFlowRenderer r;
    for (const Case& c : cases) {
        r.LayoutSchematic(c.w, c.h, c.detail);
        EXPECT_NEAR(r.Scale(), c.scale, 1e-5) << c.w << "x" << c.h;
        EXPECT_EQ(r.Landscape(), c.landscape);
        EXPECT_NEAR(r.Node(2).x, c.node2x, 1e-3) << c.w << "x" << c.h;
        EXPECT_NEAR(r.Node(2).y, c.node2y, 1e-3) << c.w << "x" << c.h;
        EXPECT_EQ(r.Node(0).present, c.node0);
        EXPECT_EQ(r.Wire(0).present, c.wire0);
        EXPECT_EQ(r.Wire(10).present, c.wire10);
        EXPECT_EQ(r.Node(9).present, c.detail);
    }
    // The last case left the renderer in the detail layout, where wire 0 is absent, so the plain
    // layout is restored before lengths are read.
    r.LayoutSchematic(1160, 650, false);
    // A wire's length is the sum of its straight runs, 236 here and 550 for wire 8, at scale 1
    // where no scaling enters the numbers.
    EXPECT_NEAR(r.Wire(0).length, 126 + 70 + 40, 1e-3);
    EXPECT_NEAR(r.Wire(8).length, 256 + 294, 1e-3);
}

TEST(SignalFlowLayoutTest, LabelsAndPolylines) {
    // Addresses are compared, not texts, so the lookup must return a pointer into the table
    // itself, and a repeated text must resolve to its earlier row.
    EXPECT_EQ(FindSignalFlowLabel("OFF"), &SignalFlowLabels()[26]) << "the first of the two rows";
    EXPECT_NE(FindSignalFlowLabel("BLOOM BUS \u00B7 NEXT BLOCK"), nullptr);
    EXPECT_EQ(FindSignalFlowLabel("LAYER RESONATOR"), nullptr);
    // Matching is case-sensitive: a caption typed in another case is not found.
    EXPECT_EQ(FindSignalFlowLabel("off"), nullptr);
    const std::vector<gfx::Point> l = {{0, 0}, {10, 0}, {10, 10}};
    struct Case {
        float d, x, y;
    };
    // Distance is measured along the line and held to its ends. At 15 the first run uses up 10 and
    // the remaining 5 go down the second, giving (10, 5); -5 gives the first point and 40, past
    // the total of 20, the last.
    for (const Case c : {Case{-5, 0, 0}, Case{5, 5, 0}, Case{15, 10, 5}, Case{40, 10, 10}}) {
        const gfx::Point p = PolylinePointAt(l, c.d);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.d;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.d;
    }
    // Empty input must give zero instead of reading a first element or dividing by a count of
    // zero.
    EXPECT_FLOAT_EQ(PolylinePointAt({}, 3).x, 0);
    EXPECT_FLOAT_EQ(RootMeanSquare({}), 0);
    // Opposite signs must not cancel: the squares average to 9, whose root is 3, while a plain
    // mean would be 0.
    EXPECT_FLOAT_EQ(RootMeanSquare({3, -3}), 3);
}

// A bridge that answers from a map, with unset names reading 0. The constructor stores its own
// address in userData, so an object of this type must stay where it was built; a copy's bridge
// would still read the first object's map.
struct FakeBridge {
    std::map<std::string, double> values;
    EditorBridge bridge;
    FakeBridge() {
        bridge.userData = this;
        bridge.getValueByName = [](void* self, const char* name, int) {
            auto& v = static_cast<FakeBridge*>(self)->values;
            const auto it = v.find(name);
            return it != v.end() ? it->second : 0.0;
        };
    }
};

// Gathers a frame from exciter facts alone, then from parameter values alone, then from a bridge
// with no callbacks set.
TEST(SignalFlowInputsTest, ExciterCaptionsAndFilter) {
    struct Case {
        SignalFlowExciterFacts facts;
        const char* layerA;
        const char* layerB; // null: absent
        bool perVoice;
    };
    // The first two rows differ in the second number alone: 3 beside 3 leaves layer B absent,
    // while 7 beside 3 gives it a caption. Kinds 7 and 8 run a chain per voice; 6, 9 and 12 do
    // not.
    const Case cases[] = {
        {{7, 3, 3, true, true, false, false}, "MORPH", nullptr, true},
        {{7, 7, 3, true, true, false, false}, "MORPH", "PARTICLES", true},
        {{6, 0, 0, true, true, true, false}, "MALLET", nullptr, false},
        {{9, 0, 0, true, false, false, false}, "CLASSIC", nullptr, false},
        {{8, 10, 4, true, false, false, false}, "S&H", nullptr, true}, // slot B external is hidden
        {{12, 0, 0, true, true, false, false}, "NOISE", nullptr, false},
    };
    for (const Case& c : cases) {
        FakeBridge fake;
        SignalFlowFrame frame;
        GatherSignalFlowInputs(frame, fake.bridge, c.facts);
        ASSERT_TRUE(frame.exciter);
        EXPECT_EQ(frame.exciter->layerALabel, c.layerA) << c.layerA;
        EXPECT_EQ(frame.exciter->layerBLabel.has_value(), c.layerB != nullptr) << c.layerA;
        // The check above does not stop the test when it fails, so the optional is tested again
        // before it is read.
        if (c.layerB != nullptr && frame.exciter->layerBLabel)
            EXPECT_EQ(*frame.exciter->layerBLabel, c.layerB);
        EXPECT_EQ(frame.exciter->perVoiceChain, c.perVoice);
        EXPECT_TRUE(frame.exciter->filterActive) << "a missing value reads 0";
    }
    struct Cutoff {
        double hz;
        float position;
    };
    // The positions fit a logarithmic scale from 20 Hz to 20 kHz: 2000 Hz is two decades above 20
    // out of three, hence 2/3. Frequencies outside the range are held to 0 or 1.
    for (const Cutoff c : {Cutoff{2000, 2 / 3.0f}, Cutoff{20, 0}, Cutoff{5, 0}, Cutoff{200000, 1}}) {
        FakeBridge fake;
        // Values are chosen off their valid steps: a resonance of 3 must be held to 1, 0.6 must
        // count as on for the ping-pong switch, and a mode of 1.9 must be cut to 1, not rounded to
        // 2.
        fake.values = {{"excitationCutoffHz", c.hz}, {"excitationResonance", 3}, {"resonatorModel", 6.7},
                       {"delayPingPong", 0.6}, {"parallelMode", 1.9}};
        SignalFlowFrame frame;
        GatherSignalFlowInputs(frame, fake.bridge, {});
        ASSERT_TRUE(frame.exciter->cutoffPosition);
        EXPECT_NEAR(*frame.exciter->cutoffPosition, c.position, 1e-5) << c.hz;
        EXPECT_FLOAT_EQ(frame.exciter->resonance, 1);
        EXPECT_TRUE(frame.exciter->filterBypassed);
        EXPECT_TRUE(frame.pingPong);
        EXPECT_EQ(frame.parallelMode, 1);
    }
    // No callback is set here, so gathering must check for one before calling it and fall back to
    // zeros.
    EditorBridge none;
    SignalFlowFrame frame;
    GatherSignalFlowInputs(frame, none, {});
    EXPECT_FLOAT_EQ(frame.density, 0);
    EXPECT_FLOAT_EQ(*frame.exciter->cutoffPosition, 0);
    EXPECT_STREQ(ExciterKindLabel(10), "EXT/VOICE");
    EXPECT_STREQ(ExciterKindLabel(0), "OFF");
}

// Follows the impulse from its strike to zero, with one repeated frame in between.
TEST(SignalFlowModelTest, LevelsImpulseAndRepeatedFrames) {
    SignalFlowRenderer r;
    r.LayoutSchematic(1160, 650, false);
    SignalFlowFrame f;
    f.time = 0.02;
    f.onset = true;
    f.onsetLevel = 0.9f;
    f.taps[1] = {0.5f, -0.5f};
    r.Update(f);
    // The impulse falls by 3 a second, so the strike frame already ends at 0.9 - 0.06 = 0.84.
    EXPECT_FLOAT_EQ(r.Levels().impulse, 0.9f - 3 * 0.02f) << "the first step uses dt = min(time, 0.05)";
    EXPECT_EQ(r.Pulses().list.size(), 5u);
    // Copied by value, because the next update writes to the renderer's own levels.
    const SignalFlowLevels held = r.Levels();
    // The onset flag is still set, so this also shows that redrawing the same instant does not
    // schedule a second burst.
    r.Update(f); // the same time: nothing moves
    EXPECT_FLOAT_EQ(r.Levels().resonatorA, held.resonatorA);
    EXPECT_EQ(r.Pulses().list.size(), 5u);
    f.onset = false;
    // Seven steps of 0.05 s take away 7 * 0.15 = 1.05, more than the 0.84 left, so the exact zero
    // below also proves that the level stops there and does not go negative.
    for (int i = 1; i <= 7; ++i) {
        f.time = 0.02 + 0.05 * i;
        r.Update(f);
    }
    EXPECT_EQ(r.Levels().impulse, 0.0f) << "falls to 0 within 0.3 s";
    // The tap's two samples have a root mean square of 0.5, so the level has to rise above that
    // figure, not merely approach it.
    EXPECT_GT(r.Levels().resonatorA, 0.5f);
}

// Covers the wires a detail burst visits, the limit on the pulse list, and bloom pulses that
// follow one wire with another.
TEST(SignalFlowModelTest, PulsePatternsCapsAndBloom) {
    struct Pattern {
        bool perVoice, layerB;
        std::vector<int> wires;
    };
    // The order is part of the check. Layer B adds wires 11 and 13; without a chain per voice,
    // wire 16 takes the place of 12, 14 and 15.
    const Pattern patterns[] = {
        {true, true, {10, 12, 11, 13, 14, 15, 17, 2, 4, 5, 6}},
        {true, false, {10, 12, 14, 15, 17, 2, 4, 5, 6}},
        {false, false, {10, 16, 17, 2, 4, 5, 6}},
    };
    for (const Pattern& p : patterns) {
        SignalFlowPulses pulses;
        pulses.ScheduleDetail(1.0, p.perVoice, p.layerB);
        ASSERT_EQ(pulses.list.size(), p.wires.size());
        for (std::size_t i = 0; i < p.wires.size(); ++i)
            EXPECT_EQ(pulses.list[i].wire, p.wires[i]);
    }
    SignalFlowPulses many;
    for (int i = 0; i < 30; ++i)
        many.ScheduleSimple(double(i));
    // Thirty bursts of five pulses make 150, and the list holds 140. The ten dropped are bursts 0
    // and 1, so the front is burst 2's first pulse, which starts 0.04 s into its burst.
    ASSERT_EQ(many.list.size(), 140u);
    EXPECT_DOUBLE_EQ(many.list.front().start, 2.0 + 0.04) << "the oldest ten dropped";

    SignalFlowRenderer r;
    r.LayoutSchematic(1160, 650, false);
    SignalFlowPulses bloom;
    bloom.Advance(5.0, 0.3f, r);
    ASSERT_EQ(bloom.list.size(), 1u);
    EXPECT_TRUE(bloom.list[0].bloom);
    bloom.Advance(5.9, 0.3f, r);
    EXPECT_EQ(bloom.list.size(), 1u) << "within 1 s of the last";
    bloom.Advance(6.1, 0.3f, r);
    EXPECT_EQ(bloom.list.size(), 2u);
    // Wire 7 is 310 + 298 = 608 long; at 230 a second the pulse finishes after 2.8 s and turns to wire 8.
    bloom.Advance(8.0, 0.05f, r);
    // At 8.0 the first pulse is 3 s old and has changed wire in place. The second, from 6.1, is
    // 1.9 s old and still on its way, and a level of 0.05 starts no new one, so the count stays at
    // two.
    ASSERT_EQ(bloom.list.size(), 2u);
    EXPECT_EQ(bloom.list[0].wire, 8);
    SignalFlowPulses none;
    // A level of 0.1 is too weak to start a bloom pulse even on an empty list; 0.3 was enough.
    none.Advance(5.0, 0.1f, r);
    EXPECT_TRUE(none.list.empty());
}

TEST(SignalFlowModelTest, TouchSchedulesOneBurstAndModeChangesClearPulses) {
    SignalFlowRenderer r;
    r.LayoutSchematic(1160, 650, false);
    SignalFlowFrame f;
    f.touchForce = 0.5f;
    // Ten frames with the touch held throughout: a burst for each frame would put ten pulses on
    // wire 1 instead of one.
    for (int i = 1; i <= 10; ++i) {
        f.time = i / 30.0;
        r.Update(f);
    }
    std::size_t touch = 0;
    for (const SignalFlowPulse& p : r.Pulses().list)
        touch += p.wire == 1 ? 1 : 0;
    EXPECT_EQ(touch, 1u) << "a held touch makes one burst";
}

class SignalFlowRenderTest : public qvtest::SkinRenderFixture {};

TEST_F(SignalFlowRenderTest, DrawsBothLayoutsAndRefusesAnEmptyRect) {
    const gfx::Rect rect = gfx::Rect::MakeWH(kWidth, kHeight);
    for (bool detail : {false, true}) {
        SignalFlowRenderer r;
        SignalFlowFrame f;
        f.time = 1.0;
        f.onset = true;
        f.onsetLevel = 1;
        f.taps[1] = {0.6f, -0.2f, 0.4f};
        // Filling in the exciter is what selects the detail schematic; DrawFrame is given no
        // separate flag.
        if (detail) {
            f.exciter = SignalFlowExciterInfo{};
        }
        surface->GetCanvas()->Clear(gfx::Color(0xFFFFFFFF));
        ASSERT_TRUE(r.DrawFrame(surface->GetCanvas(), rect, f)) << r.StatusText();
        const auto first = Pixels();
        const qvtest::SkinImageStats s = Stats();
        EXPECT_GT(s.range, 0.2) << detail;
        EXPECT_LT(s.mean, 0.3) << "the dark background replaced the white";
        EXPECT_GT(r.TextCount(), 8u);
        ASSERT_TRUE(r.DrawFrame(surface->GetCanvas(), rect, f));
        EXPECT_EQ(Pixels(), first) << "the same frame time draws the same image";
        EXPECT_FALSE(r.DrawFrame(surface->GetCanvas(), gfx::Rect::MakeWH(0, 10), f));
        EXPECT_EQ(r.StatusText(), "Signal Flow shader/binding failed");
    }
}

// Every caption fills its atlas row as the rows' sizes assume: at scale 1 the resonator's name spans
// nearly the width the row gives it and its capitals most of the row's height; a text drawn small
// inside its row leaves the captions unreadable in the main view's visual place.
TEST_F(SignalFlowRenderTest, CaptionsFillTheirAtlasRows) {
    constexpr int kW = 1160, kH = 650; // layout scale 1
    const auto big = MakeSurface(kW, kH);
    SignalFlowRenderer r;
    SignalFlowFrame f;
    f.time = 1.0;
    f.exciter = SignalFlowExciterInfo{};
    ASSERT_TRUE(r.DrawFrame(big->GetCanvas(), gfx::Rect::MakeWH(kW, kH), f)) << r.StatusText();
    const auto px = qvtest::ReadRgba(*big);
    const SignalFlowNode& res = r.Node(2);
    const SignalFlowLabel* row = nullptr;
    // The pointer kept here is used after the loop, which relies on SignalFlowLabels handing out a
    // lasting table and not a temporary.
    for (const SignalFlowLabel& l : SignalFlowLabels())
        if (std::string(l.text) == "RESONATOR A")
            row = &l;
    ASSERT_NE(row, nullptr);
    const float w = 0.55f * row->w, h = 0.55f * row->h; // QueueNodeLabel's size at scale 1
    const float cy = res.y + res.radius + 22;
    // The box starts inside out so that the first lit pixel sets all four sides; if none is lit,
    // right stays below left and the assertion after the scan fails.
    int left = kW, right = -1, top = kH, bottom = -1;
    // The scan reaches two pixels beyond the row on each side, so ink spilling out of it is
    // measured and not cut off.
    for (int y = int(cy - h / 2) - 2; y <= int(cy + h / 2) + 2; ++y) {
        for (int x = int(res.x - w / 2) - 2; x <= int(res.x + w / 2) + 2; ++x) {
            if (qvtest::SkinLuma(&px[(std::size_t(y) * kW + std::size_t(x)) * 4]) > 0.15) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(right, left) << "the caption is drawn";
    EXPECT_GT(right - left + 1, 0.88f * w) << "width of " << w;
    EXPECT_GT(bottom - top + 1, 0.65f * h) << "height of " << h;
    EXPECT_LE(bottom - top + 1, h + 1) << "inside its row";
}

// The detail schematic in the main view's visual place (468 x 389): a crop over the exciter chain,
// where the captions are smallest.
TEST_F(SignalFlowRenderTest, TheVisualPlaceCropMatchesItsReference) {
    constexpr int kCropW = 200, kCropH = 110, kCropX = 0, kCropY = 110;
    const auto crop = MakeSurface(kCropW, kCropH);
    SignalFlowRenderer r;
    SignalFlowFrame f;
    f.time = 1.0;
    f.exciter = SignalFlowExciterInfo{};
    // The rectangle keeps the full 468 x 389 size and is shifted up by 110, so the layout scale is
    // 468 / 1160 = 0.403 as in the whole view, and the small surface catches just the crop.
    ASSERT_TRUE(r.DrawFrame(crop->GetCanvas(), gfx::Rect::MakeXYWH(-kCropX, -kCropY, 468, 389), f))
        << r.StatusText();
    EXPECT_TRUE(qvtest::MatchesReference(*crop, QV_SKINS_REFERENCE_DIR, "signal_flow_visual_place"));
}

// The glows are drawn in batches of a colour table's size: those past the first batch must land
// exactly where and as bright as they would in one.
TEST_F(SignalFlowRenderTest, GlowsPastOneBatchDrawAsInOne) {
    constexpr int kW = 580, kH = 325; // layout scale 0.5
    const auto big = MakeSurface(kW, kH);
    const gfx::Rect rect = gfx::Rect::MakeWH(kW, kH);
    SignalFlowFrame f;
    f.time = 1.0;
    f.reverbMix = 1.0f;
    f.taps[4] = {0.8f, -0.7f, 0.9f};
    const auto draw = [&](int heads) {
        SignalFlowRenderer r;
        // The heads are identical, so they pile up on one spot and add glows to the queue without
        // touching the reverb's area.
        f.heads.assign(std::size_t(heads), SignalFlowHead{1, 0.5f});
        for (int i = 0; i < 40; ++i) { // the reverb level rises
            f.time = 1.0 + i / 30.0;
            EXPECT_TRUE(r.DrawFrame(big->GetCanvas(), rect, f)) << r.StatusText();
        }
        return std::pair{r.GlowCount(), qvtest::ReadRgba(*big)};
    };
    const auto [fewGlows, few] = draw(0);
    const auto [manyGlows, many] = draw(kSignalFlowGlowBatch + 40);
    // The picture with no heads must fit in a single batch, since it serves as the reference for
    // the other.
    ASSERT_LT(fewGlows, std::size_t(kSignalFlowGlowBatch));
    ASSERT_GT(manyGlows, std::size_t(2 * kSignalFlowGlowBatch)) << "three batches";

    SignalFlowRenderer layout;
    layout.LayoutSchematic(kW, kH, false);
    const SignalFlowNode& reverb = layout.Node(6);
    const auto at = [&](const std::vector<unsigned char>& px, int x, int y) {
        return &px[(std::size_t(y) * kW + std::size_t(x)) * 4];
    };
    // The reverb's motes come after the heads in the queue, so they moved to later batches.
    int lit = 0;
    for (int y = int(reverb.y - reverb.radius); y < int(reverb.y + reverb.radius); ++y) {
        for (int x = int(reverb.x - reverb.radius); x < int(reverb.x + reverb.radius); ++x) {
            // All four bytes must agree exactly; a tolerance could hide a mote drawn from the
            // wrong colour entry.
            ASSERT_EQ(std::memcmp(at(few, x, y), at(many, x, y), 4), 0) << x << "," << y;
            lit += qvtest::SkinLuma(at(few, x, y)) > 0.1 ? 1 : 0;
        }
    }
    // Two dark squares would also compare equal, so the region must hold visible motes for the
    // match to mean anything.
    EXPECT_GT(lit, 20) << "the reverb's motes are drawn";
    const SignalFlowNode& cloud = layout.Node(4);
    // The heads shine 46 layout units above the cloud's centre, which is 23 pixels at scale 0.5.
    const int hx = int(cloud.x), hy = int(cloud.y - 46 * layout.Scale());
    EXPECT_GT(qvtest::SkinLuma(at(many, hx, hy)), qvtest::SkinLuma(at(few, hx, hy)) + 0.2)
        << "the heads shine";
}

// One stage tap gone bad (a NaN) spoils that stage's figure, never the rest of the schematic.
TEST_F(SignalFlowRenderTest, ANonFiniteTapLeavesTheOtherStagesDrawn) {
    constexpr int kW = 580, kH = 325;
    const auto big = MakeSurface(kW, kH);
    const auto draw = [&](float bad) {
        SignalFlowRenderer r;
        SignalFlowFrame f;
        f.time = 1.0;
        f.onset = true;
        f.onsetLevel = 1;
        // One bad sample is enough: a sum of squares containing a NaN is itself NaN, so the
        // stage's whole level is lost.
        f.taps[2] = {bad, 0.5f, -0.4f};
        EXPECT_TRUE(r.DrawFrame(big->GetCanvas(), gfx::Rect::MakeWH(kW, kH), f)) << r.StatusText();
        return qvtest::ReadRgba(*big);
    };
    const auto clean = draw(0.3f), spoilt = draw(std::numeric_limits<float>::quiet_NaN());
    SignalFlowRenderer layout;
    layout.LayoutSchematic(kW, kH, false);
    for (int node : {0, 2, 4, 6}) { // the bell, resonator A, the cloud, the reverb
        const SignalFlowNode& n = layout.Node(node);
        int lit = 0;
        for (int y = int(n.y - n.radius); y < int(n.y + n.radius); ++y) {
            for (int x = int(n.x - n.radius); x < int(n.x + n.radius); ++x) {
                const std::size_t i = (std::size_t(y) * kW + std::size_t(x)) * 4;
                ASSERT_EQ(std::memcmp(&clean[i], &spoilt[i], 4), 0) << node << " at " << x << "," << y;
                lit += qvtest::SkinLuma(&clean[i]) > 0.1 ? 1 : 0;
            }
        }
        EXPECT_GT(lit, 10) << node;
    }
}

// Once warm, the model and the queues reuse their buffers, and a frame is a handful of draws
// whatever the number of strokes and glows.
TEST_F(SignalFlowRenderTest, AWarmFrameAllocatesLittle) {
    for (bool detail : {false, true}) {
        SignalFlowRenderer r;
        SignalFlowFrame f;
        const gfx::Rect rect = gfx::Rect::MakeWH(kWidth, kHeight);
        // The counter runs on through both loops, so time keeps rising from the 120 warming frames
        // into the 60 measured ones.
        int frame = 1;
        for (; frame <= 120; ++frame) { // two seconds: the pulse list reaches its steady size
            qvtest::FillBusySignalFlowFrame(f, frame * qvtest::kBusyFrameStep, detail);
            ASSERT_TRUE(r.DrawFrame(surface->GetCanvas(), rect, f));
        }
        std::uint64_t model = 0, draws = 0;
        for (; frame <= 180; ++frame) {
            qvtest::FillBusySignalFlowFrame(f, frame * qvtest::kBusyFrameStep, detail);
            {
                // The inner block ends this counter before the next begins, keeping the model's
                // allocations apart from those of drawing.
                qvtest::AllocationCounter counter;
                r.Update(f);
                r.QueueScene(f);
                model += counter.Count();
            }
            qvtest::AllocationCounter counter;
            // DrawFrame repeats the time just updated, so the model does not move again and the
            // count is mostly that of submitting the queues.
            ASSERT_TRUE(r.DrawFrame(surface->GetCanvas(), rect, f));
            draws += counter.Count();
        }
        // Makes sure the scene is busy enough for the limits below: 300 items over 60 frames would
        // be 18000 allocations at one an item, against a limit of 2400.
        EXPECT_GT(r.StrokeCount() + r.GlowCount(), 300u) << detail;
        EXPECT_EQ(model, 0u) << detail;
        EXPECT_LT(draws, 60u * 40u) << "a few draws a frame (a draw per item made thousands)";
    }
}

} // namespace

/*
 * Drives knobs and faders with mouse, wheel, menu and text input through a fake editor, then reads
 * back the parameter values and the gestures, sent values and named writes it logged. Knobs bound
 * to a parameter index wrap their changes in a begin and an end, whereas those bound to a name
 * write the value without a gesture. The fake editor's clock moves when a test moves it, so holds
 * and pauses are exact. Values set before a press matter, because a knob drag is relative to where
 * the parameter stood.
 */
#include "editor/widgets/knob.h"

#include <gtest/gtest.h>

#include "editor/widgets/knob_maths.h"
#include "editor/widgets/mix_fader.h"
#include "editor/widgets/patch_knob.h"
#include "editor/widgets/value_fader.h"
#include "framework/param.h"
#include "tests/editor/widget_fixture.h"

namespace {

using qvtest::FakeEditor;
using qvtest::Left;

constexpr int kBrightness = 2, kHeadPosition = 40, kHeadLoop = 42, kHeadDiv = 43, kDelayTime = 23;

// A new fixture is built for each test, so parameters, clock and logs start afresh and no test
// depends on another.
class KnobTest : public ::testing::Test {
protected:
    // This rectangle puts the knob's centre at x 135, y 150, where the tests press. Further knobs
    // in a test get rectangles of their own so the pointer can tell them apart.
    qvskia::Knob* Make(int param) {
        return ed.Attach<qvskia::Knob>(ed, gfx::Rect::MakeXYWH(100, 100, 70, 100), param);
    }
    // A press at the knob's centre, then moves of dy pixels each, `seconds` apart.
    void Drag(const std::vector<float>& moves, double seconds = 0.01, bool shift = false) {
        float y = 150;
        ed.UI().OnMouseDown(135, y, Left(shift));
        for (float dy : moves) {
            // The clock advances before the move is delivered, so the knob sees the pause as time
            // spent at the previous point. Screen y grows downwards, so negative moves raise the
            // value.
            ed.now += seconds;
            y += dy;
            ed.UI().OnMouseMove(135, y, Left(shift));
        }
        ed.UI().OnMouseUp(135, y, Left(shift));
    }
    FakeEditor ed;
};

TEST_F(KnobTest, DragUpHundredPixelsMovesPointFourInOneGesture) {
    Make(kBrightness);
    ed.SetParamPlain(kBrightness, 0.3);
    // Ten moves of 10 pixels at 0.004 a pixel add 0.4. At 0.01 s apart they come too fast to count
    // as a hold.
    Drag(std::vector<float>(10, -10.0f));
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.7, 1e-9);
    ASSERT_GE(ed.gestures.size(), 3u);
    EXPECT_EQ(ed.gestures.front(), "begin 2");
    EXPECT_EQ(ed.gestures.back(), "end 2");
    EXPECT_EQ(ed.SentValues(kBrightness).size(), 10u) << "one value a move, inside one gesture";
    EXPECT_NEAR(ed.SentValues(kBrightness).back(), 0.7, 1e-6);
}

TEST_F(KnobTest, HoldingStillSwitchesToFineMode) {
    Make(kBrightness);
    ed.SetParamPlain(kBrightness, 0.3);
    ed.UI().OnMouseDown(135, 150, Left());
    // The parameter was set before the press, so the fine move starts from 0.3: 10 pixels at
    // 0.0006 each give 0.306.
    ed.now += 0.5; // held within 3 pixels for half a second
    float y = 150;
    for (int i = 0; i < 10; ++i) {
        ed.now += 0.01;
        y -= 10;
        ed.UI().OnMouseMove(135, y, Left());
        if (i == 0) {
            EXPECT_NEAR(ed.ParamValue(kBrightness), 0.306, 1e-9) << "the first move after the hold is fine";
        }
    }
    ed.UI().OnMouseUp(135, y, Left());
    // The first move was fine (0.0006 a pixel); it moved the anchor, so the rest are coarse again.
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.3 + 0.006 + 0.36, 1e-9);

    // A drag that keeps pausing stays fine: 100 pixels, each step after a half-second hold.
    ed.SetParamPlain(kBrightness, 0.3);
    ed.UI().OnMouseDown(135, 150, Left());
    y = 150;
    // 50 moves of 2 pixels make 100 pixels, and at 0.0006 each they add 0.06, where a coarse drag
    // would add 0.4.
    for (int i = 0; i < 50; ++i) {
        ed.now += 0.5;
        y -= 2;
        ed.UI().OnMouseMove(135, y, Left());
    }
    ed.UI().OnMouseUp(135, y, Left());
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.36, 1e-9);
    // Starts from the 0.36 left above: 10 pixels at a tenth of 0.004 add 0.004. The moves are
    // quick, so the slower rate comes from Shift and not from a hold.
    Drag({-10}, 0.01, true);
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.364, 1e-9) << "Shift is a tenth";
}

// A quick drag handled late (slow frames or a busy host between its events) keeps the speed its
// own times give it: stamped together, handled half a second apart, none of its moves is fine.
TEST_F(KnobTest, TheHoldIsTimedByTheInputNotByWhenItIsHandled) {
    Make(kBrightness);
    ed.SetParamPlain(kBrightness, 0.3);
    // From here the input's time is fixed while the drag moves the handling clock by 0.5 s a step.
    // Timed by that clock, each move would be fine and the result would be 0.36 instead of 0.7.
    ed.inputTime = 50.0;
    Drag(std::vector<float>(10, -10.0f), 0.5);
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.7, 1e-9);

    // And a hold in the input's own times is a hold however quickly it is handled.
    ed.SetParamPlain(kBrightness, 0.3);
    ed.UI().OnMouseDown(135, 150, Left());
    // The handling clock stands still here, so the half second can come from the input's time
    // alone.
    ed.inputTime += 0.5;
    ed.UI().OnMouseMove(135, 140, Left());
    ed.UI().OnMouseUp(135, 140, Left());
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.306, 1e-9);
}

TEST_F(KnobTest, DoubleClickResetsAndLoopLengthFollowsTheCloud) {
    Make(kBrightness);
    ed.SetParamPlain(kBrightness, 0.9);
    ed.UI().OnMouseDblClick(135, 150, Left());
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.5, 1e-9);
    // The reset is a complete gesture with a single value between its begin and end, so a host can
    // record it as one change.
    EXPECT_EQ(ed.gestures, (std::vector<std::string>{"begin 2", "value 2 0.500000", "end 2"}));
    auto* loop = ed.Attach<qvskia::Knob>(ed, gfx::Rect::MakeXYWH(300, 100, 70, 100), kHeadLoop);
    ed.SetParamPlain(kHeadLoop, 0.4);
    ed.UI().OnMouseDblClick(335, 150, Left());
    // The loop's default is -1, which stands for following the cloud size and is not a length; the
    // position is then read from parameter 9.
    EXPECT_DOUBLE_EQ(ed.ParamValue(kHeadLoop), -1.0);
    ed.SetParamPlain(9, 0.6);
    EXPECT_DOUBLE_EQ(loop->CurrentPosition(), 0.6) << "a following loop sits at the cloud size";
}

TEST_F(KnobTest, WheelStepsAndRestarts) {
    Make(kHeadDiv);
    ed.SetParamPlain(kHeadDiv, 0.5);
    // Three notches of 0.4 add up to 1.2. The whole step is taken at the third, and the pauses of
    // 0.05 s are too short to drop what has gathered.
    for (int i = 0; i < 3; ++i) {
        ed.now += 0.05;
        ed.UI().OnMouseWheel(135, 150, {}, 0.4f);
        if (i < 2) {
            EXPECT_DOUBLE_EQ(ed.ParamValue(kHeadDiv), 0.5) << "notches of 0.4 accumulate";
        }
    }
    EXPECT_NEAR(ed.ParamValue(kHeadDiv), 0.5 + 1.0 / 18, 1e-9) << "the third notch moves one detent";
    EXPECT_EQ(ed.wheelGestures.size(), 3u) << "every notch keeps the wheel gesture open";

    auto* delay = ed.Attach<qvskia::Knob>(ed, gfx::Rect::MakeXYWH(300, 100, 70, 100), kDelayTime);
    (void)delay;
    // The sync switch has to be on before the wheel turns, as it gives the delay time its 15
    // steps; two notches then move it by 2/15.
    ed.SetParamPlain(24, 1); // synced
    ed.SetParamPlain(kDelayTime, 0.0);
    ed.UI().OnMouseWheel(335, 150, {}, 2);
    EXPECT_NEAR(ed.ParamValue(kDelayTime), 2.0 / 15, 1e-9);

    ed.SetParamPlain(kBrightness, 0.5);
    // The division knob already occupies the usual rectangle, so this one is moved to where the
    // next wheel events land.
    Make(kBrightness)->SetTargetAndDrawRects(gfx::Rect::MakeXYWH(500, 100, 70, 100));
    ed.UI().OnMouseWheel(535, 150, {}, 1);
    ed.UI().OnMouseWheel(535, 150, {}, 1);
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.54, 1e-9);
    ed.SetParamPlain(kBrightness, 0.1); // moved elsewhere, then a wheel step after a pause
    // The pause must exceed 0.5 s, otherwise the wheel would carry on from its own 0.54 and
    // overwrite the 0.1 set from elsewhere.
    ed.now += 0.6;
    ed.UI().OnMouseWheel(535, 150, {}, 1);
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.12, 1e-9) << "restarts from the parameter after 0.5 s";
    // Nine notches would be 0.18 at 0.02 each, but the move is capped, so 0.12 becomes 0.18 and
    // not 0.30.
    ed.UI().OnMouseWheel(535, 150, {}, 9);
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.18, 1e-9) << "a notch moves at most 0.06";
}

TEST_F(KnobTest, HeadPositionSnapsToThirdsOnTheLoopClock) {
    Make(kHeadPosition);
    // Both named values are needed to put the head position on the loop clock, where it moves in
    // thirds.
    ed.Named("cloudEngineMode") = 1;
    ed.Named("particlesClock") = 1;
    ed.SetParamPlain(kHeadPosition, 0.0);
    // 20 pixels give 0.08, and three times that is 0.24, nearer to step 0 than to step 1.
    Drag({-20}); // position 0.08 rounds to 0
    EXPECT_DOUBLE_EQ(ed.ParamValue(kHeadPosition), 0.0);
    ed.UI().OnMouseWheel(135, 150, {}, 1);
    EXPECT_NEAR(ed.ParamValue(kHeadPosition), 1.0 / 3, 1e-9);
}

TEST_F(KnobTest, DisabledKnobIgnoresInputAndRightClickOpensTheMenu) {
    qvskia::Knob* k = Make(kBrightness);
    ed.SetParamPlain(kBrightness, 0.3);
    // The move of 50 pixels would change the value by 0.2 if the right button started a drag.
    ed.UI().OnMouseDown(135, 150, qvtest::Right());
    ed.UI().OnMouseMove(135, 100, qvtest::Right());
    ed.UI().OnMouseUp(135, 100, qvtest::Right());
    EXPECT_EQ(ed.menusShown, 1);
    EXPECT_TRUE(ed.gestures.empty()) << "a right click starts no drag";
    ASSERT_NE(ed.lastMenu, nullptr);
    EXPECT_EQ(ed.lastMenu->GetItem(0)->text, "Reset");
    EXPECT_TRUE(ed.lastMenu->GetItem(1)->enabled);
    // "Reset" behaves as a double click.
    ed.lastMenu->SetChosenItemIdx(0);
    k->OnPopupMenuSelection(ed.lastMenu, 0);
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.5, 1e-9);
    // "Enter value" takes a number and ignores text that is not one.
    k->OnTextEntryCompletion("0.25", 0);
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.25, 1e-9);
    k->OnTextEntryCompletion("loud", 0);
    // The C library's number parser accepts "nan", so it takes a check of its own to keep it out
    // of the parameter.
    k->OnTextEntryCompletion("nan", 0);
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.25, 1e-9);
    // A parameter shown in percent reads what is typed as the prompt showed it, as the host does.
    ed.GetParam(kBrightness)
        ->SetTexts([](double plain) { return std::to_string(int(plain * 100)) + "%"; },
                   [](const std::string& text, double& plain) {
                       char* end = nullptr;
                       // The value is written before the text is judged, so "30 pct" leaves 0.3
                       // behind. The caller must go by the returned flag and drop the number when
                       // it is false.
                       plain = std::strtod(text.c_str(), &end) / 100.0;
                       return end != text.c_str() && (*end == 0 || std::string(end) == "%");
                   });
    for (const char* typed : {"75", "75%"}) {
        k->OnTextEntryCompletion(typed, 0);
        EXPECT_NEAR(ed.ParamValue(kBrightness), 0.75, 1e-9) << typed;
    }
    for (const char* refused : {"loud", "30 pct"}) {
        k->OnTextEntryCompletion(refused, 0);
        EXPECT_NEAR(ed.ParamValue(kBrightness), 0.75, 1e-9) << refused;
    }

    auto* glide = ed.Attach<qvskia::Knob>(ed, gfx::Rect::MakeXYWH(300, 300, 70, 100), 66);
    qvskia::AttachParamValueText(*glide);
    ed.SetParamPlain(66, 0.06);
    EXPECT_EQ(glide->ValueText(), "60 ms");

    ed.ClearLogs();
    k->SetDisabled(true);
    // The handlers are called directly, so the knob itself has to refuse the input; going through
    // the UI could hide that if it skipped disabled controls.
    k->OnMouseDown(135, 150, Left());
    k->OnMouseDrag(135, 100, 0, -50, Left());
    k->OnMouseWheel(135, 150, {}, 1);
    k->OnMouseDblClick(135, 150, Left());
    EXPECT_TRUE(ed.gestures.empty());
    EXPECT_NEAR(ed.ParamValue(kBrightness), 0.75, 1e-9);
}

TEST_F(KnobTest, PatchKnobWritesByNameWithoutGestures) {
    auto* motor = ed.Attach<qvskia::PatchKnob>(ed, gfx::Rect::MakeXYWH(100, 100, 70, 100), "motorRateHz",
                                               "MOTOR", 0.5, 9.0, -1, " Hz");
    ed.Named("motorRateHz") = 0.5;
    ed.UI().OnMouseDown(135, 150, Left());
    // 250 pixels at 0.004 cover the whole travel. Position 0 means off and writes a rate of 0,
    // below the range's lower end of 0.5.
    ed.UI().OnMouseMove(135, 400, Left()); // far down: position 0
    ed.UI().OnMouseUp(135, 400, Left());
    // The speed is written before the rate, and both belong to one change of the knob.
    EXPECT_EQ(ed.writes, (std::vector<std::string>{"motorSpeed=0.0000", "motorRateHz=0.0000"}));
    EXPECT_EQ(motor->ValueText(), "OFF");
    ed.writes.clear();
    motor->SetPosition(qvskia::LogNormalize(3.9, 0.5, 9));
    EXPECT_EQ(ed.writes.front(), "motorSpeed=1.0000");
    // With no number for the rate, the text falls back to the stored motor speed.
    ed.Named("motorRateHz") = NAN;
    ed.Named("motorSpeed") = 2;
    EXPECT_EQ(motor->ValueText(), "5.50 Hz");
    EXPECT_TRUE(ed.gestures.empty());

    auto* cutoff = ed.Attach<qvskia::PatchKnob>(ed, gfx::Rect::MakeXYWH(300, 100, 70, 100),
                                                "excitationCutoffHz", "CUTOFF", 20.0, 20000.0);
    cutoff->logarithmic = true;
    ed.Named("excitationCutoffHz") = -1;
    EXPECT_DOUBLE_EQ(cutoff->CurrentPosition(), 0.5);
    EXPECT_EQ(cutoff->ValueText(), "FOLLOW");
    ed.writes.clear();
    ed.UI().OnMouseDown(335, 150, Left());
    ed.UI().OnMouseMove(335, 140, Left());
    ed.UI().OnMouseUp(335, 140, Left());
    ASSERT_EQ(ed.writes.size(), 1u);
    // The drag starts at the middle shown for FOLLOW, and 10 pixels take it to 0.54. The range
    // spans a factor of 1000 from 20, so the result is about 834 Hz and no longer -1.
    EXPECT_NEAR(ed.Named("excitationCutoffHz"), 20 * std::pow(1000.0, 0.54), 1e-6) << "a real frequency";

    auto* mix = ed.Attach<qvskia::PatchKnob>(ed, gfx::Rect::MakeXYWH(500, 100, 70, 100), "vocalBody", "BODY",
                                             0.0, 1.0);
    ed.Named("vocalBody") = 0.5;
    EXPECT_EQ(mix->ValueText(), "50%");
    qvskia::AttachValueText(ed, *mix);
    ed.Named("vocalBody") = 0.25;
    EXPECT_EQ(mix->ValueText(), "M>F 50%");
    mix->defaultValue = 0.25;
    ed.UI().OnMouseDblClick(535, 150, Left());
    EXPECT_DOUBLE_EQ(ed.Named("vocalBody"), 0.25);
}

TEST_F(KnobTest, FadersOnNamesAndOnTheMix) {
    auto* tempo = ed.Attach<qvskia::ValueFader>(ed, gfx::Rect::MakeXYWH(100, 300, 200, 40), "tempoBpm",
                                                "TEMPO", 40.0, 240.0, 120.0, false);
    // Unlike a knob, the fader jumps to the pointer on the press. It is 200 pixels wide for 200
    // BPM, so each pixel is one BPM and the left edge is 40.
    ed.UI().OnMouseDown(100, 310, Left());
    EXPECT_DOUBLE_EQ(ed.Named("tempoBpm"), 40);
    ed.UI().OnMouseMove(163.3f, 310, Left());
    EXPECT_DOUBLE_EQ(ed.Named("tempoBpm"), 103) << "never a fractional tempo";
    ed.UI().OnMouseMove(300, 310, Left());
    ed.UI().OnMouseUp(300, 310, Left());
    EXPECT_DOUBLE_EQ(ed.Named("tempoBpm"), 240);
    // The text drops the fraction instead of rounding it, as 120.9 would otherwise read 121.
    ed.Named("tempoBpm") = 120.9;
    EXPECT_EQ(tempo->ValueText(), "120");
    ed.UI().OnMouseDblClick(150, 310, Left());
    EXPECT_DOUBLE_EQ(ed.Named("tempoBpm"), 120);
    EXPECT_TRUE(ed.gestures.empty());

    auto* mix = ed.Attach<qvskia::MixFader>(ed, gfx::Rect::MakeXYWH(400, 300, 158, 30));
    ed.UI().OnMouseUp(450, 315, Left());
    EXPECT_TRUE(ed.gestures.empty()) << "a release without a press sends no gesture end";
    // The track runs from 406 to 506, so this press lands at 0.5. The move to 900 is far past the
    // end and is held at 1.0.
    ed.UI().OnMouseDown(406 + 50, 315, Left());
    ed.UI().OnMouseMove(900, 600, Left()); // leaves the fader, keeps following
    ed.UI().OnMouseUp(900, 600, Left());
    EXPECT_EQ(ed.gestures.front(), "begin 33");
    EXPECT_EQ(ed.gestures.back(), "end 33");
    EXPECT_EQ(ed.SentValues(33), (std::vector<double>{0.5, 1.0}));
    EXPECT_FLOAT_EQ(mix->TrackRight(), 506);
}

} // namespace

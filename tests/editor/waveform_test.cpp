/*
 * Checks two widgets that are edited by dragging inside a plot: the waveform with its heads and
 * the contour with its handles. Readouts, named values and parameters are set on the fake editor
 * first, then mouse events at computed positions pick and move a head or handle. A waveform drag
 * goes out as messages, and the editor's parameter follows what the plug-in reports; a contour
 * drag changes the parameters directly. In both, gestures must open and close around the drag.
 */
#include "editor/widgets/waveform.h"

#include <gtest/gtest.h>

#include "editor/widgets/contour_editor.h"
#include "tests/editor/widget_fixture.h"

namespace {

using qvtest::FakeEditor;
using qvtest::Left;

// The plug-in moves the head's parameter itself when it takes "waveform.position".
class PluginSide : public FakeEditor {
public:
    // Answers false for an index without a stored value, so just the parameters a test puts in the
    // map are reported by the plug-in.
    bool ReadPluginParam(int index, double* normalised) const override {
        if (!pluginValue.count(index))
            return false;
        *normalised = pluginValue.at(index);
        return true;
    }
    std::map<int, double> pluginValue;
};

class WaveformTest : public ::testing::Test {
protected:
    WaveformTest() {
        wave = ed.Attach<qvskia::Waveform>(ed, gfx::Rect::MakeXYWH(100, 300, 400, 80));
        for (int h = 0; h < 3; ++h)
            ed.Named("headEnabled", h) = 1;
        // Readouts under -4 are distances behind the write position, not places on the strip: the
        // first head sits at 0.75 - 0.70 = 0.05.
        ed.readouts[{-12, 0}] = 0.75; // write position
        ed.readouts[{-4, 0}] = 0.70;  // heads at 0.05, 0.45, 0.65
        ed.readouts[{-4, 1}] = 0.30;
        ed.readouts[{-4, 2}] = 0.10;
    }
    PluginSide ed;
    qvskia::Waveform* wave = nullptr;
};

TEST_F(WaveformTest, HeadsSitBehindTheWritePosition) {
    EXPECT_NEAR(wave->HeadDisplayPosition(0), 0.05, 1e-12);
    EXPECT_NEAR(wave->HeadDisplayPosition(2), 0.65, 1e-12);
    // 0.75 - 0.9 = -0.15 lies before the start of the strip, so one whole turn is added: 0.85.
    ed.readouts[{-4, 1}] = 0.9;
    EXPECT_NEAR(wave->HeadDisplayPosition(1), 0.85, 1e-12) << "wrapped into [0, 1)";
    ed.readouts[{-4, 1}] = NAN;
    EXPECT_EQ(wave->HeadDisplayPosition(1), 0.0);
    ed.bridge.getReadout = nullptr;
    ed.SetParamPlain(46, 0.4);
    EXPECT_DOUBLE_EQ(wave->HeadDisplayPosition(1), 0.4) << "without readouts the parameter places the head";
}

TEST_F(WaveformTest, ADragMovesTheNearestHeadThroughItsMessage) {
    ed.pluginValue[46] = 0.3;
    // x = 300 is 0.5 of the strip: 0.05 away from the head at 0.45, but 0.15 from the one at 0.65.
    ed.UI().OnMouseDown(100 + 0.5f * 400, 320, Left()); // nearest: head 2 at 0.45
    EXPECT_EQ(wave->ActiveHead(), 1);
    ed.UI().OnMouseMove(100 + 0.6f * 400, 320, Left());
    ed.UI().OnMouseMove(900, 320, Left()); // past the right end
    ed.UI().OnMouseUp(900, 320, Left());
    ASSERT_EQ(ed.messages.size(), 3u);
    // A message carries the distance behind the write position: 0.75 - 0.5 = 0.25 for the press,
    // then 0.75 - 0.6 = 0.15. Past the right end the place is held at 1, and 0.75 - 1 = -0.25
    // wraps to 0.75. The release sends nothing.
    EXPECT_EQ(ed.messages[0], "waveform.position {\"head\":1,\"position\":0.25}");
    // 0.6f has no exact binary form, so the comparison stops after the second decimal.
    EXPECT_EQ(ed.messages[1].substr(0, 43), "waveform.position {\"head\":1,\"position\":0.15");
    EXPECT_EQ(ed.messages[2], "waveform.position {\"head\":1,\"position\":0.75}") << "clamped, then wrapped";
    // There is no "value" entry between the two: the drag announces a gesture to the host but
    // leaves moving the parameter to the plug-in.
    EXPECT_EQ(ed.gestures, (std::vector<std::string>{"begin 46", "end 46"}));
    EXPECT_NEAR(ed.ParamValue(46), 0.3, 1e-12) << "the editor's copy takes the plug-in's value";
    EXPECT_EQ(wave->ActiveHead(), -1);
}

TEST_F(WaveformTest, RefusedMessagesStretchModeAndSingleHeads) {
    ed.acceptMessages = false;
    // 0.9 differs from the editor's own 0.2, so a value copied in spite of the refusal would show.
    ed.pluginValue[40] = 0.9;
    ed.SetParamPlain(40, 0.2);
    ed.UI().OnMouseDown(110, 320, Left());
    ed.UI().OnMouseUp(110, 320, Left());
    EXPECT_DOUBLE_EQ(ed.ParamValue(40), 0.2) << "a refused message leaves the copy alone";
    ed.ClearLogs();
    ed.Named("cloudEngineMode") = 2;
    ed.UI().OnMouseDown(110, 320, Left());
    ed.UI().OnMouseUp(110, 320, Left());
    EXPECT_TRUE(ed.gestures.empty()) << "stretch mode: no head, no gesture";
    EXPECT_TRUE(ed.messages.empty());
    ed.Named("cloudEngineMode") = 0;
    ed.Named("headEnabled", 0) = 0;
    ed.Named("headEnabled", 1) = 0;
    // The press is at 0.025 of the strip, far closer to the first head's place than to 0.65, so it
    // also proves that disabled heads are skipped.
    ed.UI().OnMouseDown(110, 320, Left());
    EXPECT_EQ(wave->ActiveHead(), 2) << "with only head 3 enabled a click anywhere takes it";
    ed.UI().OnMouseUp(110, 320, Left());
}

class ContourTest : public ::testing::Test {
protected:
    ContourTest() {
        contour =
            ed.Attach<qvskia::ContourEditor>(ed, gfx::Rect::MakeXYWH(100, 100, 300, 124)); // plot 100 high
        // With these five parameters at 0 the handles crowd together at the plot's left edge, so
        // the tests also cover which one wins a press.
        ed.SetParamPlain(0, 2);
        ed.Named("exciterSlotAKind") = 8; // Flow: every handle moves
        for (int p = 27; p <= 31; ++p)
            ed.SetParamPlain(p, 0);
    }
    FakeEditor ed;
    qvskia::ContourEditor* contour = nullptr;
};

TEST_F(ContourTest, HandlesMoveParameters27To31) {
    ed.UI().OnMouseDown(100, 200, Left()); // bottom left: the delay handle, not decay at the same spot
    EXPECT_EQ(contour->ActiveHandle(), 0);
    // 30 units are 0.1 of the width of 300, which for the delay is half its range.
    ed.UI().OnMouseMove(100 + 0.1f * 300, 200, Left());
    ed.UI().OnMouseUp(130, 200, Left());
    EXPECT_NEAR(ed.ParamValue(27), 0.5, 1e-6);
    EXPECT_EQ(ed.gestures.front(), "begin 27");
    EXPECT_EQ(ed.gestures.back(), "end 27");

    // Attack: its segment starts at the end of the delay (0.1).
    ed.ClearLogs();
    ed.UI().OnMouseDown(130, 100, Left());
    EXPECT_EQ(contour->ActiveHandle(), 1);
    ed.UI().OnMouseMove(100, 100, Left());
    EXPECT_DOUBLE_EQ(ed.ParamValue(28), 0.0) << "left of the delay's end";
    // The pointer is at 0.4 of the width and the delay ends at 0.1, which leaves the 0.3 that
    // fills the attack's range.
    ed.UI().OnMouseMove(100 + 0.4f * 300, 100, Left());
    ed.UI().OnMouseUp(220, 100, Left());
    EXPECT_DOUBLE_EQ(ed.ParamValue(28), 1.0) << "0.3 of the width right of it";
    EXPECT_NEAR(ed.ParamValue(27), 0.5, 1e-6) << "the delay is left as it was";

    // Decay and sustain together, each in its own gesture.
    ed.ClearLogs();
    // Points are fractions of the plot, hence the scaling by 300 and 100 and the origin of 100.
    // They have to be read after the attack drag, which moved the later ones along.
    const auto pts = contour->Points();
    ed.UI().OnMouseDown(100 + float(pts[3].x) * 300, 100 + float(pts[3].y) * 100, Left());
    EXPECT_EQ(contour->ActiveHandle(), 2);
    // The 30 units to the right are 0.1 of the width and take the decay from 0 to 0.5. At the same
    // time y = 90 lies above the plot's top edge at 100.
    ed.UI().OnMouseMove(100 + float(pts[3].x) * 300 + 30, 90, Left());
    EXPECT_DOUBLE_EQ(ed.ParamValue(30), 1.0) << "dragged above the top: full sustain";
    EXPECT_NEAR(ed.ParamValue(29), 0.5, 1e-6);
    ed.UI().OnMouseMove(100 + float(pts[3].x) * 300 + 30, 215, Left());
    EXPECT_DOUBLE_EQ(ed.ParamValue(30), 0.0) << "into the label strip: none";
    ed.UI().OnMouseUp(0, 0, Left());
    EXPECT_EQ(ed.gestures.front(), "begin 29");
    EXPECT_EQ(ed.gestures[1], "begin 30");
    EXPECT_EQ(ed.gestures[ed.gestures.size() - 2], "end 29");
    EXPECT_EQ(ed.gestures.back(), "end 30");

    // Release.
    ed.ClearLogs();
    // Read again because the decay drag shifted the points. The release is measured from point 4,
    // so 0.1 of the width beyond it gives 0.5.
    const auto now = contour->Points();
    ed.UI().OnMouseDown(100 + float(now[5].x) * 300, 200, Left());
    EXPECT_EQ(contour->ActiveHandle(), 3);
    ed.UI().OnMouseMove(100 + float(now[4].x + 0.1) * 300, 200, Left());
    ed.UI().OnMouseUp(0, 0, Left());
    EXPECT_NEAR(ed.ParamValue(31), 0.5, 1e-5);
}

TEST_F(ContourTest, StruckExcitersEditOnlyTheDelayAndNoExciterNothing) {
    ed.Named("exciterSlotAKind") = 5;      // Mallet without a distinct slot B
    // With delay and attack at 0 the peak is in the top left corner. A press that takes no handle
    // must leave the drag after it without effect too.
    ed.UI().OnMouseDown(100, 100, Left()); // the attack peak
    EXPECT_EQ(contour->ActiveHandle(), -1);
    ed.UI().OnMouseMove(200, 100, Left());
    ed.UI().OnMouseUp(200, 100, Left());
    EXPECT_TRUE(ed.gestures.empty());
    ed.SetParamPlain(28, 0.5); // move the attack peak off the delay handle
    ed.UI().OnMouseDown(100, 200, Left());
    EXPECT_EQ(contour->ActiveHandle(), 0);
    ed.UI().OnMouseUp(100, 200, Left());
    ed.ClearLogs();
    ed.Named("exciterSlotAKind") = 0; // effective kind 0
    ed.UI().OnMouseDown(100, 200, Left());
    ed.UI().OnMouseUp(100, 200, Left());
    EXPECT_TRUE(ed.gestures.empty());
}

} // namespace

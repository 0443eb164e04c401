#include "editor/hero_gesture.h"

#include <gtest/gtest.h>

#include "editor/editor.h"
#include "tests/editor/main_view_fixture.h"
#include "tests/editor/widget_fixture.h"

namespace {

using namespace std::chrono_literals;

struct HeroGestureTest : ::testing::Test {
    HeroGestureTest() {
        layer = static_cast<qvskia::HeroGesture*>(view.editor->gestureLayer);
        layer->now = [this] { return t; };
        r = layer->GetRect();
        view.plugin.messages.clear();
    }
    float X(float nx) const { return r.left + nx * r.Width(); }
    float Y(float ny) const { return r.top + ny * r.Height(); }
    std::vector<std::string>& Sent() { return view.plugin.messages; }

    qvtest::MainView view;
    qvskia::HeroGesture* layer = nullptr;
    gfx::Rect r;
    qvskia::HeroGesture::Clock::time_point t{std::chrono::seconds(100)};
};

TEST_F(HeroGestureTest, APressStrumsWhereItLandsAndTheReleaseIsToldOnce) {
    layer->OnMouseDown(X(0.25f), Y(0.5f), qvtest::Left());
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Sent()[0], R"(visualStrum {"intensity":0.6,"position":0.25})");
    EXPECT_TRUE(layer->Active());
    EXPECT_EQ(view.editor->visualLayer.State().pointer.flag, 1) << "skin 0 tracks the pointer";
    layer->OnMouseUp(X(0.25f), Y(0.5f), qvtest::Left());
    layer->OnMouseUp(X(0.25f), Y(0.5f), qvtest::Left());
    view.editor->ReleaseGestures();
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[1], "visualRelease ");
    EXPECT_EQ(view.editor->visualLayer.State().pointer.flag, 0);

    Sent().clear();
    layer->OnMouseDown(X(0.5f), Y(0.5f), qvtest::Right());
    layer->SetDisabled(true);
    layer->OnMouseDown(X(0.5f), Y(0.5f), qvtest::Left());
    EXPECT_TRUE(Sent().empty()) << "a right press or a disabled layer does nothing";
}

// Drags strum again only past 0.04 of the width and 0.04 s; the intensity follows the speed.
TEST_F(HeroGestureTest, DragsStrumThrottledWithTheirSpeed) {
    layer->OnMouseDown(X(0.2f), Y(0.5f), qvtest::Left());
    t += 100ms;
    layer->OnMouseDrag(X(0.23f), Y(0.5f), 0, 0, qvtest::Left());
    EXPECT_EQ(Sent().size(), 1u) << "a move under 0.04 sends nothing";
    t += 1000ms;
    layer->OnMouseDrag(X(0.30f), Y(0.5f), 0, 0, qvtest::Left());
    ASSERT_EQ(Sent().size(), 2u);
    EXPECT_EQ(Sent()[1].rfind(R"(visualStrum {"intensity":0.3,"position":0.3)", 0), 0u)
        << "slow: the floor; " << Sent()[1];
    t += 20ms;
    layer->OnMouseDrag(X(0.40f), Y(0.5f), 0, 0, qvtest::Left());
    EXPECT_EQ(Sent().size(), 2u) << "within 0.04 s of the last strum";
    t += 30ms;
    layer->OnMouseDrag(X(0.50f), Y(0.5f), 0, 0, qvtest::Left());
    ASSERT_EQ(Sent().size(), 3u);
    EXPECT_NE(Sent()[2].find(R"("intensity":1.0)"), std::string::npos) << Sent()[2];

    // Leaving the rectangle cancels: one release, and the mouse-up after it sends nothing more.
    layer->OnMouseDrag(r.right + 5, Y(0.5f), 0, 0, qvtest::Left());
    layer->OnMouseUp(r.right + 5, Y(0.5f), qvtest::Left());
    ASSERT_EQ(Sent().size(), 4u);
    EXPECT_EQ(Sent()[3], "visualRelease ");
}

TEST_F(HeroGestureTest, TouchSkinsGetTheirTouchAndTheBenchNeverStrums) {
    view.plugin.Named("__visualSkin") = 33;
    layer->OnMouseDown(X(0.5f), Y(0.5f), qvtest::Left());
    const auto& waves = view.editor->visualLayer.State().waves;
    EXPECT_TRUE(waves.dragging);
    const std::uint32_t pressed = waves.touchRippleCounter;
    layer->OnMouseUp(X(0.5f), Y(0.5f), qvtest::Left());
    EXPECT_EQ(waves.touchRippleCounter, pressed + 1) << "a normal release leaves a fading ripple";
    EXPECT_FALSE(waves.dragging);

    Sent().clear();
    view.plugin.Named("__visualSkin") = 17;
    layer->OnMouseDown(X(0.5f), Y(0.5f), qvtest::Left());
    layer->OnMouseUp(X(0.5f), Y(0.5f), qvtest::Left());
    EXPECT_TRUE(Sent().empty()) << "the bench takes the pointer, not the strings";
    EXPECT_FALSE(layer->Active());
}

// The window decides a left release by where the button comes up: inside the layer a normal release
// (a fading ripple on the ripple skins), beside it a cancel, also without a drag that left the layer.
TEST_F(HeroGestureTest, AReleaseBesideTheLayerCancelsEvenWithoutADrag) {
    view.plugin.Named("__visualSkin") = 4;
    const TouchWaveState& w = view.editor->visualLayer.State().waves;
    struct Case {
        const char* name;
        float x, y;
        std::uint32_t ripplesLeft;
    };
    for (const Case& c : {Case{"inside", X(0.5f), Y(0.5f), 1}, Case{"right edge", r.right, Y(0.5f), 0},
                          Case{"below", X(0.5f), r.bottom + 20, 0}}) {
        SCOPED_TRACE(c.name);
        view.UI().OnMouseDown(X(0.5f), Y(0.5f), qvtest::Left());
        ASSERT_TRUE(layer->Active());
        const std::uint32_t pressed = w.touchRippleCounter;
        Sent().clear();
        platform::WindowEvent up;
        up.type = platform::WindowEvent::Type::kMouseUp;
        up.button = 1;
        up.x = c.x * view.UI().GetTotalScale();
        up.y = c.y * view.UI().GetTotalScale();
        if (!view.editor->FilterWindowEvent(up)) {
            view.UI().OnMouseUp(c.x, c.y, qvtest::Left());
        }
        EXPECT_EQ(w.touchRippleCounter, pressed + c.ripplesLeft);
        EXPECT_FALSE(w.dragging);
        EXPECT_EQ(Sent(), std::vector<std::string>{"visualRelease "}) << "told once";
    }
}

// Skin 16: a press steps the mobile to the editor's frame and plucks the vane it lands on; a press
// after serving another skin starts from a fresh mobile; a cancel stops the fling, a release keeps it.
TEST_F(HeroGestureTest, NacreMobileIsSteppedPluckedAndFlung) {
    view.plugin.Named("__visualSkin") = 16;
    auto& nacre = view.editor->visualLayer.State().nacre;
    view.editor->visualLayer.Input().time = 4.0;
    layer->OnMouseDown(X(0.5f), Y(0.5f), qvtest::Left());
    EXPECT_TRUE(nacre.touchDown);
    EXPECT_DOUBLE_EQ(nacre.lastTime, 4.0) << "stepped before the pluck";
    EXPECT_NEAR(nacre.vanes[5].energy, 0.294f, 1e-6) << "no hit points yet: the vane under x";
    t += 20ms;
    layer->OnMouseDrag(X(0.6f), Y(0.55f), 0, 0, qvtest::Left());
    EXPECT_GT(nacre.twist, 0.0f);
    EXPECT_GT(nacre.flingX, 0.0f);
    layer->OnMouseUp(X(0.6f), Y(0.55f), qvtest::Left());
    EXPECT_FALSE(nacre.touchDown);
    EXPECT_GT(nacre.flingX, 0.0f) << "a release keeps the fling";

    layer->OnMouseDown(X(0.5f), Y(0.5f), qvtest::Left());
    t += 20ms;
    layer->OnMouseDrag(X(0.6f), Y(0.5f), 0, 0, qvtest::Left());
    layer->OnMouseOut();
    EXPECT_EQ(nacre.flingX, 0.0f) << "a cancel stops it";

    view.plugin.Named("__visualSkin") = 5;
    layer->OnMouseDown(X(0.5f), Y(0.5f), qvtest::Left());
    layer->OnMouseUp(X(0.5f), Y(0.5f), qvtest::Left());
    view.plugin.Named("__visualSkin") = 16;
    view.editor->visualLayer.State().SelectSkin(16); // a draw of 16 came before the press
    nacre.twist = 0.5f;
    layer->OnMouseDown(X(0.5f), Y(0.5f), qvtest::Left());
    EXPECT_EQ(nacre.twist, 0.0f) << "a fresh mobile after another skin";
    EXPECT_TRUE(nacre.touchDown);
    layer->OnMouseUp(X(0.5f), Y(0.5f), qvtest::Left());
}

// Which skins a press writes touch waves on: Cymatic Basin and Tidal Glass, no other (an index past
// the catalogue neither).
TEST_F(HeroGestureTest, OnlyTheBasinAndTidalGlassTakeTouchWaves) {
    struct Case {
        int skin;
        bool waves, pointer;
    };
    for (const Case& c : {Case{0, false, true}, Case{4, true, false}, Case{5, false, true},
                          Case{32, false, true}, Case{33, true, true}, Case{60, false, false}}) {
        view.plugin.Named("__visualSkin") = c.skin;
        layer->OnMouseDown(X(0.3f), Y(0.6f), qvtest::Left());
        const VisualSkinState& state = view.editor->visualLayer.State();
        EXPECT_EQ(state.waves.dragging, c.waves) << c.skin;
        EXPECT_EQ(state.pointer.flag, c.pointer ? 1 : 0) << c.skin;
        layer->OnMouseUp(X(0.3f), Y(0.6f), qvtest::Left());
        EXPECT_FALSE(state.waves.dragging) << c.skin;
    }
}

// A press first brings the waves up to now, then touches at the press with a first ripple of 0.8
// in slot counter mod 7; a mouse-up leaves one of 0.9 where the touch ended, a cancel leaves none
// and stops the glide; both end the drag's travel.
TEST_F(HeroGestureTest, WavePressesStepThenTouchAndReleasesEndAsTheyEnd) {
    double clock = 50.0;
    view.editor->visualLayer.now = [&] { return clock; };
    view.plugin.Named("__visualSkin") = 4;
    const TouchWaveState& w = view.editor->visualLayer.State().waves;
    struct Release {
        const char* name;
        bool cancel;
        float ripple;   // the amplitude left at the end, 0 for none
        bool glides;    // the velocity survives
    };
    std::uint32_t counter = 0;
    for (const Release& c : {Release{"mouse-up", false, 0.9f, true}, Release{"leaving", true, 0.0f, false}}) {
        SCOPED_TRACE(c.name);
        layer->OnMouseDown(X(0.25f), Y(0.75f), qvtest::Left());
        EXPECT_TRUE(w.clockValid);
        EXPECT_DOUBLE_EQ(w.lastTime, clock) << "stepped to now before the touch";
        EXPECT_EQ(w.touchRippleCounter, counter + 1);
        const TouchRipple& first = w.ripples[counter % kTouchSideRipples];
        EXPECT_FLOAT_EQ(first.x, 0.25f);
        EXPECT_FLOAT_EQ(first.y, 0.75f);
        EXPECT_EQ(first.age, 0.0f);
        EXPECT_FLOAT_EQ(first.amplitude, 0.8f);
        EXPECT_EQ(w.strength, 1.0f);
        EXPECT_NEAR(w.aspect, r.Width() / r.Height(), 1e-5);
        t += 50ms;
        layer->OnMouseDrag(X(0.27f), Y(0.75f), 0, 0, qvtest::Left());
        EXPECT_GT(w.dragTravel, 0.0f);
        EXPECT_GT(w.velocityX, 0.0f);
        if (c.cancel) {
            layer->OnMouseOut();
        } else {
            layer->OnMouseUp(X(0.27f), Y(0.75f), qvtest::Left());
        }
        counter += c.ripple > 0.0f ? 2 : 1;
        EXPECT_EQ(w.touchRippleCounter, counter);
        if (c.ripple > 0.0f) {
            const TouchRipple& last = w.ripples[(counter - 1) % kTouchSideRipples];
            EXPECT_FLOAT_EQ(last.x, 0.27f);
            EXPECT_FLOAT_EQ(last.amplitude, c.ripple);
        }
        EXPECT_EQ(w.velocityX != 0.0f, c.glides);
        EXPECT_FALSE(w.dragging);
        EXPECT_EQ(w.dragTravel, 0.0f);
        clock += 1.0;
    }
    // The next press ages what the earlier ones left by the time since.
    const float before = w.ripples[0].age;
    layer->OnMouseDown(X(0.5f), Y(0.5f), qvtest::Left());
    EXPECT_FLOAT_EQ(w.ripples[0].age, before + 1.0f);
    EXPECT_EQ(w.ripples[counter % kTouchSideRipples].age, 0.0f);
    layer->OnMouseUp(X(0.5f), Y(0.5f), qvtest::Left());

    // Eight presses wrap the touch side's seven slots; the note ripple stays untouched.
    for (int i = 0; i < 8; ++i) {
        layer->OnMouseDown(X(0.1f * float(i)), Y(0.5f), qvtest::Left());
        layer->OnMouseOut();
    }
    EXPECT_EQ(w.ripples[kNoteRipple].amplitude, 0.0f);
}

} // namespace

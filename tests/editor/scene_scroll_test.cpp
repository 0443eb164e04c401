/*
 * Drives the main view's page scrolling by calling the scene's mouse handlers directly, then
 * checks the scroll offset and fling velocity that result. The scene reads time through a
 * replaceable clock, so the tests step `t` by hand between events and the velocities don't depend
 * on how fast the test runs. Results are read back from the editor's scroll state at index 0.
 */
#include "editor/scene.h"

#include <gtest/gtest.h>

#include "editor/editor.h"
#include "tests/editor/main_view_fixture.h"
#include "tests/editor/widget_fixture.h"

namespace {

using namespace std::chrono_literals;

// A compact view whose main page overflows, with the scene's clock in the test's hand.
struct SceneScrollTest : ::testing::Test {
    SceneScrollTest() : view(780, 480) {
        scene = static_cast<qvskia::Scene*>(view.UI().GetControl(0));
        // The lambda reads `t` through `this`, so advancing `t` before an event sets that event's
        // time.
        scene->now = [this] { return t; };
    }
    static qvg::MouseMod Touch() {
        qvg::MouseMod m = qvtest::Left();
        m.touchId = 1;
        return m;
    }
    float Offset() const { return view.editor->pageScroll[0]; }

    qvtest::MainView view;
    qvskia::Scene* scene = nullptr;
    qvskia::Scene::Clock::time_point t{std::chrono::seconds(50)};
};

TEST_F(SceneScrollTest, ATouchScrollsPastItsDeadZoneAndFlingsOnlyWhenReleasedMoving) {
    ASSERT_GT(view.editor->pageScrollMax[0], 100.0f);
    scene->OnMouseDown(300, 300, qvtest::Left());
    EXPECT_FALSE(scene->Grabbing()) << "a mouse press never scrolls";
    scene->OnMouseDown(300, 30, Touch());
    EXPECT_FALSE(scene->Grabbing()) << "above the page";

    scene->OnMouseDown(300, 300, Touch());
    ASSERT_TRUE(scene->Grabbing());
    t += 10ms;
    scene->OnMouseDrag(300, 295, 0, -5, Touch());
    EXPECT_EQ(Offset(), 0.0f) << "inside the dead zone of 6";
    for (int i = 1; i <= 5; ++i) {
        t += 10ms;
        scene->OnMouseDrag(300, 300.0f - 20.0f * float(i), 0, -20, Touch());
    }
    // The finger goes from 300 to 200 and the offset is the whole 100: the dead zone delays the
    // scroll but isn't deducted from it.
    EXPECT_EQ(Offset(), 100.0f);
    EXPECT_GT(scene->Velocity(), 0.0f);
    EXPECT_LE(scene->Velocity(), qvskia::Scene::kMaxVelocity) << "samples of 2000 units/s are limited to 1800";
    t += 50ms;
    scene->OnMouseUp(300, 200, Touch());
    EXPECT_EQ(view.editor->scrollVelocity, scene->Velocity()) << "released within 0.1 s: a fling";

    // The fling above left its velocity here. Without the reset, the check after this gesture
    // couldn't tell an old fling from a new one.
    view.editor->scrollVelocity = 0.0f;
    scene->OnMouseDown(300, 300, Touch());
    t += 10ms;
    scene->OnMouseDrag(300, 250, 0, -50, Touch());
    t += 200ms;
    scene->OnMouseUp(300, 250, Touch());
    EXPECT_EQ(view.editor->scrollVelocity, 0.0f) << "held still before the release: no fling";

    scene->OnMouseDown(300, 300, Touch());
    t += 10ms;
    scene->OnMouseDrag(300, -5000, 0, -5000, Touch());
    EXPECT_EQ(Offset(), view.editor->pageScrollMax[0]) << "clamped to the extent";
    scene->OnMouseUp(300, -5000, Touch());
}

TEST_F(SceneScrollTest, TheWheelScrollsNinetyUnitsANotchInsideThePage) {
    scene->OnMouseWheel(300, 300, qvtest::Left(), -1.0f);
    EXPECT_EQ(Offset(), 90.0f);
    scene->OnMouseWheel(300, 20, qvtest::Left(), -1.0f);
    EXPECT_EQ(Offset(), 90.0f) << "over the header";
    // Five notches back ask for 90 - 450 = -360, which is held at the top of the page.
    scene->OnMouseWheel(300, 300, qvtest::Left(), 5.0f);
    EXPECT_EQ(Offset(), 0.0f);
}

} // namespace

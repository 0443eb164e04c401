/*
 * Tests the touch helpers as plain functions that change small state structs, with no renderer
 * involved. For the wave and string skins a press arms the state, drags act only while it is
 * armed, and a release ends it, so the call order within a test matters. Other tests cover picking
 * and plucking vanes, mapping the hover position into the bench design, and sending the strum
 * message through the editor bridge. Out-of-range and non-finite inputs are mixed in to pin down
 * the limits.
 */
#include "skins/framework/hero_touch.h"

#include "bridge/editor_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

TEST(HeroTouch, MoveTracksOnlyWhileDown) {
    VisualPointer p;
    // The pointer is up, so it keeps its default position of 0.5.
    HeroTouchMove(p, 0.9f, 0.9f);
    EXPECT_EQ(p.touchX, 0.5f);
    p.flag = 1;
    p.pressure = 0.2f;
    HeroTouchMove(p, 0.53f, 0.46f);
    EXPECT_NEAR(p.touchDX, 0.03f, 1e-6);
    EXPECT_NEAR(p.touchDY, -0.04f, 1e-6);
    // The move is a 3-4-5 triangle: 0.03 and 0.04 give a length of 0.05, times 60 for a speed of
    // 3. The pressure is lifted from 0.2 to 0.8.
    EXPECT_NEAR(p.speed, 0.05f * 60.0f, 1e-4);
    EXPECT_EQ(p.pressure, 0.8f);
}

TEST(HeroTouch, WaveRipplesFollowTheDragTravel) {
    TouchWaveState w;
    HeroTouchDragWaves(w, 0.6f, 0.5f, 0.01); // not dragging: nothing
    EXPECT_EQ(w.touchX, 0.5f);
    HeroTouchPressWaves(w, 0.5f, 0.5f, 1.0f);
    EXPECT_EQ(w.ripples[0].amplitude, 0.8f);
    EXPECT_EQ(w.touchRippleCounter, 1u);
    // Small steps adding up to 0.035 write nothing.
    HeroTouchDragWaves(w, 0.52f, 0.5f, 0.01);
    // 0.02 and 0.014 add up to 0.034, just short of a new ripple.
    HeroTouchDragWaves(w, 0.534f, 0.5f, 0.01);
    EXPECT_EQ(w.touchRippleCounter, 1u);
    EXPECT_NEAR(w.dragTravel, 0.034f, 1e-6);
    // A non-finite coordinate is ignored and adds no ripple.
    HeroTouchDragWaves(w, 0.534f, std::nanf(""), 0.01);
    EXPECT_EQ(w.touchRippleCounter, 1u);
    // One long step of 0.05 writes one ripple of 4 x 0.05 + 0.45.
    TouchWaveState v;
    HeroTouchPressWaves(v, 0.5f, 0.5f, 1.0f);
    HeroTouchDragWaves(v, 0.55f, 0.5f, 0.01);
    EXPECT_EQ(v.touchRippleCounter, 2u);
    EXPECT_NEAR(v.ripples[1].amplitude, 0.65f, 1e-5);
    // Writing a ripple starts the travel sum again from zero.
    EXPECT_EQ(v.dragTravel, 0.0f);
    EXPECT_EQ(v.velocityX, 2.0f); // 0.05 / 0.01 clamped
}

TEST(HeroTouch, TheEighthRippleOfAGestureOverwritesTheFirst) {
    TouchWaveState w;
    // The press takes slot 0, and seven drags of 0.1 take slots 1 to 6 and then 0 again. The
    // counter keeps the total of 8, while the slot is that total modulo 7.
    HeroTouchPressWaves(w, 0.0f, 0.5f, 1.0f);
    for (int i = 1; i <= 7; ++i) {
        HeroTouchDragWaves(w, 0.1f * float(i), 0.5f, 0.05);
    }
    EXPECT_EQ(w.touchRippleCounter, 8u);
    EXPECT_NEAR(w.ripples[0].x, 0.7f, 1e-6); // the seventh drag ripple took slot 0 again
    EXPECT_EQ(w.ripples[7].amplitude, 0.0f); // the touch side never writes slot 7
    HeroTouchReleaseWaves(w, true);
    EXPECT_FALSE(w.dragging);
    // The counter stood at 8, so the release ripple lands in slot 8 mod 7 = 1.
    EXPECT_EQ(w.ripples[1].amplitude, 0.9f);
    TouchWaveState cancelled;
    HeroTouchPressWaves(cancelled, 0.5f, 0.5f, 30.0f);
    // The aspect of 30 is limited to 10.
    EXPECT_EQ(cancelled.aspect, 10.0f);
    HeroTouchDragWaves(cancelled, 0.6f, 0.5f, 0.05);
    // With false the gesture ends without a ripple and the velocity drops to zero.
    HeroTouchReleaseWaves(cancelled, false);
    EXPECT_EQ(cancelled.touchRippleCounter, 2u); // the press and the drag, none at the end
    EXPECT_EQ(cancelled.velocityX, 0.0f);
}

TEST(HeroTouch, PickWithoutHitPointsUsesColumns) {
    NacreMobileState n;
    float along = 0.0f;
    EXPECT_EQ(HeroTouchPickString(n, 1.0f, 0.3f, along), 10);
    // No hit points means no position along the vane, so the middle is reported.
    EXPECT_EQ(along, 0.5f);
    EXPECT_EQ(HeroTouchPickString(n, 0.5f, 0.3f, along), 5);
    // Positions left of the canvas clamp to the first vane.
    EXPECT_EQ(HeroTouchPickString(n, -0.2f, 0.3f, along), 0);
}

TEST(HeroTouch, PickWithHitPointsTakesTheNearestAndTheLowerOfEqualVanes) {
    NacreMobileState n;
    n.hitPointsValid = true;
    for (int v = 0; v < kNacreVanes; ++v) {
        for (int k = 0; k < kNacreHitPoints; ++k) {
            // Vane v is a vertical line at x = v / 16 and point k sits at height k / 96. An x of
            // 0.2 is 3.2 vane spacings, hence vane 3, and a height of 0.5 is point 48. Sixteenths
            // are exact in float, so the tie below is a true tie.
            n.hitPoints[v][k] = {float(v) / 16.0f, float(k) / 96.0f};
        }
    }
    float along = 0.0f;
    EXPECT_EQ(HeroTouchPickString(n, 0.2f, 0.5f, along), 3);
    EXPECT_NEAR(along, 0.5f, 1e-6);
    // Halfway between vanes 3 and 4: the lower index wins.
    EXPECT_EQ(HeroTouchPickString(n, 3.5f / 16.0f, 0.25f, along), 3);
    EXPECT_NEAR(along, 24.0f / 96.0f, 1e-6);
    // Points 0, 1, 95 and 96 are never picked.
    HeroTouchPickString(n, 0.0f, 0.0f, along);
    EXPECT_NEAR(along, 2.0f / 96.0f, 1e-6);
}

TEST(HeroTouch, PluckAndTap) {
    struct Case {
        float along;
        float mode1, mode2;
    };
    // A pluck at the very end of a vane bends neither mode. In the middle the first mode gets 1.25
    // x 0.42 = 0.525 and the second none. The energy, 0.7 x 0.42 = 0.294, does not depend on where
    // the vane is plucked.
    for (const Case& c : {Case{0.0f, 0.0f, 0.0f}, Case{0.5f, 0.525f, 0.0f}}) {
        NacreMobileState n;
        HeroTouchPluckString(n, 4, 0.42f, c.along);
        EXPECT_NEAR(n.vanes[4].bendVelocity[0], c.mode1, 1e-6) << c.along;
        EXPECT_NEAR(n.vanes[4].bendVelocity[1], c.mode2, 1e-6) << c.along;
        EXPECT_NEAR(n.vanes[4].energy, 0.294f, 1e-6);
    }
    NacreMobileState n;
    // Plucks add up: two of strength 1 would already give a bend velocity of 2.5 and an energy of
    // 1.4, so both values end at their limits, 2.3 and 1.
    for (int i = 0; i < 20; ++i) {
        HeroTouchPluckString(n, 40, 1.0f, 0.5f); // vane clamped to 10
    }
    EXPECT_EQ(n.vanes[10].bendVelocity[0], 2.3f);
    EXPECT_EQ(n.vanes[10].energy, 1.0f);
    // A tap plucks with 0.42 whatever its strength; non-finite or non-positive taps do nothing.
    NacreMobileState t;
    HeroTouchTapVane(t, 0.5f, 0.5f, 0.0f);
    HeroTouchTapVane(t, std::nanf(""), 0.5f, 1.0f);
    EXPECT_FALSE(t.touched);
    HeroTouchTapVane(t, 0.5f, 2.0f, 500.0f);
    EXPECT_TRUE(t.touched);
    // The height of 2 and the strength of 500 are limited before they are stored.
    EXPECT_EQ(t.touchY, 1.0f);
    EXPECT_EQ(t.touchStrength, 100.0f);
    EXPECT_NEAR(t.vanes[5].energy, 0.294f, 1e-6);
}

TEST(HeroTouch, StringDragTwistsFlingsAndPlucks) {
    NacreMobileState n;
    HeroTouchDragStrings(n, 0.6f, 0.5f, 0.016); // no press yet
    EXPECT_EQ(n.twist, 0.0f);
    HeroTouchPressStrings(n, 0.5f, 0.5f, 2.0f);
    ASSERT_TRUE(n.touchDown);
    EXPECT_EQ(n.lastVane, 5);
    // Kept because the press itself plucks vane 5. The drag must add nothing more to it.
    const float energyAfterPress = n.vanes[5].energy;
    HeroTouchDragStrings(n, 0.6f, 0.5f, 0.5); // dt clamped to 0.12
    // Horizontal travel is scaled by the aspect of 2, so 0.1 becomes 0.2 and the twist 0.156.
    const float mx = 0.1f * 2.0f;
    EXPECT_NEAR(n.twist, 0.78f * mx, 1e-6);
    const float k = 1.0f - std::exp(-0.12f / 0.09f);
    // 0.2 / 0.12 is about 1.67 and is limited to 1.5. The fling then moves a fraction k, about
    // 0.736, towards it, giving about 1.105.
    EXPECT_NEAR(n.flingX, std::min(mx / 0.12f, 1.5f) * k, 1e-5);
    // The drag crossed from vane 5 to 6, so vane 6 alone is plucked and swung, by 5 x 0.2 = 1.
    EXPECT_EQ(n.lastVane, 6);
    EXPECT_NEAR(n.vanes[6].swingVelocity, 5.0f * mx, 1e-5);
    EXPECT_GT(n.vanes[6].energy, 0.0f);
    EXPECT_EQ(n.vanes[5].energy, energyAfterPress);
    HeroTouchPressStrings(n, 0.5f, 0.5f, 0.0f); // a zero aspect is refused
    // The refused press leaves the state of the earlier one untouched.
    EXPECT_EQ(n.aspect, 2.0f);
}

TEST(HeroTouch, BenchHoverMapsIntoTheDesign) {
    BenchPointer p;
    HeroTouchHover(p, gfx::Rect::MakeXYWH(0, 0, 640, 386), 320, 193, true);
    EXPECT_NEAR(p.x, 640.0f, 1e-3);
    // The centre of the rectangle must land on the centre of the design, (640, 380).
    EXPECT_NEAR(p.y, 380.0f, 1e-3);
    EXPECT_EQ(p.inside, 1);
    EXPECT_EQ(p.fit, 1);
    HeroTouchHover(p, gfx::Rect::MakeXYWH(10, 10, 100, 50), 115, 20, false);
    // With fitting off the position is only made relative to the rectangle: 115 - 10 = 105. That
    // is past the width of 100, so the pointer is outside.
    EXPECT_EQ(p.x, 105.0f);
    EXPECT_EQ(p.inside, 0);
}

struct SentMessages {
    std::vector<std::pair<std::string, std::string>> sent;
};

// The user pointer comes from the bridge's userData, so the SentMessages object must outlive every
// send. The return value of true is what the sender reports as success.
bool RecordMessage(void* user, const char* name, const std::string& payload) {
    static_cast<SentMessages*>(user)->sent.emplace_back(name, payload);
    return true;
}

TEST(HeroTouch, TheStrumMessage) {
    // The text must match exactly: intensity before position, no spaces, and whole numbers written
    // with ".0".
    EXPECT_EQ(VisualStrumJson(0.25, 0.6), R"({"intensity":0.6,"position":0.25})");
    EXPECT_EQ(VisualStrumJson(1, 0), R"({"intensity":0.0,"position":1.0})");
    SentMessages messages;
    EditorBridge bridge;
    EXPECT_FALSE(SendVisualStrum(bridge, 0.5, 0.6)); // no callback: dropped
    bridge.userData = &messages;
    bridge.sendMessage = &RecordMessage;
    EXPECT_TRUE(SendVisualStrum(bridge, 0.5, 0.6));
    ASSERT_EQ(messages.sent.size(), 1u);
    EXPECT_EQ(messages.sent[0].first, "visualStrum");
    EXPECT_EQ(messages.sent[0].second, R"({"intensity":0.6,"position":0.5})");
}

} // namespace

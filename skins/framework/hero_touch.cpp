/*
 * Applies pointer events to state structs owned by the caller; nothing here draws or keeps state
 * of its own. For the waves and for the strings a press comes first: it sets the flag and the
 * touch point from which the drag steps are measured, and a drag without it changes nothing. On
 * the strings, each press, tap or drag step first picks a vane and then plucks it at the picked
 * position. The rest maps pixels to design units and builds the strum message.
 */
#include "skins/framework/hero_touch.h"

#include "bridge/editor_bridge.h"
#include "skins/framework/skin_gpu_helpers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using qvskia::skin::Clamp01;

constexpr float kMoveSpeedScale = 60.0f;
constexpr float kDragPressure = 0.8f;

constexpr float kPressRipple = 0.8f;
constexpr float kReleaseRipple = 0.9f;
constexpr float kRippleTravel = 0.035f;
constexpr float kMaxWaveVelocity = 2.0f;

// Points 0 and 1 and those past 94 are never picked, so along stays between 2/96 and 94/96 and a
// pluck never lands on 0 or 1, where the sine of each mode is zero.
constexpr int kFirstPickPoint = 2;
constexpr int kLastPickPoint = 94;
constexpr float kPickPointScale = 96.0f;
constexpr float kTapPluck = 0.42f;
constexpr float kModeGain = 1.25f;
constexpr float kModeLimit = 2.3f;
constexpr float kEnergyGain = 0.7f;
constexpr float kTwistGain = 0.78f;
constexpr float kTwistLimit = 0.85f;
constexpr float kTiltGain = 0.6f;
constexpr float kTiltLimit = 0.4f;
constexpr float kFlingTime = 0.09f;
constexpr float kDragPluckGain = 9.0f;
constexpr float kDragPluckLimit = 0.6f;
constexpr float kNewVaneBonus = 0.16f;
constexpr float kSwingLimit = 2.0f;

void WriteTouchRipple(TouchWaveState& waves, float x, float y, float amplitude) {
    // The place is the counter modulo kTouchSideRipples, so after that many writes a new ripple
    // replaces the oldest one written here.
    TouchRipple& r = waves.ripples[std::size_t(waves.touchRippleCounter % kTouchSideRipples)];
    r = {x, y, 0.0f, amplitude};
    ++waves.touchRippleCounter;
}

bool Finite(float a, float b) {
    return std::isfinite(a) && std::isfinite(b);
}

} // namespace

void HeroTouchMove(VisualPointer& pointer, float x, float y) {
    if (pointer.flag == 0) {
        return;
    }
    pointer.touchDX = x - pointer.touchX;
    pointer.touchDY = y - pointer.touchY;
    pointer.touchX = x;
    pointer.touchY = y;
    pointer.speed = std::hypot(pointer.touchDX, pointer.touchDY) * kMoveSpeedScale;
    pointer.pressure = std::max(pointer.pressure, kDragPressure);
}

void HeroTouchPressWaves(TouchWaveState& waves, float x, float y, float aspect) {
    if (!Finite(x, y)) {
        return;
    }
    waves.dragging = true;
    waves.strength = 1.0f;
    waves.touchX = Clamp01(x);
    waves.touchY = Clamp01(y);
    // The aspect weighs horizontal travel for the whole drag, as drag events bring none of their
    // own.
    waves.aspect = std::isfinite(aspect) ? std::clamp(aspect, 0.1f, 10.0f) : 1.0f;
    waves.velocityX = 0.0f;
    waves.velocityY = 0.0f;
    waves.dragTravel = 0.0f;
    WriteTouchRipple(waves, waves.touchX, waves.touchY, kPressRipple);
}

void HeroTouchDragWaves(TouchWaveState& waves, float x, float y, double dt) {
    if (!waves.dragging || !Finite(x, y) || !std::isfinite(dt)) {
        return;
    }
    x = std::clamp(x, 0.0f, 1.0f);
    y = std::clamp(y, 0.0f, 1.0f);
    // The lower bound keeps the division below finite: a move of 0.01 with dt 0 counts as 10 per
    // second and is then limited to 2.
    const float step = float(std::clamp(dt, 0.001, 0.1));
    // Travel weighs x by the aspect, so that a sideways move counts in the same unit as a vertical
    // one; the velocities stay in fractions of the rect.
    const float d = std::hypot((x - waves.touchX) * waves.aspect, y - waves.touchY);
    waves.velocityX = std::clamp((x - waves.touchX) / step, -kMaxWaveVelocity, kMaxWaveVelocity);
    waves.velocityY = std::clamp((y - waves.touchY) / step, -kMaxWaveVelocity, kMaxWaveVelocity);
    waves.touchX = x;
    waves.touchY = y;
    waves.dragTravel += d;
    // Travel adds up over events, so a slow drag makes ripples too, but the amplitude follows the
    // last step alone. Two steps of 0.02 reach 0.04, pass the 0.035 limit and write a ripple of 4
    // x 0.02 + 0.45 = 0.53.
    if (waves.dragTravel > kRippleTravel) {
        WriteTouchRipple(waves, x, y, std::clamp(4.0f * d + 0.45f, 0.45f, 1.0f));
        waves.dragTravel = 0.0f;
    }
}

void HeroTouchReleaseWaves(TouchWaveState& waves, bool mouseUp) {
    if (!waves.dragging) {
        return;
    }
    waves.dragging = false;
    waves.dragTravel = 0.0f;
    // After a mouse-up the last drag velocity stays in the state.
    if (mouseUp) {
        WriteTouchRipple(waves, waves.touchX, waves.touchY, kReleaseRipple);
    } else {
        waves.velocityX = 0.0f;
        waves.velocityY = 0.0f;
    }
}

int HeroTouchPickString(const NacreMobileState& nacre, float x, float y, float& along) {
    along = 0.5f;
    if (!nacre.hitPointsValid) {
        // Without hit points x alone picks the vane, at mid-length. With 11 vanes x = 0.5 gives 5,
        // and x = 1 gives 11, which the clamp brings back to 10.
        return std::clamp(int(float(kNacreVanes) * x), 0, kNacreVanes - 1);
    }
    float best = 1e9f;
    int bestVane = 0;
    for (int v = 0; v < kNacreVanes; ++v) {
        const auto& points = nacre.hitPoints[std::size_t(v)];
        for (int k = kFirstPickPoint; k <= kLastPickPoint; ++k) {
            const NacreHitPoint& p = points[std::size_t(k)];
            // The distance uses the aspect stored in the state, so callers that have a new aspect
            // must store it before picking.
            const float dx = (p.x - x) * nacre.aspect;
            const float dy = p.y - y;
            const float d2 = dx * dx + dy * dy;
            // The strict comparison keeps the lower vane and the lower point on a tie.
            if (d2 < best) {
                best = d2;
                bestVane = v;
                along = float(k) / kPickPointScale;
            }
        }
    }
    return bestVane;
}

// Mode n gains sin(n x pi x along) x strength x 1.25 / n, on top of what still rings. A tap of
// 0.42 at along 0.5 adds 0.525 to mode 1, nearly nothing to mode 2 and -0.175 to mode 3, and
// raises the energy by 0.294. The limits stop repeated plucks from building up without end.
void HeroTouchPluckString(NacreMobileState& nacre, int vane, float strength, float along) {
    NacreVane& v = nacre.vanes[std::size_t(std::clamp(vane, 0, kNacreVanes - 1))];
    const float s = Clamp01(strength);
    for (int n = 1; n <= kNacreModes; ++n) {
        float& amplitude = v.bendVelocity[std::size_t(n - 1)];
        const float add = std::sin(float(n) * std::numbers::pi_v<float> * along) * s * kModeGain / float(n);
        amplitude = std::clamp(amplitude + add, -kModeLimit, kModeLimit);
    }
    v.energy = std::min(v.energy + kEnergyGain * s, 1.0f);
}

void HeroTouchPressStrings(NacreMobileState& nacre, float x, float y, float aspect) {
    if (!Finite(x, y) || !std::isfinite(aspect) || aspect <= 0.0f) {
        return;
    }
    nacre.touchDown = true;
    nacre.touchX = Clamp01(x);
    nacre.touchY = Clamp01(y);
    nacre.aspect = std::clamp(aspect, 0.01f, 100.0f);
    nacre.lastVane = HeroTouchPickString(nacre, nacre.touchX, nacre.touchY, nacre.pluckPosition);
    HeroTouchPluckString(nacre, nacre.lastVane, kTapPluck, nacre.pluckPosition);
    nacre.flingX = 0.0f;
    nacre.flingY = 0.0f;
}

void HeroTouchDragStrings(NacreMobileState& nacre, float x, float y, double dt) {
    if (!nacre.touchDown || !Finite(x, y)) {
        return;
    }
    x = std::clamp(x, 0.0f, 1.0f);
    y = std::clamp(y, 0.0f, 1.0f);
    // Both steps are measured from the previous touch point, so they must be computed before it is
    // replaced below.
    const float mx = (x - nacre.touchX) * nacre.aspect;
    const float my = y - nacre.touchY;
    const float h = std::isfinite(dt) ? float(std::clamp(dt, 0.004, 0.12)) : 1.0f / 60.0f;
    nacre.twist = std::clamp(nacre.twist + kTwistGain * mx, -kTwistLimit, kTwistLimit);
    nacre.tilt = std::clamp(nacre.tilt + kTiltGain * my, -kTiltLimit, kTiltLimit);
    // The smoothing weight depends on the elapsed time, so the fling settles at a similar pace for
    // sparse and dense events: 1/60 s gives about 0.17.
    const float k = 1.0f - std::exp(-h / kFlingTime);
    nacre.touchX = x;
    nacre.touchY = y;
    nacre.flingX += (std::clamp(mx / h, -1.5f, 1.5f) - nacre.flingX) * k;
    nacre.flingY += (std::clamp(my / h, -0.8f, 0.8f) - nacre.flingY) * k;
    const int vane = HeroTouchPickString(nacre, x, y, nacre.pluckPosition);
    // A move of 0.05 gives 0.45. The cap of 0.6 applies before the bonus for entering another
    // vane, so the total is at most 0.76.
    float strength = std::min(kDragPluckGain * std::hypot(mx, my), kDragPluckLimit);
    if (vane != nacre.lastVane) {
        strength += kNewVaneBonus;
    }
    HeroTouchPluckString(nacre, vane, strength, nacre.pluckPosition);
    nacre.lastVane = vane;
    float& swing = nacre.vanes[std::size_t(vane)].swingVelocity;
    // Moves to the right and upward push the swing the same way, since y grows downward.
    swing = std::clamp(swing + 5.0f * mx - 3.0f * my, -kSwingLimit, kSwingLimit);
}

// Unlike a press, a tap leaves touchDown and the aspect as they are, so it does not start a drag.
void HeroTouchTapVane(NacreMobileState& nacre, float x, float y, float strength) {
    if (!Finite(x, y) || !std::isfinite(strength) || strength <= 0.0f) {
        return;
    }
    nacre.touched = true;
    nacre.touchX = Clamp01(x);
    nacre.touchY = Clamp01(y);
    nacre.touchStrength = std::clamp(strength, 0.01f, 100.0f);
    float along = 0.5f;
    const int vane = HeroTouchPickString(nacre, nacre.touchX, nacre.touchY, along);
    nacre.pluckPosition = along;
    nacre.lastVane = vane;
    nacre.secondIndex = 0;
    HeroTouchPluckString(nacre, vane, kTapPluck, along);
    nacre.touchTime = 0;
}

void HeroTouchHover(BenchPointer& pointer, const gfx::Rect& rect, float px, float py, bool fit) {
    pointer.fit = fit ? 1 : 0;
    const qvskia::skin::SkinViewport view =
        qvskia::skin::ComputeSkinViewport(rect.left, rect.top, rect.right, rect.bottom, fit);
    // Undoes the viewport's offset and scale. The left and top edges count as inside, the right
    // and bottom ones do not.
    pointer.x = (px - view.originX) / view.scale;
    pointer.y = (py - view.originY) / view.scale;
    pointer.inside =
        pointer.x >= 0.0f && pointer.y >= 0.0f && pointer.x < view.width && pointer.y < view.height;
}

std::string VisualStrumJson(double position, double intensity) {
    // The library's default object type keeps its keys sorted, and a non-finite number is written
    // as null.
    nlohmann::json body = {{"position", position}, {"intensity", intensity}};
    return body.dump();
}

bool SendVisualStrum(const EditorBridge& bridge, double position, double intensity) {
    if (bridge.sendMessage == nullptr) {
        return false;
    }
    return bridge.sendMessage(bridge.userData, "visualStrum", VisualStrumJson(position, intensity));
}

/*
 * Turns mouse events over the visual into touches on the current skin's state and strum messages
 * to the plug-in. A press ends an earlier gesture, then sets flags for the kinds of touch the skin
 * takes: pointer, waves or strings. Drag and release follow those flags instead of asking for the
 * skin again, so a skin change in mid-gesture still releases what the press touched. The bench
 * skin branches off before a gesture becomes active.
 */
#include "editor/hero_gesture.h"

#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "editor/widgets/named_values.h"
#include "skins/canvas/nacre_mobile.h"
#include "skins/canvas/touch_waves.h"
#include "skins/framework/skin_dispatcher.h"
#include "skins/signal_bench/signal_bench.h"

namespace qvskia {

namespace {
constexpr double kPressIntensity = 0.6;
constexpr float kStrumStep = 0.04f;         // of the width
constexpr double kStrumInterval = 0.04;     // seconds
constexpr int kStringsSkin = 16;
constexpr int kBasinSkin = 4, kTidalGlassSkin = 33;

double Seconds(HeroGesture::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A rectangle of zero width or height makes NormX or NormY divide by zero; the infinite or NaN
// result becomes 0 here.
float Unit(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

// Within 0 to 48 this leaves out 4, 16 and 17; 4 and 16 have touch states of their own.
bool TracksPointer(int s) {
    return (s >= 0 && s <= 3) || (s >= 5 && s <= 15) || (s >= 18 && s <= 48);
}

// The skins whose touch waves a press writes (Tidal Glass also tracks the pointer).
bool PressesWaves(int s) {
    return s == kBasinSkin || s == kTidalGlassSkin;
}
} // namespace

HeroGesture::HeroGesture(Editor& editor, const gfx::Rect& rect) : Control(rect), editor_(editor) {}

float HeroGesture::NormX(float x) const {
    const gfx::Rect& r = GetRect();
    return Unit((x - r.left) / (r.right - r.left));
}

float HeroGesture::NormY(float y) const {
    const gfx::Rect& r = GetRect();
    return Unit((y - r.top) / (r.bottom - r.top));
}

float HeroGesture::Aspect() const {
    const gfx::Rect& r = GetRect();
    return (r.right - r.left) / std::max(r.bottom - r.top, 1.0f);
}

// The :: reaches the free function that this method's name hides. A press is recorded here too, so
// the first strum of a drag is measured from the press.
void HeroGesture::SendVisualStrum(double position, double intensity, Clock::time_point t) {
    ::SendVisualStrum(editor_.bridge, position, intensity);
    lastStrumX_ = float(position);
    lastStrumTime_ = t;
}

void HeroGesture::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    if (IsDisabled() || !mod.left) {
        return;
    }
    const int skin = editor_.CurrentSkin();
    if (skin == kBenchSkin) {
        Release(true);
        BenchPress(*editor_.benchHistory, GetRect(), x, y, editor_.vizMaximized);
        SetDirty();
        return;
    }
    // Runs before the flags below are set, because the release needs those of the previous
    // gesture.
    Release(true);
    const Clock::time_point t = now();
    const float nx = NormX(x), ny = NormY(y);
    active_ = true;
    lastX_ = nx;
    lastY_ = ny;
    lastTime_ = t;
    SendVisualStrum(nx, kPressIntensity, t);
    editor_.ActivateVisualSkin(skin);

    VisualSkinState& state = editor_.visualLayer.State();
    pointerTracker_ = TracksPointer(skin);
    if (pointerTracker_) {
        VisualPointer& p = state.pointer;
        ++p.pressCount;
        p.touchX = nx;
        p.touchY = ny;
        p.flag = 1;
        p.touchDX = p.touchDY = 0.0f;
        p.pressure = 1.0f;
        p.speed = 0.0f;
    }
    const float aspect = Aspect();
    strings_ = skin == kStringsSkin;
    if (strings_) {
        if (lastServedSkin_ != skin) {
            ResetSkinStateNacre(state.nacre);
        }
        // Brings the strings up to date before the touch lands on them; a reset, when one is due,
        // has to come earlier still.
        StepNacreMobile(state.nacre, editor_.visualLayer.Input());
        HeroTouchPressStrings(state.nacre, nx, ny, aspect);
    }
    waveTouch_ = PressesWaves(skin);
    if (waveTouch_) {
        PressWaves(state, skin, nx, ny, aspect);
    }
    // Written last, since the reset tests for strings and waves compare against the skin of the
    // previous press.
    lastServedSkin_ = skin;
}

void HeroGesture::PressWaves(VisualSkinState& state, int skin, float nx, float ny, float aspect) {
    if (lastServedSkin_ != skin) {
        ResetSkinStateWaves(state.waves);
        state.canvasStates[std::size_t(CanvasGroup::kMasses)].reset();
        state.canvasStates[std::size_t(CanvasGroup::kScopes)].reset();
    }
    // Brought up to now as the next frame's step sees it, so the press's ripple starts at age 0.
    StepTouchWaves(state.waves, CanvasTierInput(editor_.visualLayer.InputNow(), skin));
    if (std::isfinite(nx) && std::isfinite(ny) && std::isfinite(aspect) && aspect > 0.0f) {
        HeroTouchPressWaves(state.waves, nx, ny, std::clamp(aspect, 0.1f, 10.0f));
    }
}

void HeroGesture::OnMouseDrag(float x, float y, float, float, const qvg::MouseMod&) {
    if (!active_) {
        return;
    }
    const gfx::Rect& r = GetRect();
    const bool empty = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
    // The right and bottom edges count as outside, and so do NaN coordinates, because the inside
    // test is negated as a whole.
    if (empty || !(x >= r.left && x < r.right && y >= r.top && y < r.bottom)) {
        Release(true);
        return;
    }
    const Clock::time_point t = now();
    const float nx = NormX(x), ny = NormY(y);
    // The floor of 1 ms keeps two events with the same time from dividing by zero below.
    const double dt = std::max(Seconds(t - lastTime_), 0.001);
    const double travel = std::hypot(2.0 * (nx - lastX_), 2.0 * (ny - lastY_));
    // Speed sets the strength: 0.05 of the width in 0.05 s is a travel of 0.1, which gives 0.25 *
    // 0.1 / 0.05 = 0.5.
    const double intensity = std::clamp(0.25 * travel / dt, 0.3, 1.0);
    VisualSkinState& state = editor_.visualLayer.State();
    if (pointerTracker_) {
        HeroTouchMove(state.pointer, nx, ny);
    }
    if (waveTouch_) {
        HeroTouchDragWaves(state.waves, nx, ny, dt);
    }
    if (strings_) {
        HeroTouchDragStrings(state.nacre, nx, ny, dt);
    }
    lastX_ = nx;
    lastY_ = ny;
    lastTime_ = t;
    // Measured from the last strum sent, not the last event, so slow steps add up: at 0.015 of the
    // width a step, the third one passes 0.04. Vertical travel does not count.
    if (std::fabs(nx - lastStrumX_) > kStrumStep && Seconds(t - lastStrumTime_) > kStrumInterval) {
        SendVisualStrum(nx, intensity, t);
    }
}

void HeroGesture::OnMouseUp(float, float, const qvg::MouseMod&) {
    Release(false);
}

void HeroGesture::OnMouseOut() {
    Release(true);
    editor_.benchHistory->pointerInside = 0;
    Control::OnMouseOut();
}

void HeroGesture::OnMouseOver(float x, float y, const qvg::MouseMod& mod) {
    if (editor_.CurrentSkin() == kBenchSkin) {
        SetBenchPointer(*editor_.benchHistory, GetRect(), x, y, editor_.vizMaximized);
    }
    Control::OnMouseOver(x, y, mod);
}

void HeroGesture::OnMouseWheel(float x, float y, const qvg::MouseMod&, float d) {
    if (editor_.CurrentSkin() != kBenchSkin || !editor_.vizMaximized) {
        return;
    }
    // The size of the wheel movement is dropped and its sign kept, so 3.5 and 0.2 both move by one
    // notch.
    const int notches = std::isfinite(d) && d != 0.0f ? (d > 0.0f ? 1 : -1) : 0;
    BenchWheel(*editor_.benchHistory, GetRect(), x, y, true, notches);
    SetDirty();
}

void HeroGesture::Release(bool cancelled) {
    if (!active_) {
        return;
    }
    // Cleared before anything else, so a call arriving during the release finds no gesture and
    // sends no second message.
    active_ = false;
    VisualSkinState& state = editor_.visualLayer.State();
    if (pointerTracker_) {
        state.pointer.flag = 0;
        state.pointer.touchDX = state.pointer.touchDY = 0.0f;
        state.pointer.speed = 0.0f;
    }
    if (waveTouch_) {
        HeroTouchReleaseWaves(state.waves, !cancelled);
    }
    if (strings_) {
        state.nacre.touchDown = false;
        // A cancelled touch loses its fling; a normal release leaves it in the state.
        if (cancelled) {
            state.nacre.flingX = state.nacre.flingY = 0.0f;
        }
    }
    waveTouch_ = strings_ = pointerTracker_ = false;
    if (editor_.bridge.sendMessage != nullptr) {
        editor_.bridge.sendMessage(editor_.bridge.userData, "visualRelease", std::string());
    }
}

} // namespace qvskia

#include "editor/hero_gesture.h"

#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "editor/widgets/named_values.h"
#include "skins/framework/skin_gpu_helpers.h"

namespace qvskia {

namespace {
constexpr double kPressIntensity = 0.6;
constexpr float kStrumStep = 0.04f;         // of the width
constexpr double kStrumInterval = 0.04;     // seconds
constexpr int kStringsSkin = 16;
constexpr int kWaveSkin = 4, kWaveSkinLate = 33;
constexpr int kBenchListStep = 3;

double Seconds(HeroGesture::Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

float Unit(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
}

bool TracksPointer(int s) {
    return (s >= 0 && s <= 3) || (s >= 5 && s <= 15) || (s >= 18 && s <= 48);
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

void HeroGesture::SendVisualStrum(double position, double intensity, Clock::time_point t) {
    ::SendVisualStrum(editor_.bridge, position, intensity);
    lastStrumX_ = float(position);
    lastStrumTime_ = t;
}

bool HeroGesture::BenchHover(float x, float y) {
    HeroTouchHover(benchPointer, GetRect(), x, y, editor_.vizMaximized);
    return benchPointer.inside != 0;
}

void HeroGesture::BenchPress(float x, float y) {
    Release(true);
    if (!BenchHover(x, y)) {
        SetDirty();
        return;
    }
    const gfx::Rect& r = GetRect();
    const float px = benchPointer.x, py = benchPointer.y;
    int hit = -1;
    if (editor_.vizMaximized) {
        for (int i = 0; i < kBenchRows && hit < 0; ++i) {
            const float top = 307.0f + 25.0f * float(i);
            if (px >= 22.0f && px <= 402.0f && py >= top && py < top + 24.0f) {
                hit = i;
            }
        }
    } else {
        const float w = r.right - r.left, h = r.bottom - r.top;
        const float y0 = std::max(0.31f * h, 55.0f) + 42.0f + 5.0f + std::max(0.25f * h, 35.0f) + 15.0f;
        const float rowHeight = std::max(h - 17.0f - y0, 8.0f) / float(kBenchRows);
        if (px >= 8.0f && px <= std::max(w - 16.0f, 1.0f) / 2.0f + 8.0f && py >= y0) {
            const int i = int((py - y0) / rowHeight);
            hit = i < kBenchRows ? i : -1;
        }
    }
    if (hit >= 0) {
        benchSelectedRow = benchSelectedRow == hit ? -1 : hit;
    }
    SetDirty();
}

void HeroGesture::OnMouseDown(float x, float y, const qvg::MouseMod& mod) {
    if (IsDisabled() || !mod.left) {
        return;
    }
    const int skin = editor_.CurrentSkin();
    if (skin == kBenchSkin) {
        BenchPress(x, y);
        return;
    }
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
        HeroTouchPressStrings(state.nacre, nx, ny, aspect);
    }
    waveTouch_ = skin == kWaveSkinLate || (!pointerTracker_ && skin >= 2 && !(skin >= 6 && skin <= 17));
    if (waveTouch_ && std::isfinite(aspect) && aspect > 0.0f) {
        HeroTouchPressWaves(state.waves, nx, ny, std::clamp(aspect, 0.1f, 10.0f));
    }
    (void)kWaveSkin;
}

void HeroGesture::OnMouseDrag(float x, float y, float, float, const qvg::MouseMod&) {
    if (!active_) {
        return;
    }
    const gfx::Rect& r = GetRect();
    const bool empty = r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0;
    if (empty || !(x >= r.left && x < r.right && y >= r.top && y < r.bottom)) {
        Release(true);
        return;
    }
    const Clock::time_point t = now();
    const float nx = NormX(x), ny = NormY(y);
    const double dt = std::max(Seconds(t - lastTime_), 0.001);
    const double travel = std::hypot(2.0 * (nx - lastX_), 2.0 * (ny - lastY_));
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
    if (std::fabs(nx - lastStrumX_) > kStrumStep && Seconds(t - lastStrumTime_) > kStrumInterval) {
        SendVisualStrum(nx, intensity, t);
    }
}

void HeroGesture::OnMouseUp(float, float, const qvg::MouseMod&) {
    Release(false);
}

void HeroGesture::OnMouseOut() {
    Release(true);
    benchPointer.inside = 0;
    Control::OnMouseOut();
}

void HeroGesture::OnMouseOver(float x, float y, const qvg::MouseMod& mod) {
    if (editor_.CurrentSkin() == kBenchSkin) {
        BenchHover(x, y);
    }
    Control::OnMouseOver(x, y, mod);
}

void HeroGesture::OnMouseWheel(float x, float y, const qvg::MouseMod&, float d) {
    if (editor_.CurrentSkin() != kBenchSkin || !editor_.vizMaximized) {
        return;
    }
    const bool inside = BenchHover(x, y);
    if (inside && benchPointer.fit != 0 && benchPointer.x >= 22.0f && benchPointer.x <= 314.0f &&
        benchPointer.y >= 680.0f && benchPointer.y <= 744.0f && std::isfinite(d) && d != 0.0f) {
        benchListScroll = std::clamp(benchListScroll + (d > 0 ? kBenchListStep : -kBenchListStep), 0, kBenchScrollMax);
    }
    SetDirty();
}

void HeroGesture::Release(bool cancelled) {
    if (!active_) {
        return;
    }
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
